// Typed access to the shared settings suite "group.app.tavik", which the app shares with its
// helper processes: every getter reads the suite afresh (another process's write is seen on the
// next read) and answers its default when the suite is unavailable, the key is absent or the
// stored value has another type; every setter writes at once.
#pragma once

#include "os/defaults/defaults.h"
#include "platform/settings/keyboard_languages.h"
#include "platform/settings/target_languages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tavik::platform {

// Translation targets and keyboard languages come in from their own files as base classes.
class TavikSettings : public TargetLanguageSettings, public KeyboardLanguageSettings {
public:
    static constexpr std::string_view suiteName = "group.app.tavik";

    static constexpr std::string_view targetLanguageKey = "settings.targetLanguage";
    static constexpr std::string_view recentTargetLanguagesKey = "settings.recentTargetLanguages";
    static constexpr std::string_view translatePreviewKey = "settings.translatePreview";
    static constexpr std::string_view keyClickKey = "settings.keyClick";
    static constexpr std::string_view keyHapticKey = "settings.keyHaptic";
    static constexpr std::string_view fuzzyGroupsKey = "settings.fuzzyGroups";
    static constexpr std::string_view keyboardLanguagesKey = "settings.keyboardLanguages";
    static constexpr std::string_view aiProcessingOffKey = "settings.aiProcessingOff";
    static constexpr std::string_view aiProcessingGrantedKey = "settings.aiProcessingGranted";
    static constexpr std::string_view voiceTidyOffKey = "settings.voiceTidyOff";
    static constexpr std::string_view voiceTidyLevelKey = "settings.voiceTidyLevel";
    static constexpr std::string_view voiceButtonsLeftKey = "settings.voiceButtonsLeft";
    static constexpr std::string_view voiceIdleMinutesKey = "settings.voiceIdleMinutes";
    static constexpr std::string_view fullAccessSeenAtKey = "fullAccessSeenAt";

    static constexpr std::string_view fullAccessSeenNotice = "app.tavik.keyboard.fullaccess.seen";
    static constexpr std::string_view defaultTargetLanguage = "en";
    static constexpr int quickTargetCount = 3;

    // The suite, opened once per container location; nullptr when it cannot be opened (no
    // container). While a test store is installed, that store (or its nullptr) is answered.
    static std::shared_ptr<os::defaults::Defaults> store();
    // Tests: `suite` replaces the real suite; a nullptr inside makes the suite unavailable;
    // std::nullopt goes back to the real suite.
    static void setStoreForTesting(std::optional<std::shared_ptr<os::defaults::Defaults>> suite);

    // The Boolean rule: the stored Boolean; true when the suite is unavailable, the key is absent
    // or the value is of any other type (a string "false" included).
    static bool booleanRule(std::string_view key);

    static bool translatePreview();
    static bool keyClick();
    static bool keyHaptic();
    // The lenient Boolean reading (absent and unavailable read as false).
    static bool voiceButtonsLeft();
    // A stored number as whole minutes (the fraction dropped toward zero); none otherwise.
    static std::optional<std::int64_t> storedVoiceIdleMinutes();
    // A stored date, or a stored number of seconds since 1970 greater than 0, as ms since 1970.
    static std::optional<std::int64_t> fullAccessSeenAt(const std::shared_ptr<os::defaults::Defaults>& suite);
    // Stores the time (seconds since 1970, a double) when the suite is available, and in every
    // case posts fullAccessSeenNotice to the other processes.
    static void markFullAccessSeen(std::int64_t atMs);

    // The language of the user interface: one of "zh-Hans", "zh-Hant", "en", "ja", "ko", "es",
    // "fr", "de", "pt-BR". The first form takes the first preferred localization as a tag; the
    // second the best match of the user's preferred languages among those nine.
    static std::string appLanguage(std::optional<std::string_view> firstLocalization);
    static std::string appLanguage();
    // The user's preferred localizations, best first, from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    static std::vector<std::string> preferredLocalizations();

    // ---- AI permission and voice tidying per user --------------------------------------

    enum class AiPermission { granted, off, undecided };

    enum class VoiceTidyLevel : std::int64_t { light = 1, written = 2 };
    static constexpr std::array<VoiceTidyLevel, 2> allVoiceTidyLevels = {VoiceTidyLevel::light,
                                                                         VoiceTidyLevel::written};
    static std::optional<VoiceTidyLevel> voiceTidyLevel(std::int64_t rawValue);
    static std::int64_t id(VoiceTidyLevel level) { return static_cast<std::int64_t>(level); }

    // The pure rule: the refusal wins over the grant; the sets are taken as stored.
    static AiPermission aiPermission(std::string_view userId, const std::set<std::string>& granted,
                                     const std::set<std::string>& off);
    static AiPermission aiPermission(std::string_view userId);
    static bool aiProcessing(std::string_view userId);
    static void setAiProcessing(bool on, std::string_view userId);
    static void clearAiPermissionForUITest(std::string_view userId);
    static bool voiceTidy(std::string_view userId);
    static void setVoiceTidy(bool on, std::string_view userId);
    static std::optional<std::int64_t> voiceTidyLevelStored();

    // A user id as the per-user lists keep it: full Unicode lower-casing.
    static std::string normalizedUserId(std::string_view userId);
    // A list key read as a set: anything but a list of strings reads as empty.
    static std::set<std::string> readSet(os::defaults::Defaults* suite, std::string_view key);
};

}  // namespace tavik::platform
