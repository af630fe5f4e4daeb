// A compositing manager (xcompmgr, plain composition: no shadows, no fades) on a display of the
// test's own, for tests of translucent windows. Started and stopped by its process id.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace tavik::testing {

class Compositor {
public:
    // None when xcompmgr could not be started (scripts/setup installs it). It takes the display's
    // compositing selection a moment later: wait for that.
    static std::unique_ptr<Compositor> start(const std::string& display);
    ~Compositor();  // stop()

    pid_t pid() const { return pid_; }
    // Ends it (SIGTERM) and reaps it; safe to call twice.
    void stop();

private:
    Compositor() = default;
    pid_t pid_ = -1;
};

}  // namespace tavik::testing
