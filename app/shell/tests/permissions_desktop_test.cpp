// The permissions monitor over the real probes: the accessibility switch on a private
// accessibility bus, and the microphone on a private PulseAudio that is then stopped.
#include "app/shell/permission_probes.h"
#include "app/shell/permissions.h"

#include "os/accessibility/atspi_accessibility.h"
#include "os/audio/pulse_audio.h"
#include "os/dispatch/manual_executor.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/a11y_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;

TEST(PermissionsDesktop, AccessibilityPaneTurnsTheBusSwitchOnAndTheNextPollSeesIt) {
    // The launcher may not be installed, in which case the test is skipped, not failed.
    auto bus = testing::A11yBus::start();
    if (!bus) GTEST_SKIP() << "no accessibility bus launcher";
    // Starts from a known off state, so the later change can only come from opening the pane.
    ASSERT_TRUE(testing::A11yBus::setEnabled(false));

    os::dispatch::ManualExecutor executor;
    auto accessibility = std::make_shared<os::accessibility::AtspiAccessibility>();
    auto permissions = Permissions::create({
        .main = executor,
        .probes = std::make_shared<BackgroundPermissionProbes>([] { return MicrophoneStatus::authorized; },
                                                              accessibility),
        .x11Session = true,
    });
    EXPECT_FALSE(*permissions->accessibility());
    int published = 0;
    auto sub = permissions->accessibility().subscribe([&](bool) { ++published; });
    permissions->startPolling();
    // Three seconds of the executor's own clock, with no real wait. The switch is still off, so
    // polling has nothing to publish.
    executor.advance(3000);
    EXPECT_EQ(published, 0);

    permissions->openPrivacyPane(PermissionsInterface::accessibilityPane);
    // Opening the pane only flips the switch; a poll within this second notices and publishes it.
    executor.advance(1000);
    EXPECT_TRUE(*permissions->accessibility());
    EXPECT_EQ(published, 1);
    // Further polls see the same value and must not publish it again.
    executor.advance(3000);
    EXPECT_EQ(published, 1);
}

TEST(PermissionsDesktop, MicrophoneFollowsTheSoundServer) {
    auto server = std::make_unique<testing::PulseServer>();
    if (!server->running()) GTEST_SKIP() << server->error();
    // Shows that the running server counts as authorized, so the later result is due to stopping
    // it.
    EXPECT_EQ(os::audio::microphoneStatus(), MicrophoneStatus::authorized);

    // Keep clients pointed at the stopped server: no fallback to another one.
    const char* address = std::getenv("PULSE_SERVER");
    ASSERT_NE(address, nullptr);
    // Copied because a getenv() pointer may go stale once the environment changes, and the address
    // is needed after the server is gone.
    const std::string kept = address;
    server.reset();
    ::setenv("PULSE_SERVER", kept.c_str(), 1);
    // An unreachable sound server reads as restricted, not as denied.
    EXPECT_EQ(os::audio::microphoneStatus(), MicrophoneStatus::restricted);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace tavik::app
