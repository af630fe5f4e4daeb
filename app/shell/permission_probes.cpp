#include "app/shell/permission_probes.h"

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
    if (!measured_.load()) queue_.drain();
}

os::audio::MicrophoneStatus BackgroundPermissionProbes::microphone() {
    awaitFirst();
    return microphone_.load();
}

bool BackgroundPermissionProbes::accessibility() {
    awaitFirst();
    return trusted_.load();
}

void BackgroundPermissionProbes::renew() {
    if (pending_.exchange(true)) return;
    queue_.post([this] { measure(); });
}

void BackgroundPermissionProbes::measure() {
    pending_ = false;
    if (!accessibility_ && makeAccessibility_) accessibility_ = std::exchange(makeAccessibility_, {})();
    microphone_ = readMicrophone_ ? readMicrophone_() : os::audio::MicrophoneStatus::restricted;
    trusted_ = accessibility_ && accessibility_->trusted();
    measured_ = true;
}

bool BackgroundPermissionProbes::enableAccessibility() {
    // The user asked: switch on and measure now, so the very next poll sees the new trust.
    bool on = false;
    queue_.post([this, &on] {
        if (!accessibility_ && makeAccessibility_) accessibility_ = std::exchange(makeAccessibility_, {})();
        on = accessibility_ && accessibility_->enableAccessibility();
        pending_ = true;
        measure();
    });
    queue_.drain();
    return on;
}

}  // namespace tavik::app
