// The translation targets: the fixed table of seventeen languages, the current target and the
// recently used ones kept in the settings suite, and the quick choices offered first. Reached as
// members of TavikSettings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class TargetLanguageSettings {
public:
    struct Language {
        std::string id;       // the tag the service and the settings use
        std::string name;     // the name in the language itself
        std::string chinese;  // the Chinese name; also its key in the string table
        std::string short_;   // a short Chinese label; also its key in the string table

        // The name and the short label in the interface language.
        std::string localizedName() const;
        std::string localizedShort() const;

        bool operator==(const Language&) const = default;
    };

    // The table, in display order; the first row is the fallback target.
    static const std::vector<Language>& targetLanguages();
    // An id as the table has it: a stored "pt" is "pt-BR"; any other id is answered unchanged.
    static std::string currentTargetId(std::string_view id);
    // The current target: the stored id through the alias table; "en" when absent or unknown.
    static Language targetLanguage();
    // Makes `language` the current target and the most recent one (the recent list keeps 3).
    static void useTargetLanguage(const Language& language);
    // The current target, then the recent ones, then the table order, each once, at most `count`.
    static std::vector<Language> quickTargetLanguages(std::size_t count);
    static std::vector<Language> quickTargetLanguages();
};

}  // namespace tavik::platform
