// The permissions monitor over fake probes on the manual executor.
#include "app/shell/permissions.h"

#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;
using Strings = std::vector<std::string>;

class ScriptedProbes final : public PermissionProbes {
public:
    MicrophoneStatus microphone() override { return microphone_; }
    bool accessibility() override { return trusted_; }
    void renew() override { ++renewals; }
    bool enableAccessibility() override {
        enabled = true;
        trusted_ = true;
        return true;
    }
    MicrophoneStatus microphone_ = MicrophoneStatus::authorized;
    bool trusted_ = false;
    int renewals = 0;
    bool enabled = false;
};

class PermissionsTest : public ::testing::Test {
protected:
    std::shared_ptr<Permissions> make(bool x11 = true) {
        Permissions::Parts parts{.main = executor_, .probes = probes_, .x11Session = x11};
        parts.launch = [this](const std::string& program, const std::vector<std::string>& args) {
            launched_.push_back(program + (args.empty() ? "" : " " + args[0]));
            return launchWorks_;
        };
        parts.tell = [this](std::string_view text) { told_.emplace_back(text); };
        return Permissions::create(std::move(parts));
    }

    os::dispatch::ManualExecutor executor_;
    std::shared_ptr<ScriptedProbes> probes_ = std::make_shared<ScriptedProbes>();
    Strings launched_, told_;
    bool launchWorks_ = true;
};

TEST_F(PermissionsTest, PollPublishesEachRealChangeOnce) {
    auto permissions = make();
    EXPECT_EQ(*permissions->microphone(), MicrophoneStatus::authorized);
    EXPECT_FALSE(*permissions->accessibility());
    std::vector<bool> trust;
    std::vector<MicrophoneStatus> microphone;
    auto s1 = permissions->accessibility().subscribe([&](bool t) { trust.push_back(t); });
    auto s2 = permissions->microphone().subscribe([&](MicrophoneStatus m) { microphone.push_back(m); });

    permissions->startPolling();
    permissions->startPolling();  // one timer only
    executor_.advance(Permissions::kPollMs);
    EXPECT_EQ(probes_->renewals, 1);
    probes_->trusted_ = true;
    executor_.advance(Permissions::kPollMs);
    executor_.advance(Permissions::kPollMs);
    probes_->microphone_ = MicrophoneStatus::denied;
    executor_.advance(Permissions::kPollMs);
    EXPECT_EQ(trust, std::vector<bool>{true});
    EXPECT_EQ(microphone, std::vector<MicrophoneStatus>{MicrophoneStatus::denied});
    EXPECT_EQ(probes_->renewals, 4);

    // The poll holds the monitor weakly.
    std::weak_ptr<Permissions> weak = permissions;
    permissions.reset();
    executor_.advance(5 * Permissions::kPollMs);
    EXPECT_TRUE(weak.expired());
}

TEST_F(PermissionsTest, AccessibilityPaneTurnsTheSwitchOnAndTheNextPollSeesIt) {
    auto permissions = make();
    permissions->startPolling();
    int changes = 0;
    auto sub = permissions->accessibility().subscribe([&](bool) { ++changes; });
    permissions->openPrivacyPane(PermissionsInterface::accessibilityPane);
    EXPECT_TRUE(probes_->enabled);
    EXPECT_FALSE(*permissions->accessibility());  // published by the poll, not here
    executor_.advance(Permissions::kPollMs);
    EXPECT_TRUE(*permissions->accessibility());
    executor_.advance(3 * Permissions::kPollMs);
    EXPECT_EQ(changes, 1);
}

TEST_F(PermissionsTest, WaylandIsNeverTrustedAndSaysWhy) {
    probes_->trusted_ = true;
    auto permissions = make(false);
    EXPECT_FALSE(*permissions->accessibility());
    permissions->openPrivacyPane(PermissionsInterface::accessibilityPane);
    EXPECT_FALSE(probes_->enabled);
    EXPECT_EQ(told_, Strings{"全局快捷键需要 X11 会话"});
    permissions->refresh();
    EXPECT_FALSE(*permissions->accessibility());
}

TEST_F(PermissionsTest, MicrophoneRequestAndPane) {
    struct Row {
        MicrophoneStatus status;
        bool launchWorks;
        Strings launched;
    };
    const std::vector<Row> rows = {
        {MicrophoneStatus::authorized, true, {}},
        {MicrophoneStatus::denied, true, {"gnome-control-center sound"}},
        {MicrophoneStatus::restricted, false, {"gnome-control-center sound", "pavucontrol"}},
    };
    for (const Row& row : rows) {
        probes_->microphone_ = row.status;
        launchWorks_ = row.launchWorks;
        launched_.clear();
        auto permissions = make();
        const int renewals = probes_->renewals;
        permissions->requestMicrophone();
        EXPECT_EQ(launched_, row.launched);
        EXPECT_EQ(probes_->renewals - renewals, row.status == MicrophoneStatus::authorized ? 1 : 0);
    }
    launched_.clear();
    make()->openPrivacyPane("Privacy_Camera");
    EXPECT_TRUE(launched_.empty());
    EXPECT_FALSE(probes_->enabled);
}

}  // namespace
}  // namespace tavik::app
