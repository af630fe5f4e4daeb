// The app model on paper, for the tests of windows, pages and onboarding: it owns a fake voice
// controller, fake permissions, fake window controllers and a shortcut monitor without key
// sources; readiness, the status line and the missing step are whatever the test sets. The
// account and history-save models are the test's own, handed in with setAccount and
// setHistorySaves (asking for one that was not handed in aborts).
#pragma once

#include "app/shell/app_model_interface.h"
#include "app/shell/main_window_controlling.h"
#include "app/shell/onboarding_controlling.h"
#include "app/testing/fake_permissions.h"
#include "app/testing/fake_voice_controller.h"

#include <memory>
#include <string>
#include <vector>

namespace tavik::app {

class FakeMainWindow final : public MainWindowControlling {
public:
    // Each show's page argument, in call order.
    void show(std::optional<MainPage> page) override {
        if (page) page_.set(*page);
        shows_.push_back(page ? std::optional<MainPage::Case>(*page) : std::nullopt);
    }
    const std::vector<std::optional<MainPage::Case>>& shows() const { return shows_; }
    void clearShows() { shows_.clear(); }

private:
    std::vector<std::optional<MainPage::Case>> shows_;
};

class FakeOnboarding final : public OnboardingControlling {
public:
    struct Show {
        std::optional<OnboardingStep> step;
        bool onlyThisStep = false;
        bool operator==(const Show& o) const {
            return onlyThisStep == o.onlyThisStep && step.has_value() == o.step.has_value() &&
                   (!step || OnboardingStep::Case(*step) == OnboardingStep::Case(*o.step));
        }
    };
    void show(std::optional<OnboardingStep> step, bool onlyThisStep) override { shows_.push_back({step, onlyThisStep}); }
    const std::vector<Show>& shows() const { return shows_; }
    void clearShows() { shows_.clear(); }

private:
    std::vector<Show> shows_;
};

class FakeAppModel final : public AppModelInterface {
public:
    FakeAppModel();
    ~FakeAppModel() override;

    void setAccount(AccountModelInterface& account) { account_ = &account; }
    void setHistorySaves(HistorySaveModelInterface& saves) { historySaves_ = &saves; }

    AccountModelInterface& account() override;
    FakePermissions& permissions() override { return permissions_; }
    FakeVoiceController& voice() override { return voice_; }
    HistorySaveModelInterface& historySaves() override;
    ShortcutMonitor& shortcutMonitor() override { return *shortcutMonitor_; }

    void setRecordMode(RecordMode mode) override;
    // Sets recording to the action (whether a capture may start is the real model's rule).
    void captureShortcut(VoiceAction action) override;
    // Removes the binding; with setDefaults it is also stored, a failed write going to notes().
    void clearShortcut(VoiceAction action) override;
    // Back to the defaults, note cleared.
    void resetShortcuts() override;
    void askTidyConsent() override { calls_.emplace_back("askTidyConsent"); }
    void setShortcutNote(std::optional<std::string> note) { shortcutNote_.set(std::move(note)); }
    void setDefaults(std::shared_ptr<os::defaults::Defaults> defaults) { defaults_ = std::move(defaults); }
    const std::vector<std::string>& notes() const { return notes_; }

    bool isReady() const override { return ready_; }
    std::string statusLine() const override { return statusLine_; }
    std::optional<OnboardingStep> missingStep() const override { return missingStep_; }
    void setReady(bool ready) { ready_ = ready; }
    void setStatusLine(std::string line) { statusLine_ = std::move(line); }
    void setMissingStep(std::optional<OnboardingStep> step) { missingStep_ = step; }
    void setShortcuts(ShortcutBindings bindings) { shortcuts_.set(std::move(bindings)); }
    // Announces a change, as the real model does when one of its models changes.
    void announceChange() { changed_.emit(); }

    FakeMainWindow& mainWindow() override { return mainWindow_; }
    FakeOnboarding& onboarding() override { return onboarding_; }

    void start() override { calls_.emplace_back("start"); }
    void reopen() override { calls_.emplace_back("reopen"); }
    void openSetup() override { calls_.emplace_back("openSetup"); }

    // "start", "reopen", "openSetup", "setRecordMode hold", "captureShortcut dictate",
    // "clearShortcut dictate", "resetShortcuts", "askTidyConsent", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    FakePermissions permissions_{os::audio::MicrophoneStatus::authorized, true};
    FakeVoiceController voice_;
    std::shared_ptr<ShortcutMonitor> shortcutMonitor_;
    FakeMainWindow mainWindow_;
    FakeOnboarding onboarding_;
    AccountModelInterface* account_ = nullptr;
    HistorySaveModelInterface* historySaves_ = nullptr;
    bool ready_ = true;
    std::string statusLine_ = "准备好了";
    std::optional<OnboardingStep> missingStep_;
    std::vector<std::string> calls_;
    std::shared_ptr<os::defaults::Defaults> defaults_;
    std::vector<std::string> notes_;
};

}  // namespace tavik::app
