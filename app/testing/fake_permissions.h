// The permissions monitor on paper: tests set both states; every call is remembered.
#pragma once

#include "app/shell/permissions_interface.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakePermissions final : public PermissionsInterface {
public:
    FakePermissions() = default;
    // Goes through set because both values live in the base class, out of reach of this
    // constructor's initializer list.
    FakePermissions(os::audio::MicrophoneStatus microphone, bool accessibility) {
        microphone_.set(microphone);
        accessibility_.set(accessibility);
    }

    // The setters leave no entry in calls(), which holds just what the code under test asked for.
    void setMicrophone(os::audio::MicrophoneStatus status) { microphone_.set(status); }
    void setAccessibility(bool trusted) { accessibility_.set(trusted); }

    void refresh() override { calls_.emplace_back("refresh"); }
    void startPolling() override { calls_.emplace_back("startPolling"); }
    // Only notes the request: the status stays as it was until the test plays the user's answer
    // with setMicrophone.
    void requestMicrophone() override { calls_.emplace_back("requestMicrophone"); }
    void openPrivacyPane(std::string_view anchor) override { calls_.push_back("openPrivacyPane " + std::string(anchor)); }

    // "refresh", "startPolling", "requestMicrophone", "openPrivacyPane Privacy_Microphone", in order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    std::vector<std::string> calls_;
};

}  // namespace tavik::app
