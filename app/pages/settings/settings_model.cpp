/*
 * Holds the settings page's state and turns each control's change into a write through the ports.
 * Some values are cached in members (microphone, chimes, tidy level, target language, launch at
 * login), while others, such as the record mode, the tidy consent and the appearance, are read
 * from their source at each call. Changes of the account, the app model and the updater are passed
 * on through `changed`, on which the page reads the getters again. appear() has to run when the
 * page is shown, since it alone fills the microphone list.
 */
#include "app/pages/settings/settings_model.h"

#include "app/dictation/key_names.h"
#include "app/dictation/voice_chime_player.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/shell/url_opener.h"
#include "core/interface/client/bindings.h"
#include "platform/settings/target_languages.h"

#include <algorithm>

namespace tavik::app {

using platform::TavikSettings;

// The app and account references are required and must outlive the model. The pointers, functions
// and addresses in Ports may be absent and are tested before use.
SettingsModel::SettingsModel(Ports ports) : ports_(std::move(ports)) {
    // The microphone list waits for appear(), which follows every build before the first frame:
    // the sound server is asked once per showing.
    if (ports_.standard) {
        microphone_ = ports_.standard->string(microphoneKey);
        chimes_ = VoiceChimePlayer::enabled(ports_.standard.get());
    }
    readTidyLevel();
    readTargetLanguage();
    launchAtLogin_ = ports_.launchAtLogin && ports_.launchAtLogin();

    // The callbacks hold `this`. Their subscriptions live in bag_, the last declared member, so it
    // is destroyed before `changed` and the ports.
    auto announce = [this] { changed.emit(); };
    bag_.push_back(ports_.account.changed().connect(announce));
    bag_.push_back(ports_.app.recordMode().subscribe([announce](const RecordMode&) { announce(); }));
    bag_.push_back(ports_.app.shortcutNote().subscribe([announce](const auto&) { announce(); }));
    if (Updater* updater = ports_.updater) {
        bag_.push_back(updater->state.subscribe([announce](Updater::State) { announce(); }));
        bag_.push_back(updater->canCheck.subscribe([announce](bool) { announce(); }));
        bag_.push_back(updater->changed.connect(announce));
    }
}

SettingsModel::~SettingsModel() = default;

void SettingsModel::trace(std::string_view line) const {
    if (ports_.note) ports_.note(line);
}

void SettingsModel::appear() {
    // The values read below are announced together by the one emit at the end, so observers see
    // them all renewed.
    ports_.account.refreshIfStale();
    microphones_ = ports_.microphones ? ports_.microphones() : std::vector<os::audio::Microphone>{};
    readTidyLevel();
    readTargetLanguage();
    changed.emit();
}

// ---- shortcuts ----

namespace {
// The fixed parts of the help text; the key names go between them.
constexpr std::string_view keysLead = "点键帽再按想用的键：可以单独一个修饰键（如";
constexpr std::string_view keysMiddle = "），也可以组合键（如 ";
constexpr std::string_view keysTail = "）。";
}  // namespace

std::string SettingsModel::shortcutsHelp(RecordMode mode) {
    // Joined at compile time as lead, right Alt, middle, Ctrl-Alt-E, tail. The local name `keys`
    // does not hide the namespace, because a name before "::" is looked up among namespaces and
    // types only.
    constexpr std::string_view keys = keys::joined<keysLead, keys::rightAlt, keysMiddle, keys::ctrlAltE, keysTail>;
    if (mode == RecordMode::hold) return "按住键说话，松开就做。" + std::string(keys);
    return "按一下键开始说话，再按一下就做；录音中按 Esc 取消。" + std::string(keys);
}

std::string SettingsModel::shortcutsHelp() const { return shortcutsHelp(*ports_.app.recordMode()); }

std::string SettingsModel::usageHint(VoiceAction action) const {
    // The mode as the app model publishes it: it stores the mode only after telling its
    // observers, this page among them.
    auto mode = std::make_shared<os::defaults::MemoryDefaults>();
    (void)mode->set(RecordMode::defaultsKey, std::string(ports_.app.recordMode()->rawValue()));
    // The action reads the mode from a defaults store, so it gets a temporary one in memory that
    // holds just this key.
    return action.usageHint(mode);
}

std::optional<std::string> SettingsModel::shortcutNote() const { return *ports_.app.shortcutNote(); }

void SettingsModel::resetShortcuts() { ports_.app.resetShortcuts(); }

// ---- recording ----

RecordMode SettingsModel::recordMode() const { return *ports_.app.recordMode(); }

void SettingsModel::setRecordMode(RecordMode mode) { ports_.app.setRecordMode(mode); }

std::optional<int> SettingsModel::microphoneRow() const {
    // With devices A and B, no stored id gives 0, B gives 2 and an unplugged device gives none.
    // Until the first appear() the list is empty, so a stored id gives none as well.
    if (!microphone_) return 0;
    for (std::size_t i = 0; i < microphones_.size(); ++i)
        if (microphones_[i].id == *microphone_) return static_cast<int>(i) + 1;
    return std::nullopt;
}

void SettingsModel::chooseMicrophoneRow(int row) {
    // Row 0 comes on top of the devices, so the row may equal the list's size: two devices allow
    // rows 0 to 2.
    if (row < 0 || row > static_cast<int>(microphones_.size())) return;
    std::optional<std::string> id;
    if (row > 0) id = microphones_[static_cast<std::size_t>(row) - 1].id;
    microphone_ = id;
    if (ports_.standard) {
        // Following the system is stored as a missing key, which the constructor reads back as no
        // id.
        auto written = id ? ports_.standard->set(microphoneKey, *id)
                          : ports_.standard->remove(microphoneKey);
        // A failed write is only traced; the choice stays in force in this model.
        if (!written) trace("Mac 麦克风没存上：" + written.error().message);
    }
    changed.emit();
}

void SettingsModel::setChimes(bool on) {
    chimes_ = on;
    if (ports_.standard) {
        if (auto written = ports_.standard->set(VoiceChimePlayer::settingKey, on); !written)
            trace("Mac 提示音没存上：" + written.error().message);
    }
    changed.emit();
}

// ---- voice ----

std::optional<std::string> SettingsModel::userId() const {
    // Read at each call rather than cached, so whatever depends on the user follows a sign-in or
    // sign-out.
    const auto& account = *ports_.account.account();
    if (!account) return std::nullopt;
    return account->userId;
}

bool SettingsModel::signedIn() const { return userId().has_value(); }

bool SettingsModel::voiceTidy() const {
    const auto user = userId();
    // The answer is stored per user, so it reads as off when nobody is signed in.
    return user && TavikSettings::voiceTidy(*user);
}

void SettingsModel::setVoiceTidy(bool on) {
    const auto user = userId();
    if (!user) return;
    if (on) {
        // Nothing is stored or announced here, so voiceTidy() still gives the old answer after
        // this returns.
        ports_.app.askTidyConsent();
        return;
    }
    TavikSettings::setVoiceTidy(false, *user);
    // Goes out on the account's signal, so its other listeners hear of it too; the constructor's
    // subscription turns it into this model's own `changed`.
    ports_.account.changed().emit();
}

void SettingsModel::readTidyLevel() {
    // The stored value is first interpreted by the binding; whatever does not come out as written
    // is treated as light.
    tidyLevel_ = bind::voiceRetidyLevel(TavikSettings::voiceTidyLevelStored()) == bind::TidyLevel::written
                     ? TidyLevel::written
                     : TidyLevel::light;
}

void SettingsModel::setTidyLevel(TidyLevel level) {
    if (!tidyLevelEnabled()) return;
    // The cache is set even if the store is missing or the write fails; the next appear() then
    // goes back to what is stored.
    tidyLevel_ = level;
    if (auto suite = TavikSettings::store()) {
        if (auto written = suite->set(TavikSettings::voiceTidyLevelKey, TavikSettings::id(level)); !written)
            trace("Mac 整理程度没存上：" + written.error().message);
    }
    changed.emit();
}

// ---- translation ----

void SettingsModel::readTargetLanguage() { targetLanguage_ = TavikSettings::targetLanguage().id; }

void SettingsModel::chooseTargetLanguage(const std::string& id) {
    const auto& table = TavikSettings::targetLanguages();
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& language) { return language.id == id; });
    // An id outside the table is ignored, so the cached id names a known language after a choice.
    if (it == table.end()) return;
    TavikSettings::useTargetLanguage(*it);
    targetLanguage_ = it->id;
    changed.emit();
}

