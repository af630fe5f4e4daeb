// An X server of a test's own (Xvfb, numbered by the server itself through -displayfd), for tests
// and benchmarks that must not share the display or that take the server away on purpose.
// Stopped by its process id.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <sys/types.h>

namespace tavik::testing {

class PrivateDisplay {
public:
    // None when Xvfb did not come up within `deadline`. `screen`: width x height x depth.
    static std::unique_ptr<PrivateDisplay> start(std::chrono::milliseconds deadline = std::chrono::seconds(10),
                                                 const std::string& screen = "640x480x24");
    ~PrivateDisplay();  // kill()

    const std::string& name() const { return name_; }  // ":<n>"
    pid_t pid() const { return pid_; }
    // Ends the server at once (SIGKILL) and reaps it; safe to call twice.
    void kill();

private:
    PrivateDisplay() = default;
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace tavik::testing
