// The shell's seams as the window, page and onboarding tests will use them.
#include "app/dictation/shortcut_monitor.h"
#include "app/testing/fake_app_model.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;

// The fake stands in for the model with the default shortcut bindings and a monitor whose source
// is none, then each setter is checked twice over: by what its observable publishes and by what
// the fake logs. State and log are compared apart because they follow different rules, as the
// repeated hold below shows.
TEST(ShellSeams, FakeAppModelPublishesAndRoutes) {
    FakeAppModel model;
    EXPECT_EQ(*model.shortcuts(), ShortcutStore::defaultBindings());
    EXPECT_EQ(model.shortcutMonitor().source(), ShortcutMonitor::Source::none);

    // Subscribing delivers nothing by itself, and setting an equal value is not published, so two
    // hold calls leave one entry in modes while calls() keeps both.
    std::vector<RecordMode::Case> modes;
    auto sub = model.recordMode().subscribe([&](const RecordMode& m) { modes.push_back(m); });
    model.setRecordMode(RecordMode::hold);
    model.setRecordMode(RecordMode::hold);
    EXPECT_EQ(modes, std::vector<RecordMode::Case>{RecordMode::hold});
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"setRecordMode hold", "setRecordMode hold"}));

    int changes = 0;
    auto changed = model.changed().connect([&] { ++changes; });
    model.announceChange();
    EXPECT_EQ(changes, 1);

    // Setting the page opens nothing; show with none keeps the page.
    MainWindowControlling& window = model.mainWindow();
    window.page().set(MainPage::account);
    EXPECT_TRUE(model.mainWindow().shows().empty());
    window.show(std::nullopt);
    window.show(MainPage::settings);
    // The log holds the argument as it was passed, the empty one included, so only the second show
    // moved the page from account to settings.
    EXPECT_EQ(model.mainWindow().shows(),
              (std::vector<std::optional<MainPage::Case>>{std::nullopt, MainPage::settings}));
    EXPECT_EQ(*window.page(), MainPage::settings);

    model.onboarding().show(OnboardingStep::accessibility, true);
    EXPECT_EQ(model.onboarding().shows(),
              (std::vector<FakeOnboarding::Show>{{OnboardingStep::accessibility, true}}));
}

TEST(ShellSeams, FakePermissionsAnnounceRealChangesOnly) {
    // Trust starts at false, so of the sets false, true, true only the middle one is a change and
    // reaches the subscriber.
    FakePermissions permissions(MicrophoneStatus::denied, false);
    std::vector<bool> trust;
    auto sub = permissions.accessibility().subscribe([&](bool t) { trust.push_back(t); });
    permissions.setAccessibility(false);
    permissions.setAccessibility(true);
    permissions.setAccessibility(true);
    EXPECT_EQ(trust, std::vector<bool>{true});
    permissions.openPrivacyPane(PermissionsInterface::microphonePane);
    EXPECT_EQ(permissions.calls(), std::vector<std::string>{"openPrivacyPane Privacy_Microphone"});
}

}  // namespace
}  // namespace tavik::app
