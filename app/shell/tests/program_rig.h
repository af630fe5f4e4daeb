// What the tests that drive the real tavikkey on a display share: the desktop and the sound
// server of the whole binary, keys through XTest, polling another process under a deadline, and
// the files of a user who has signed in and finished the first run.
#pragma once

#include "os/defaults/defaults.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/qt/serve_until.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace tavik::app::testing {

// The sound server the program records from, one for the whole binary.
struct ProgramSound : ::testing::Environment {
    static inline std::unique_ptr<tavik::testing::PulseServer> pulse;
    void SetUp() override { pulse = std::make_unique<tavik::testing::PulseServer>(); }
    void TearDown() override { pulse.reset(); }
};

// The display, buses and sound server of the whole binary, registered once from a namespace-scope
// initialiser.
inline bool registerProgramEnvironments() {
    ::testing::AddGlobalTestEnvironment(new tavik::testing::QtDesktopEnvironment);
    ::testing::AddGlobalTestEnvironment(new ProgramSound);
    return true;
}

inline std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keys through XTest, from a connection of the test's own.
inline void typeKeys(std::initializer_list<std::pair<KeySym, bool>> keys) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (auto [key, down] : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// Polls a condition of another process under a deadline (nothing tells us when it changes).
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return tavik::testing::qt::serveUntil(
        [&, next = std::chrono::steady_clock::now()]() mutable {
            if (std::chrono::steady_clock::now() < next) return false;
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            return done();
        },
        static_cast<int>(deadline.count()));
}

// The files of `user`, signed in against `cloud` and past the first run, in `temp`, holding the
// dictation key to talk; without `aiDecided` the first press asks for AI processing.
inline void seedSignedInUser(tavik::testing::TempContainer& temp, tavik::testing::FakeCloud& cloud,
                             const std::string& user, bool aiDecided) {
    temp.set_env("TAVIK_API_BASE_GLOBAL", cloud.baseUrl());
    temp.set_env("TAVIK_ANON_KEY", "anon-key");
    temp.set_env("TAVIK_KEYCHAIN", "file");
    std::filesystem::create_directories(temp.config_home() / "tavik");
    std::ofstream(temp.config_home() / "tavik/service.json")
        << R"({"googleClientId": "123-abc.apps.googleusercontent.com", "googleClientIdEnding": ".apps.googleusercontent.com"})";
    ASSERT_TRUE(platform::AccountKeychain::save(
        {"refresh-1", "access-1", nowMs() + 3'600'000, user, "session-1", "u@example.test", std::nullopt}));
    if (aiDecided) platform::TavikSettings::setAiProcessing(true, user);
    ASSERT_TRUE(platform::LocalAccount::setCurrentPartition(platform::LocalAccount::partition(user)));
    auto standard = os::defaults::open_standard_domain();
    ASSERT_TRUE(standard->set("mac.onboarded", true).ok());
    ASSERT_TRUE(standard->set("mac.recordMode", std::string("hold")).ok());
}

}  // namespace tavik::app::testing
