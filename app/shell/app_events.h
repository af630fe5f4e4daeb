// The application's own activation and focus events, shared by the account model (consent sync
// when the application becomes active) and the shell (a shortcut capture ends when we lose
// focus). Qt feeds them in QtAppEvents; tests emit them directly. Main thread only.
#pragma once

#include "os/observe/signal.h"

namespace tavik::app {

class AppEvents {
public:
    AppEvents() = default;
    virtual ~AppEvents() = default;
    AppEvents(const AppEvents&) = delete;
    AppEvents& operator=(const AppEvents&) = delete;

    // One of our windows became the active window while none was.
    os::observe::Signal<>& becameActive() { return becameActive_; }
    // None of our windows is active any more.
    os::observe::Signal<>& resignedActive() { return resignedActive_; }
    // The focused window of ours changed (to another of ours, or to none).
    os::observe::Signal<>& focusWindowChanged() { return focusWindowChanged_; }

private:
    os::observe::Signal<> becameActive_;
    os::observe::Signal<> resignedActive_;
    os::observe::Signal<> focusWindowChanged_;
};

}  // namespace tavik::app
