#include "testing/desktop/session_bus.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <gio/gio.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik::testing {

std::unique_ptr<SessionBus> SessionBus::start() {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string fd = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return nullptr;
    }
    auto bus = std::unique_ptr<SessionBus>(new SessionBus);
    bus->pid_ = pid;
    std::string address;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10'000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    ::close(fds[0]);
    if (address.empty()) return nullptr;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return bus;
}

SessionBus::~SessionBus() {
    // GIO's shared connection to this bus (the accessibility client, the keychain) would end the
    // process with SIGTERM once the bus goes away; the bus's owner lives on.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace tavik::testing
