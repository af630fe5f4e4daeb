// The accessibility bus of desktop tests: a private XDG_RUNTIME_DIR (the bus socket lives there,
// so parallel runs never share one), at-spi2-core's bus launcher started and stopped by process
// id, awaited by asking the session bus whether org.a11y.Bus has an owner (asking the launcher
// for its address would start a second one), and the session's accessibility switch turned on,
// so that applications started afterwards expose their fields.
#pragma once

#include "testing/temp_container.h"

#include <chrono>
#include <memory>

#include <sys/types.h>

namespace tavik::testing {

class A11yBus {
public:
    // None when the launcher is missing or did not come up within `deadline`.
    static std::unique_ptr<A11yBus> start(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~A11yBus();  // stops the launcher (its bus and registry go with it)

    pid_t launcher() const { return launcher_; }

    // Whether `name` has an owner on the session bus.
    static bool nameHasOwner(const char* name);
    // Sets org.a11y.Status.IsEnabled; true when the call succeeded.
    static bool setEnabled(bool on);

    A11yBus(const A11yBus&) = delete;
    A11yBus& operator=(const A11yBus&) = delete;

private:
    A11yBus() = default;
    TempContainer temp_;
    pid_t launcher_ = -1;
};

}  // namespace tavik::testing
