// Questions about the user's language against language tags: which supported language serves
// the user, whether a tag is in a given language, and which translation targets are foreign.
#pragma once

#include "os/locale/language_tag.h"
#include "platform/settings/target_languages.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class GistLanguage {
public:
    using Value = os::locale::LanguageTag;

    // The supported language that matches the user's first preferred tag ("en" when there is
    // none): by language code, for Chinese also by script, then by region.
    static Value userLanguage(std::span<const std::string> preferred, std::span<const Value> supported);
    // Whether `tag` has the language code of `language` (two absent codes count as equal).
    static bool isSame(std::string_view tag, const Value& language);
    // The translation targets in another language than the user's, in table order; the row
    // whose id is `first` moves to the front.
    static std::vector<TargetLanguageSettings::Language> foreignLanguages(const Value& user,
                                                                         std::optional<std::string_view> first);
};

}  // namespace tavik::platform
