// The application's root model: it owns the permissions monitor, the voice controller and the
// shortcut monitor, holds the shortcut bindings and the record mode, wires the models together
// and routes launch, reopen and continue-setup to the right window. Main thread only; the network
// watcher's thread only posts here.
#pragma once

#include "app/dictation/key_names.h"
#include "app/dictation/shortcut_engine.h"
#include "app/dictation/shortcut_monitor.h"
#include "app/dictation/voice_controller_interface.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/main_window_controlling.h"
#include "app/shell/onboarding_controlling.h"
#include "app/shell/permissions_interface.h"
#include "app/shell/system_prompt.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/executor.h"
#include "os/notices/notices.h"
#include "os/observe/subscription.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

inline constexpr std::string_view needsModifierLead = "要和 ";
inline constexpr std::string_view needsModifierTail = " 之一一起按（F 键可以单独用），或单独按一个修饰键。";

class AppModel final : public AppModelInterface, public std::enable_shared_from_this<AppModel> {
public:
    static constexpr std::string_view onboardedKey = "mac.onboarded";
    static constexpr std::string_view tidyConsentNotice = "mac.tidyConsentNeeded";
    static constexpr std::string_view needsModifierNote =
        keys::joined<needsModifierLead, keys::ctrl, keys::space, keys::alt, keys::space, keys::shift, keys::space,
                     keys::super, needsModifierTail>;

    using UserId = std::optional<std::string>;
    template <class... A>
    using Source = std::function<os::observe::Subscription(std::function<void(const A&...)>)>;

    struct Parts {
        os::dispatch::Executor& main;
        std::shared_ptr<os::defaults::Defaults> defaults{};  // the standard domain
        std::shared_ptr<AccountModelInterface> account{};
        std::shared_ptr<PermissionsInterface> permissions{};
        std::shared_ptr<VoiceControllerInterface> voice{};
        HistorySaveModelInterface* historySaves = nullptr;  // handed out by historySaves()
        std::function<void()> resetHistorySaves{};
        std::shared_ptr<ShortcutMonitor> shortcutMonitor{};
        std::function<std::unique_ptr<MainWindowControlling>(AppModel&)> makeMainWindow{};
        std::function<std::unique_ptr<OnboardingControlling>(AppModel&)> makeOnboarding{};
        os::notices::NoticeCenter* notices = nullptr;  // the process's one, for the consent notice
        Source<> wakes{};        // the machine woke from sleep
        Source<> focusLosses{};  // the application or one of its windows lost focus
        Source<> networkUp{};    // a network path is there (first report included)
        // The application is active and has a focused window: a capture may start.
        std::function<bool()> canCapture{};
        SystemPrompt* prompts = nullptr;  // the process's one, for the voice-tidy consent
        std::function<void(std::string_view)> note{};  // the trace
    };

    static std::shared_ptr<AppModel> create(Parts parts);
    ~AppModel() override;

    AccountModelInterface& account() override;
    PermissionsInterface& permissions() override { return *parts_.permissions; }
    VoiceControllerInterface& voice() override { return *parts_.voice; }
    HistorySaveModelInterface& historySaves() override;
    ShortcutMonitor& shortcutMonitor() override { return *parts_.shortcutMonitor; }

    void setRecordMode(RecordMode mode) override;
    bool isReady() const override;
    std::string statusLine() const override;
    std::optional<OnboardingStep> missingStep() const override;
    MainWindowControlling& mainWindow() override;
    OnboardingControlling& onboarding() override;
    void start() override;
    void reopen() override;
    void openSetup() override;


    void handleShortcut(VoiceAction action, ShortcutEngine::Event event);
    void captureShortcut(VoiceAction action) override;
    void clearShortcut(VoiceAction action) override;
    void assignShortcut(const ShortcutEngine::Recording& result, VoiceAction action);
    // Binds `shortcut` to `action`; answers the action that had it before, if any.
    std::optional<VoiceAction> setShortcut(Shortcut shortcut, VoiceAction action);
    void resetShortcuts() override;
    void askTidyConsent() override;
    static Prompt tidyConsentPrompt();
    // Opens the account's age-confirmation page (the account model opens https addresses only).
    void openAgeConfirmation();
    // A sign-in callback address from a second start; true when a waiting sign-in took it.
    bool deliverCallback(const std::string& url);
    // The signed-in user, none while signed out.
    UserId userId() const;

    bool onboarded() const;
    // The last start() opened a window (without a tray the stand-in window is shown otherwise).
    bool startOpenedWindow() const { return startOpenedWindow_; }

private:
    explicit AppModel(Parts parts);
    void wire();
    void endCapture();
    void userChanged(const UserId& userId);
    void publish(ShortcutBindings bindings);
    void note(std::string_view line) const;

    Parts parts_;
    std::unique_ptr<MainWindowControlling> mainWindow_;
    std::unique_ptr<OnboardingControlling> onboarding_;
    UserId lastUserId_;
    bool askingConsent_ = false;
    bool startOpenedWindow_ = false;
    std::vector<os::observe::Subscription> bag_;
};

// The status line's keys: a modifier alone is one label; anything else its labels joined by a blank.
std::string shortcutKeys(const Shortcut& shortcut);

}  // namespace tavik::app
