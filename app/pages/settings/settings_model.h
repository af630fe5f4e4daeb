// The settings page's rules without a toolkit: what each control shows when the page is built and
// each time it comes on screen (the microphone list only then), when a control is enabled, what
// every change writes, the help of the shortcut group by record mode, and the note of the update
// check. Main thread only.
#pragma once

#include "app/dictation/record_mode.h"
#include "app/dictation/voice_action.h"
#include "app/pages/settings/updater.h"
#include "os/audio/audio_input.h"
#include "os/defaults/defaults.h"
#include "os/observe/published.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"
#include "platform/settings/tavik_settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class AccountModelInterface;
class AppModelInterface;
class UrlOpener;

class SettingsModel {
public:
    using TidyLevel = platform::TavikSettings::VoiceTidyLevel;

    static constexpr std::string_view appearanceKey = "mac.appearance";
    static constexpr std::string_view microphoneKey = "mac.microphone";
    static constexpr std::string_view followSystemMicrophone = "跟随系统设置";
    static constexpr std::string_view unconfiguredNote = "这个版本还没开通自动更新，请到 Tavik 官网下载新版。";
    static constexpr std::string_view failedNote = "自动更新暂时不可用，请到 Tavik 官网下载新版。";

    struct Ports {
        AppModelInterface& app;
        AccountModelInterface& account;
        std::shared_ptr<os::defaults::Defaults> standard;
        // The sound server's microphones (empty when none answers).
        std::function<std::vector<os::audio::Microphone>()> microphones;
        // Launch at login: its real status, and a change (which traces its own failure).
        std::function<bool()> launchAtLogin;
        std::function<std::optional<std::string>(bool on)> setLaunchAtLogin;
        // Applies a stored appearance ("system", "light" or "dark") to the application.
        std::function<void(std::string_view)> applyAppearance;
        // Starts the desktop's region settings; false when it has none.
        std::function<bool()> openRegionSettings;
        Updater* updater = nullptr;
        UrlOpener* urls = nullptr;
        std::optional<std::string> privacyPage;
        std::optional<std::string> termsPage;
        std::function<void(std::string_view)> note;  // the trace
    };

    explicit SettingsModel(Ports ports);
    ~SettingsModel();
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    // Told whenever something the page shows may read differently (account, record mode, updater).
    os::observe::Signal<> changed;

    // The page came on screen: the account refresh, then the values read again each time (the
    // microphone list, the tidy level and the target language).
    void appear();

    // ---- shortcuts ----
    // The group's help body for the record mode in force.
    std::string shortcutsHelp() const;
    static std::string shortcutsHelp(RecordMode mode);
    std::optional<std::string> shortcutNote() const;
    // The help of one shortcut row, for the record mode in force.
    std::string usageHint(VoiceAction action) const;
    void resetShortcuts();

    // ---- recording ----
    RecordMode recordMode() const;
    void setRecordMode(RecordMode mode);
    // As the sound server listed them when the page last came on screen; empty before.
    const std::vector<os::audio::Microphone>& microphones() const { return microphones_; }
    // The chosen device id; none follows the system. An id missing from the list is kept.
    const std::optional<std::string>& microphone() const { return microphone_; }
    // The picker's row: 0 for "跟随系统设置", 1 + the device's index; none for an id not listed.
    std::optional<int> microphoneRow() const;
    // Row 0 removes the key; another row stores that device's id.
    void chooseMicrophoneRow(int row);
    bool chimes() const { return chimes_; }
    void setChimes(bool on);

    // ---- voice ----
    bool signedIn() const;
    bool voiceTidy() const;
    bool voiceTidyEnabled() const { return signedIn(); }
    // On asks for consent (the switch stays as the stored answer says); off stores off at once.
    void setVoiceTidy(bool on);
    TidyLevel tidyLevel() const { return tidyLevel_; }
    bool tidyLevelEnabled() const { return signedIn() && voiceTidy(); }
    void setTidyLevel(TidyLevel level);

    // ---- translation ----
    const std::string& targetLanguage() const { return targetLanguage_; }
    void chooseTargetLanguage(const std::string& id);

    // ---- language and general ----
    void openRegionSettings();
    // "system", "light" or "dark", as stored.
    std::string appearance() const;
    void setAppearance(std::string_view raw);
    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLogin(bool on);

    // ---- version and updates ----
    std::string versionText() const;
    std::optional<std::string> updateNote() const { return updateNote_; }
    bool checkEnabled() const;
    bool automaticChecksEnabled() const;
    bool automaticDownloadsEnabled() const;
    bool automaticallyChecks() const;
    bool automaticallyDownloads() const;
    void setAutomaticallyChecks(bool on);
    void setAutomaticallyDownloads(bool on);
    // The button "立即检查".
    void check();
    // The release notes address when the feed has a usable one.
    std::optional<std::string> releaseNotes() const;
    void openReleaseNotes();

    // ---- privacy ----
    void openPrivacy();
    void openTerms();
    bool removeLocalDataEnabled() const;
    void removeLocalData();

private:
    Updater::State updaterState() const;
    std::optional<std::string> userId() const;
    void readTidyLevel();
    void readTargetLanguage();
    void trace(std::string_view line) const;

    Ports ports_;
    std::vector<os::audio::Microphone> microphones_;
    std::optional<std::string> microphone_;
    bool chimes_ = true;
    TidyLevel tidyLevel_ = TidyLevel::light;
    std::string targetLanguage_;
    bool launchAtLogin_ = false;
    std::optional<std::string> updateNote_;
    std::vector<os::observe::Subscription> bag_;
};

}  // namespace tavik::app
