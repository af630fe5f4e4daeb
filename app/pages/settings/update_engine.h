// What the updater drives: the engine that fetches the feed, downloads and verifies a package and
// offers it. AppcastEngine is the real one; app/testing's FakeUpdateEngine stands in for tests.
#pragma once

#include "os/observe/published.h"

#include <optional>
#include <string>

namespace tavik::app {

class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    // Starts the engine's own schedule; the error's description when it refuses to start.
    virtual std::optional<std::string> start() = 0;
    // Whether a user-initiated check may start now (false while one runs).
    virtual os::observe::Published<bool>& canCheck() = 0;
    // The two automatic switches, kept in the engine's own settings.
    virtual os::observe::Published<bool>& automaticallyChecks() = 0;
    virtual os::observe::Published<bool>& automaticallyDownloads() = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    // A check the user asked for, with its progress and result shown to the user.
    virtual void checkForUpdates() = 0;
};

}  // namespace tavik::app
