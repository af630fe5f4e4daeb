// The two desktop permissions dictation needs, kept observable for the whole application:
// whether a microphone can be used and whether we may read and write other applications' fields
// through the accessibility bus. Permissions is the real monitor; app/testing's FakePermissions
// stands in for it. Main thread only.
#pragma once

#include "os/audio/audio_input.h"
#include "os/observe/published.h"

#include <string_view>

namespace tavik::app {

class PermissionsInterface {
public:
    // The anchors openPrivacyPane knows.
    static constexpr std::string_view microphonePane = "Privacy_Microphone";
    static constexpr std::string_view accessibilityPane = "Privacy_Accessibility";

    PermissionsInterface() = default;
    virtual ~PermissionsInterface() = default;
    PermissionsInterface(const PermissionsInterface&) = delete;
    PermissionsInterface& operator=(const PermissionsInterface&) = delete;

    // The last polled states; each announces only real changes. Only the monitor sets them.
    os::observe::Published<os::audio::MicrophoneStatus>& microphone() { return microphone_; }
    const os::observe::Published<os::audio::MicrophoneStatus>& microphone() const { return microphone_; }
    os::observe::Published<bool>& accessibility() { return accessibility_; }
    const os::observe::Published<bool>& accessibility() const { return accessibility_; }

    // Re-reads both states now, without prompting.
    virtual void refresh() = 0;
    // Starts the once-a-second refresh; does nothing when it already runs.
    virtual void startPolling() = 0;
    // Authorised: refresh; otherwise sends the user to the microphone settings.
    virtual void requestMicrophone() = 0;
    // Opens the desktop's settings for `anchor` (one of the two above); other anchors do nothing.
    virtual void openPrivacyPane(std::string_view anchor) = 0;

protected:
    os::observe::Published<os::audio::MicrophoneStatus> microphone_{os::audio::MicrophoneStatus::notDetermined};
    os::observe::Published<bool> accessibility_{false};
};

}  // namespace tavik::app
