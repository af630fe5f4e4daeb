// How the permissions monitor reads the desktop. Reading the sound server or the accessibility
// bus takes a round trip (the bus check opens a connection each time), far too slow for a poll on
// the GUI thread; so the probes answer from their last measurement and measure again in the
// background when asked, telling the caller when the new measurement is in.
#pragma once

#include "os/accessibility/accessibility.h"
#include "os/audio/audio_input.h"
#include "os/dispatch/serial_queue.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

// The real probes: measurements on a queue of their own.
class BackgroundPermissionProbes final : public PermissionProbes {
public:
    using MakeAccessibility = std::function<std::shared_ptr<os::accessibility::Accessibility>()>;

    // How long the first read waits for the first measurement. The start routes on what it reads:
    // a sound server or an accessibility switch that has not answered by then is not known, read
    // as on (a returning user is not sent to the setup step for a slow bus) until a measurement
    // hears it.
    static constexpr std::int64_t kFirstWaitMs = 3000;

    // `microphone` and `accessibility` run on the probes' queue. The first measurement starts
    // here and runs alongside the rest of start-up; the first read waits for it (at most
    // kFirstWaitMs), so the monitor starts from real values.
    BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                               std::shared_ptr<os::accessibility::Accessibility> accessibility);
    // The accessibility client is made on the probes' queue too: connecting it to the
    // accessibility bus (which may have to be started first) stays off the caller's thread.
    BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                               MakeAccessibility makeAccessibility);
    ~BackgroundPermissionProbes() override;

    os::audio::MicrophoneStatus microphone() override;
    bool accessibility() override;
    void renew(std::function<void()> measured = {}) override;
    bool enableAccessibility() override;

private:
    void measure();
    void awaitFirst();

    std::function<os::audio::MicrophoneStatus()> readMicrophone_;
    MakeAccessibility makeAccessibility_;
    std::shared_ptr<os::accessibility::Accessibility> accessibility_;  // on the queue only
    // Until the sound server has answered: not known, as on, like the switch (a slow server at a
    // desktop's login does not send a returning user to the microphone step).
    std::atomic<os::audio::MicrophoneStatus> microphone_{os::audio::MicrophoneStatus::authorized};
    std::atomic<bool> trusted_{true};  // until a measurement hears the switch: not known, as on
    std::mutex mutex_;
    std::condition_variable firstMeasured_;
    bool measured_ = false;  // under mutex_
    std::atomic<bool> waited_{false};  // the first read is over
    bool pending_ = false;                         // a measurement is queued and not yet started
    std::vector<std::function<void()>> waiting_;  // told when the queued measurement is done
    os::dispatch::SerialQueue queue_{"TavikKey.permissions"};
};

}  // namespace tavik::app
