// What windows, pages and onboarding see of the application's root model: the models it owns,
// the shortcut bindings and record mode, readiness and the status line, the two window
// controllers and the launch, reopen and continue-setup routing. AppModel is the real one;
// app/testing's FakeAppModel stands in for it. Main thread only.
#pragma once

#include "app/dictation/record_mode.h"
#include "app/dictation/shortcut_store.h"
#include "app/dictation/voice_action.h"
#include "app/onboarding/onboarding_step.h"
#include "os/observe/published.h"
#include "os/observe/signal.h"

#include <optional>
#include <string>

namespace tavik::app {

class AccountModelInterface;
class HistorySaveModelInterface;
class MainWindowControlling;
class OnboardingControlling;
class PermissionsInterface;
class ShortcutMonitor;
class VoiceControllerInterface;

class AppModelInterface {
public:
    AppModelInterface() = default;
    virtual ~AppModelInterface() = default;
    AppModelInterface(const AppModelInterface&) = delete;
    AppModelInterface& operator=(const AppModelInterface&) = delete;

    // The models the app model owns for the life of the process.
    virtual AccountModelInterface& account() = 0;
    virtual PermissionsInterface& permissions() = 0;
    virtual VoiceControllerInterface& voice() = 0;
    virtual HistorySaveModelInterface& historySaves() = 0;
    virtual ShortcutMonitor& shortcutMonitor() = 0;

    // Emitted whenever the account, a permission or the voice controller changes, so a view that
    // observes only the app model is rebuilt.
    os::observe::Signal<>& changed() { return changed_; }

    // The binding of each action; an action without an entry has no shortcut. Only the model sets.
    const os::observe::Published<ShortcutBindings>& shortcuts() const { return shortcuts_; }
    os::observe::Published<ShortcutBindings>& shortcuts() { return shortcuts_; }
    // The record mode in force; change it through setRecordMode, which stores and applies it.
    const os::observe::Published<RecordMode>& recordMode() const { return recordMode_; }
    os::observe::Published<RecordMode>& recordMode() { return recordMode_; }
    virtual void setRecordMode(RecordMode mode) = 0;
    // The action whose shortcut is being captured; onboarding sets none when it leaves a lesson.
    os::observe::Published<std::optional<VoiceAction>>& recording() { return recording_; }
    const os::observe::Published<std::optional<VoiceAction>>& recording() const { return recording_; }
    // Starts capturing the next suitable key for `action` and sets recording to it; nothing
    // happens while the application cannot capture (not active, no focused window).
    virtual void captureShortcut(VoiceAction action) = 0;
    // Unbinds `action`: publishes the bindings, stores the action as null (a failed write is
    // traced) and hands them to the shortcut monitor.
    virtual void clearShortcut(VoiceAction action) = 0;
    // Back to the four default bindings (stored and applied); clears the note.
    virtual void resetShortcuts() = 0;
    // The hint after a capture (a missing modifier, a key taken from another action).
    const os::observe::Published<std::optional<std::string>>& shortcutNote() const { return shortcutNote_; }
    os::observe::Published<std::optional<std::string>>& shortcutNote() { return shortcutNote_; }
    // Asks the signed-in user's consent to voice tidying; the answer becomes their tidy state.
    virtual void askTidyConsent() = 0;

    // Someone is signed in, the microphone is authorised and accessibility is trusted.
    virtual bool isReady() const = 0;
    // One line on whether dictation is ready and how to start it.
    virtual std::string statusLine() const = 0;
    // The first setup step not done yet: account, microphone or accessibility; none when ready.
    virtual std::optional<OnboardingStep> missingStep() const = 0;

    // The two window controllers, created on first use (opening no window) and kept.
    virtual MainWindowControlling& mainWindow() = 0;
    virtual OnboardingControlling& onboarding() = 0;

    // Launch, reopen and continue-setup routing: which window opens.
    virtual void start() = 0;
    virtual void reopen() = 0;
    virtual void openSetup() = 0;

protected:
    os::observe::Signal<> changed_;
    os::observe::Published<ShortcutBindings> shortcuts_;
    os::observe::Published<RecordMode> recordMode_{RecordMode::toggle};
    os::observe::Published<std::optional<VoiceAction>> recording_{std::nullopt};
    os::observe::Published<std::optional<std::string>> shortcutNote_{std::nullopt};
};

}  // namespace tavik::app
