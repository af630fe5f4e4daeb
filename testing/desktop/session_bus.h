// A session bus of the caller's own (dbus-daemon, awaited by the address it prints once it
// listens), for benchmarks that bring their whole desktop; DBUS_SESSION_BUS_ADDRESS points at it
// from then on. Stopped by its process id.
#pragma once

#include <memory>

#include <sys/types.h>

namespace tavik::testing {

class SessionBus {
public:
    // None when dbus-daemon did not start or print its address within ten seconds.
    static std::unique_ptr<SessionBus> start();
    ~SessionBus();

    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

private:
    SessionBus() = default;
    pid_t pid_ = -1;
};

}  // namespace tavik::testing
