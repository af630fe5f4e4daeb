/*
 * Reports whether a network path exists, once at the start and again after each burst of changes.
 * start() hands a descriptor to watch(), which then occupies the serial queue, blocked in poll()
 * on that descriptor and on the eventfd stop_. The destructor writes to stop_ to end the loop.
 * watch() closes the descriptor on every way out, while stop_ belongs to the object.
 */
#include "app/shell/network_path_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tavik::app {

namespace {

int openRouteSocket() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads everything waiting; false when the source is gone.
bool drain(int fd) {
    // The bytes are thrown away, so a message cut short by the buffer does not matter: only the
    // fact that something changed counts.
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: announcements were lost; judging afresh covers them.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return true;
        return false;
    }
}

}  // namespace

NetworkPathMonitor::NetworkPathMonitor(std::function<bool()> satisfied) : satisfied_(std::move(satisfied)) {}

NetworkPathMonitor::~NetworkPathMonitor() {
    if (stop_ >= 0) {
        // Nothing reads the eventfd back, so it stays readable: a stop written before watch()
        // reaches poll() is still seen.
        const std::uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
    }
    queue_.reset();  // joins the watch
    // Closed only after the join, as watch() polls this descriptor until it ends.
    if (stop_ >= 0) close(stop_);
}

bool NetworkPathMonitor::start(std::function<void(bool)> update) {
    const int events = openRouteSocket();
    start(events, std::move(update));
    return events >= 0;
}

void NetworkPathMonitor::start(int events, std::function<void(bool)> update) {
    if (queue_) {
        if (events >= 0) close(events);
        return;
    }
    stop_ = eventfd(0, EFD_CLOEXEC);
    queue_ = std::make_unique<os::dispatch::SerialQueue>(queueLabel);
    queue_->post([this, events, update = std::move(update)] { watch(events, update); });
}

void NetworkPathMonitor::watch(int events, std::function<void(bool)> update) {
    update(satisfied_());
    // Without the eventfd nothing could wake poll(), and the destructor's join would wait for
    // good; so the watch ends after the first update.
    if (stop_ < 0) {
        if (events >= 0) close(events);
        return;
    }
    pollfd fds[2] = {{stop_, POLLIN, 0}, {events, POLLIN, 0}};
    const nfds_t count = events >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        if (count < 2 || fds[1].revents == 0) continue;
        // Emptied before judging: a change that arrives while satisfied_() runs makes the
        // descriptor readable again and gets a judgement of its own.
        if (!drain(events)) break;
        update(satisfied_());
    }
    if (events >= 0) close(events);
}

}  // namespace tavik::app
