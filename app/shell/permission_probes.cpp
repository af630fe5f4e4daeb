#include "app/shell/permission_probes.h"

namespace tavik::app {

BackgroundPermissionProbes::BackgroundPermissionProbes(
    std::function<os::audio::MicrophoneStatus()> microphone,
    std::shared_ptr<os::accessibility::Accessibility> accessibility)
    : readMicrophone_(std::move(microphone)), accessibility_(std::move(accessibility)) {
    pending_ = true;
    queue_.post([this] { measure(); });
    queue_.drain();
}

BackgroundPermissionProbes::~BackgroundPermissionProbes() { queue_.drain(); }

void BackgroundPermissionProbes::renew() {
    if (pending_.exchange(true)) return;
    queue_.post([this] { measure(); });
}

void BackgroundPermissionProbes::measure() {
    pending_ = false;
    microphone_ = readMicrophone_ ? readMicrophone_() : os::audio::MicrophoneStatus::restricted;
    trusted_ = accessibility_ && accessibility_->trusted();
}

bool BackgroundPermissionProbes::enableAccessibility() {
    if (!accessibility_) return false;
    const bool on = accessibility_->enableAccessibility();
    // The user asked: measure now, so the very next poll sees the new trust.
    pending_ = true;
    queue_.post([this] { measure(); });
    queue_.drain();
    return on;
}

}  // namespace tavik::app
