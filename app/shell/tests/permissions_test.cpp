// The permissions monitor over fake probes on the manual executor, and the real probes' thread.
#include "app/shell/permissions.h"

#include "app/shell/permission_probes.h"

#include "os/dispatch/manual_executor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;
using Strings = std::vector<std::string>;

// Probes that measure as the real ones do: a read answers the last measurement, and renew() takes
// a new one (at once, or when the test finishes it, as a slow background measurement would).
class ScriptedProbes final : public PermissionProbes {
public:
    MicrophoneStatus microphone() override { return measuredMicrophone_.value_or(microphone_); }
    bool accessibility() override { return measuredTrust_.value_or(trusted_); }
    void renew(std::function<void()> measured) override {
        ++renewals;
        waiting_.push_back(std::move(measured));
        if (measureAtOnce) finish();
    }
    bool enableAccessibility() override {
        enabled = true;
        trusted_ = true;
        measuredTrust_ = true;
        return true;
    }
    // The measurement in progress completes (on the probes' thread).
    void finish() {
        measuredMicrophone_ = microphone_;
        measuredTrust_ = trusted_;
        for (auto& tell : std::exchange(waiting_, {})) {
            if (tell) tell();
        }
    }
    // What the desktop says now; the first read measures it.
    MicrophoneStatus microphone_ = MicrophoneStatus::authorized;
    bool trusted_ = false;
    bool measureAtOnce = true;
    int renewals = 0;
    bool enabled = false;

private:
    std::optional<MicrophoneStatus> measuredMicrophone_;
    std::optional<bool> measuredTrust_;
    std::vector<std::function<void()>> waiting_;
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

TEST_F(PermissionsTest, AChangeIsPublishedAsSoonAsItsMeasurementIsIn) {
    auto permissions = make();
    permissions->startPolling();
    EXPECT_EQ(*permissions->microphone(), MicrophoneStatus::authorized);
    // Revoked before the first poll: denied once that poll's measurement is in.
    probes_->microphone_ = MicrophoneStatus::denied;
    executor_.advance(Permissions::kPollMs);
    EXPECT_EQ(*permissions->microphone(), MicrophoneStatus::denied);

    // A slow measurement: nothing changes until it is in, then it lands without another poll.
    probes_->measureAtOnce = false;
    probes_->trusted_ = true;
    executor_.advance(Permissions::kPollMs);
    EXPECT_FALSE(*permissions->accessibility());
    probes_->finish();
    EXPECT_FALSE(*permissions->accessibility());  // published on the main thread, not the probes'
    executor_.run_pending();
    EXPECT_TRUE(*permissions->accessibility());
    EXPECT_EQ(executor_.monotonic_ms(), 2 * Permissions::kPollMs);

    // A measurement that ends after the monitor is gone: its hand-off runs and finds nobody.
    executor_.advance(Permissions::kPollMs);
    permissions.reset();
    probes_->finish();
    EXPECT_EQ(executor_.run_pending(), 1u);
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
        probes_ = std::make_shared<ScriptedProbes>();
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

// An accessibility switch whose check waits until the test opens its latch (or 30 s went by): a
// bus that is slow to answer at a quit. It tells when the check began, whether the probes were
// gone by the time it answered, and when it was let go.
struct HeldSwitchLatches {
    std::promise<void> asked;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> probesGone{false};
    std::atomic<int> answeredAfterProbesGone{0};
    std::atomic<int> answeredBefore{0};
    std::promise<void> released;
};

class HeldSwitch final : public os::accessibility::Accessibility {
public:
    explicit HeldSwitch(std::shared_ptr<HeldSwitchLatches> latches) : latches_(std::move(latches)) {}
    ~HeldSwitch() override { latches_->released.set_value(); }
    std::optional<bool> trust(std::int64_t) override {
        if (!asked_.exchange(true)) latches_->asked.set_value();
        latches_->opened.wait_until(deadline_);
        ++(latches_->probesGone ? latches_->answeredAfterProbesGone : latches_->answeredBefore);
        return true;
    }
    bool trusted() override { return true; }
    bool enableAccessibility() override { return true; }
    std::optional<os::accessibility::Element> focusedElement(pid_t) override { return std::nullopt; }
    bool isSecure(const os::accessibility::Element&) override { return false; }
    bool isEditable(const os::accessibility::Element&) override { return false; }
    std::optional<os::accessibility::TextRange> selectedRange(const os::accessibility::Element&) override {
        return std::nullopt;
    }
    std::optional<std::string> text(const os::accessibility::Element&, os::accessibility::TextRange) override {
        return std::nullopt;
    }
    bool replace(const os::accessibility::Element&, std::optional<os::accessibility::TextRange>,
                 const std::string&) override {
        return false;
    }
    std::int64_t length(const os::accessibility::Element&, const std::string& text) override {
        return static_cast<std::int64_t>(text.size());
    }
    std::optional<std::int64_t> characterCount(const os::accessibility::Element&) override { return std::nullopt; }
    bool setCaret(const os::accessibility::Element&, std::int64_t) override { return false; }
    bool select(const os::accessibility::Element&, os::accessibility::TextRange) override { return false; }
    bool reduceMotion() override { return false; }

private:
    std::shared_ptr<HeldSwitchLatches> latches_;
    std::atomic<bool> asked_{false};
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
};

// Destroying the probes while a check waits for the bus returns before the check answers; the
// answer is dropped (a renewal asked meanwhile is never told), and the switch is let go once the
// check is over.
TEST(BackgroundPermissionProbes, AQuitDoesNotWaitForACheckOnItsWay) {
    auto latches = std::make_shared<HeldSwitchLatches>();
    auto asked = latches->asked.get_future();
    auto released = latches->released.get_future();
    auto probes = std::make_unique<BackgroundPermissionProbes>([] { return MicrophoneStatus::authorized; },
                                                               std::make_shared<HeldSwitch>(latches));
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto told = std::make_shared<std::atomic<bool>>(false);
    probes->renew([told] { *told = true; });
    probes.reset();
    latches->probesGone = true;
    latches->open.set_value();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(latches->answeredBefore, 0) << "the probes waited for the check to answer";
    EXPECT_EQ(latches->answeredAfterProbesGone, 1);
    EXPECT_FALSE(*told);
}

}  // namespace
}  // namespace tavik::app