// ---- language and general ----

void SettingsModel::openRegionSettings() {
    if (ports_.openRegionSettings) ports_.openRegionSettings();
}

std::string SettingsModel::appearance() const {
    const auto stored = ports_.standard ? ports_.standard->string(appearanceKey) : std::nullopt;
    // An empty optional equals neither text, so a missing key and an unknown value both read as
    // "system".
    if (stored == "light" || stored == "dark") return *stored;
    return "system";
}

void SettingsModel::setAppearance(std::string_view raw) {
    const std::string value = raw == "light" || raw == "dark" ? std::string(raw) : "system";
    if (ports_.standard) {
        if (auto written = ports_.standard->set(appearanceKey, value); !written)
            trace("Mac 外观没存上：" + written.error().message);
    }
    // Applied after the write: applying can make the view read appearance() at once, and it has to
    // find the new value.
    if (ports_.applyAppearance) ports_.applyAppearance(value);
    changed.emit();
}

void SettingsModel::setLaunchAtLogin(bool on) {
    // The returned description is dropped, since the port traces its own failure.
    if (ports_.setLaunchAtLogin) (void)ports_.setLaunchAtLogin(on);
    // The switch shows what is really there, whatever was asked.
    launchAtLogin_ = ports_.launchAtLogin && ports_.launchAtLogin();
    changed.emit();
}

