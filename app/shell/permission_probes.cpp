#include "app/shell/permission_probes.h"

#include <chrono>
#include <utility>

namespace tavik::app {

BackgroundPermissionProbes::BackgroundPermissionProbes(
    std::function<os::audio::MicrophoneStatus()> microphone,
    std::shared_ptr<os::accessibility::Accessibility> accessibility)
    : BackgroundPermissionProbes(std::move(microphone), [accessibility] { return accessibility; }) {}

BackgroundPermissionProbes::BackgroundPermissionProbes(std::function<os::audio::MicrophoneStatus()> microphone,
                                                       MakeAccessibility makeAccessibility)
    : readMicrophone_(std::move(microphone)), makeAccessibility_(std::move(makeAccessibility)) {
    pending_ = true;
    queue_.post([this] { measure(); });
}

BackgroundPermissionProbes::~BackgroundPermissionProbes() {
    queue_.drain();
    // The client goes on the queue that made it.
    queue_.post([this] { accessibility_.reset(); });
    queue_.drain();
}

void BackgroundPermissionProbes::awaitFirst() {
    if (waited_.exchange(true)) return;
    std::unique_lock lock(mutex_);
    firstMeasured_.wait_for(lock, std::chrono::milliseconds(kFirstWaitMs), [this] { return measured_; });
}

os::audio::MicrophoneStatus BackgroundPermissionProbes::microphone() {
    awaitFirst();
    return microphone_.load();
}

bool BackgroundPermissionProbes::accessibility() {
    awaitFirst();
    return trusted_.load();
}

void BackgroundPermissionProbes::renew(std::function<void()> measured) {
    {
        std::lock_guard lock(mutex_);
        if (measured) waiting_.push_back(std::move(measured));
        if (pending_) return;
        pending_ = true;
    }
    queue_.post([this] { measure(); });
}

void BackgroundPermissionProbes::measure() {
    std::vector<std::function<void()>> done;
    {
        // Asks from here on need a measurement that starts after them: the next one.
        std::lock_guard lock(mutex_);
        pending_ = false;
        done.swap(waiting_);
    }
    if (!accessibility_ && makeAccessibility_) accessibility_ = std::exchange(makeAccessibility_, {})();
    microphone_ = readMicrophone_ ? readMicrophone_() : os::audio::MicrophoneStatus::restricted;
    // Silence keeps what was known before: it is not "off".
    if (!accessibility_) {
        trusted_ = false;
    } else if (auto trust = accessibility_->trust(os::accessibility::kSwitchAnswerMs)) {
        trusted_ = *trust;
    }
    {
        std::lock_guard lock(mutex_);
        measured_ = true;
    }
    firstMeasured_.notify_all();
    for (auto& tell : done) tell();
}

bool BackgroundPermissionProbes::enableAccessibility() {
    // The user asked: switch on and measure now, so the very next poll sees the new trust.
    bool on = false;
    queue_.post([this, &on] {
        if (!accessibility_ && makeAccessibility_) accessibility_ = std::exchange(makeAccessibility_, {})();
        on = accessibility_ && accessibility_->enableAccessibility();
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        measure();
    });
    queue_.drain();
    return on;
}

}  // namespace tavik::app
