// Watches the machine's network paths: rtnetlink announces every change of a link, an address or
// a route; after each burst of announcements the path is judged afresh and reported. Runs on its
// own queue, "TavikKey.network"; `update` is called there, the first time right after start.
#pragma once

#include "os/dispatch/serial_queue.h"

#include <functional>
#include <memory>

namespace tavik::app {

class NetworkPathMonitor {
public:
    // `satisfied` judges whether any path to a network is there now.
    explicit NetworkPathMonitor(std::function<bool()> satisfied);
    // Stops the watch and waits for it to end.
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // Watches the routing socket. False when it cannot be opened: then only the first update
    // comes.
    bool start(std::function<void(bool satisfied)> update);
    // Watches `events` instead (readable whenever something changed; taken over and closed).
    void start(int events, std::function<void(bool satisfied)> update);

    static constexpr const char* queueLabel = "TavikKey.network";

private:
    void watch(int events, std::function<void(bool)> update);

    std::function<bool()> satisfied_;
    int stop_ = -1;  // an eventfd that ends the watch
    std::unique_ptr<os::dispatch::SerialQueue> queue_;
};

}  // namespace tavik::app
