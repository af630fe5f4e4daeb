#include "testing/desktop/session_bus.h"

#include <csignal>
#include <cstdlib>
#include <string>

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
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace tavik::testing
