/*
 * Matches the user's language against lists of tags, comparing parsed tags rather than raw
 * strings. One path picks the supported tag closest to the first preferred one, narrowing by
 * language code, then script for Chinese, then region. The other goes through the translation
 * target table and keeps the rows whose language code differs from the user's. Nothing is stored
 * between calls.
 */
#include "platform/settings/gist_language.h"

#include <algorithm>

namespace tavik::platform {

using os::locale::LanguageTag;

GistLanguage::Value GistLanguage::userLanguage(std::span<const std::string> preferred,
                                               std::span<const Value> supported) {
    const Value user = LanguageTag::parse(preferred.empty() ? std::string_view("en") : std::string_view(preferred.front()));
    if (!user.language) return LanguageTag::parse("en");
    const std::string& code = *user.language;
    const auto userScript = user.likely_script();

    // Points into `supported`, so the tags are copied only when one is returned.
    std::vector<const Value*> candidates;
    for (const auto& s : supported) {
        if (s.language != code) continue;
        if (code == "zh" && s.likely_script() != userScript) continue;
        candidates.push_back(&s);
    }
    // An exact region wins, then a tag without a region, then the first candidate in `supported`
    // order. With "pt-PT" against "pt-BR" and "pt", the answer is "pt".
    if (user.region) {
        for (const Value* c : candidates) {
            if (c->region == user.region) return *c;
        }
    }
    for (const Value* c : candidates) {
        if (!c->region) return *c;
    }
    if (!candidates.empty()) return *candidates.front();
    // Nothing supported fits, so the user's own language is returned without its region; Chinese
    // keeps its script, or Hans when none is known.
    if (code == "zh") return LanguageTag::parse("zh-" + userScript.value_or("Hans"));
    return LanguageTag::parse(code);
}

bool GistLanguage::isSame(std::string_view tag, const Value& language) {
    return LanguageTag::parse(tag).language == language.language;
}

std::vector<TargetLanguageSettings::Language> GistLanguage::foreignLanguages(const Value& user,
                                                                            std::optional<std::string_view> first) {
    std::vector<TargetLanguageSettings::Language> list;
    for (const auto& row : TargetLanguageSettings::targetLanguages()) {
        // The script plays no part here, so a Chinese user loses both "zh-Hans" and "zh-Hant".
        if (!isSame(row.id, user)) list.push_back(row);
    }
    if (!first || list.empty()) return list;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& row) { return row.id == *first; });
    // Rotating one element keeps the others in order: en, ja, ko with `first` "ko" becomes ko, en,
    // ja.
    if (it != list.end()) std::rotate(list.begin(), it, it + 1);
    return list;
}

}  // namespace tavik::platform