// ---- version and updates ----

std::string SettingsModel::versionText() const { return appVersionText(AppInfo::current()); }

Updater::State SettingsModel::updaterState() const {
    // A missing updater reads as unconfigured. Code that has seen `ready` may therefore use
    // ports_.updater without a null test, as the methods below do.
    return ports_.updater ? *ports_.updater->state : Updater::State::unconfigured;
}

bool SettingsModel::checkEnabled() const {
    // Disabled only while a working updater cannot check. When it is unconfigured or failed the
    // button stays usable, because check() then answers with a note.
    return !(updaterState() == Updater::State::ready && !*ports_.updater->canCheck);
}

bool SettingsModel::automaticChecksEnabled() const { return updaterState() == Updater::State::ready; }

bool SettingsModel::automaticDownloadsEnabled() const {
    // Automatic downloads depend on automatic checks, so turning the checks off disables this
    // switch too. `ready` is tested first, which guards the pointer.
    return updaterState() == Updater::State::ready && ports_.updater->started() && ports_.updater->automaticallyChecks();
}

bool SettingsModel::automaticallyChecks() const { return ports_.updater && ports_.updater->automaticallyChecks(); }

bool SettingsModel::automaticallyDownloads() const {
    return ports_.updater && ports_.updater->automaticallyDownloads();
}

void SettingsModel::setAutomaticallyChecks(bool on) {
    // Uses the same test that enables the switch, so a change of a disabled switch does nothing
    // and the pointer is not null.
    if (automaticChecksEnabled()) ports_.updater->setAutomaticallyChecks(on);
}

void SettingsModel::setAutomaticallyDownloads(bool on) {
    if (automaticDownloadsEnabled()) ports_.updater->setAutomaticallyDownloads(on);
}

void SettingsModel::check() {
    switch (updaterState()) {
        case Updater::State::unconfigured: updateNote_ = std::string(unconfiguredNote); break;
        case Updater::State::failed: updateNote_ = std::string(failedNote); break;
        case Updater::State::ready:
            // The old note is cleared and announced before the check starts. The emit runs
            // observers, so the state is read again afterwards.
            updateNote_.reset();
            changed.emit();
            if (updaterState() == Updater::State::ready && ports_.updater->started()) ports_.updater->checkForUpdates();
            return;
    }
    changed.emit();
}

std::optional<std::string> SettingsModel::releaseNotes() const {
    if (!ports_.updater) return std::nullopt;
    const auto& notes = ports_.updater->feed().releaseNotesUrl;
    // An address that cannot be opened counts as none, which also keeps the row for it off the
    // page.
    if (!notes || !isOpenableUrl(*notes)) return std::nullopt;
    return notes;
}

void SettingsModel::openReleaseNotes() {
    if (auto notes = releaseNotes(); notes && ports_.urls) ports_.urls->open(*notes);
}

// ---- privacy ----

void SettingsModel::openPrivacy() {
    // Does nothing unless both the address and an opener are given.
    if (ports_.privacyPage && ports_.urls) ports_.urls->open(*ports_.privacyPage);
}

void SettingsModel::openTerms() {
    if (ports_.termsPage && ports_.urls) ports_.urls->open(*ports_.termsPage);
}

// Also disabled while the account is busy; removeLocalData() tests this again at the moment of the
// call.
bool SettingsModel::removeLocalDataEnabled() const { return signedIn() && !*ports_.account.busy(); }

void SettingsModel::removeLocalData() {
    if (removeLocalDataEnabled()) ports_.account.removeLocalData();
}

}  // namespace tavik::app
