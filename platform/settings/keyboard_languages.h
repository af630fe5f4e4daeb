// The keyboard side's layouts ("keyboard languages"): their table and grouping, the set derived
// from the user's preferred languages, the enabled set kept in the settings suite, and the pinyin
// fuzzy-sound groups. Reached as members of TavikSettings. Every stored list is written in table
// order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class KeyboardLanguageSettings {
public:
    struct KeyboardLanguage {
        std::string id;
        std::string name;     // as the layout shows it
        std::string chinese;  // the name in Chinese
        bool operator==(const KeyboardLanguage&) const = default;
    };

    struct KeyboardLanguageGroup {
        std::string id;
        std::string title;
        std::vector<KeyboardLanguage> languages;
        bool operator==(const KeyboardLanguageGroup&) const = default;
    };

    struct FuzzyGroup {
        std::string id;
        std::string title;
        bool operator==(const FuzzyGroup&) const = default;
    };

    static const std::vector<KeyboardLanguage>& keyboardLanguages();
    // The table grouped by language, then "other" with whatever no group placed.
    static std::vector<KeyboardLanguageGroup> keyboardLanguageGroups();
    // The set given to installations older than the keyboard-language setting.
    static const std::vector<std::string>& legacyKeyboardLanguages();

    // The layout for one preferred language tag ("zh-HK" -> "quick"); none for other languages.
    static std::optional<std::string> keyboardLanguageForTag(std::string_view tag);
    // The set derived from preferred tags (best first): never empty, in table order.
    static std::vector<std::string> defaultKeyboardLanguages(std::span<const std::string> preferred);
    static std::vector<std::string> defaultKeyboardLanguages();
    // The stored set reduced to known ids in table order; the derived set when that is empty.
    static std::vector<std::string> enabledKeyboardLanguages();
    // The mapped layout of the first preferred tag that is enabled.
    static std::optional<std::string> firstKeyboardLanguage(std::span<const std::string> preferred,
                                                            std::span<const std::string> enabled);
    static std::optional<std::string> firstKeyboardLanguage();
    // Stores a first enabled set when the key holds nothing at all.
    static void settleKeyboardLanguages();
    // Enables or disables one layout; the last enabled one is never removed.
    static void setKeyboardLanguage(bool on, std::string_view id);

    static const std::vector<FuzzyGroup>& fuzzyGroups();
    static std::vector<std::string> fuzzyEnabled();
    static void setFuzzy(bool on, std::string_view group);

    // The user's preferred languages as tags, best first: the preferred localizations with "_"
    // turned into "-". Tests replace the list; std::nullopt goes back to the environment.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> tags);
};

}  // namespace tavik::platform
