// How the permissions monitor reads the desktop. Reading the sound server or the accessibility
// bus takes a round trip (the bus check opens a connection each time), far too slow for a poll on
// the GUI thread; so the probes answer from their last measurement and measure again in the
// background when asked, telling the caller when the new measurement is in.
#pragma once

#include "os/accessibility/accessibility.h"
#include "os/audio/audio_input.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace tavik::app {

class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;
    // The last measurements; never block.
    virtual os::audio::MicrophoneStatus microphone() = 0;
    virtual bool accessibility() = 0;
    // Measures again; later reads see the result. Asks made before a measurement starts are
    // folded into it. `measured` runs on the probes' thread once that measurement is done.
    virtual void renew(std::function<void()> measured = {}) = 0;
    // Turns the session's accessibility switch on; true when it is on afterwards. Blocks for one
    // bus call: only on the user's request.
    virtual bool enableAccessibility() = 0;
};

// The real probes: measurements on a thread of their own. Once the probes are gone nothing waits
// for that thread: a measurement still on its way (a bus or a sound server slow to answer at a
// quit) is abandoned, its answer dropped, and the thread ends after it on its own.
class BackgroundPermissionProbes final : public PermissionProbes {
public:
    using MakeAccessibility = std::function<std::shared_ptr<os::accessibility::Accessibility>()>;

    // How long the first read waits for the first measurement. The start routes on what it reads:
    // a sound server or an accessibility switch that has not answered by then is not known, read
    // as on (a returning user is not sent to the setup step for a slow bus) until a measurement
    // hears it.
    static constexpr std::int64_t kFirstWaitMs = 3000;

    // `microphone` and `accessibility` run on the probes' thread. The first measurement starts
    // here and runs alongside the rest of start-up; the first read waits for it (at most
    // kFirstWaitMs), so the monitor starts from real values.
    BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                               std::shared_ptr<os::accessibility::Accessibility> accessibility);
    // The accessibility client is made on the probes' thread too: connecting it to the
    // accessibility bus (which may have to be started first) stays off the caller's thread.
    BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                               MakeAccessibility makeAccessibility);
    // Never waits for a measurement under way.
    ~BackgroundPermissionProbes() override;

    os::audio::MicrophoneStatus microphone() override;
    bool accessibility() override;
    void renew(std::function<void()> measured = {}) override;
    bool enableAccessibility() override;

private:
    // What the measurements use, shared with the thread, which may outlive the probes.
    struct State;
    void awaitFirst();

    std::shared_ptr<State> state_;
    std::atomic<bool> waited_{false};  // the first read is over
    std::thread thread_;
};

}  // namespace tavik::app
