// Language tags (BCP 47) read into language, script and region, with CLDR likely subtags, and the
// best match of a user's preferred tags among the ones an application supports. ICU underneath.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::os::locale {

// A parsed tag. A tag that does not parse (or names no language, like "und") has no language
// code; parsing never fails.
struct LanguageTag {
    std::optional<std::string> language;  // "zh"
    std::optional<std::string> script;    // "Hant"
    std::optional<std::string> region;    // "TW"
    std::string identifier;               // the tag as parsed, in canonical case: "zh-TW"
    std::string maximal;                  // with likely subtags: "zh-Hant-TW"; "" without a language

    static LanguageTag parse(std::string_view tag);

    // The tag's own script, else the script of its maximal form.
    std::optional<std::string> likely_script() const;

    bool operator==(const LanguageTag&) const = default;
};

// The index in `supported` of the tag that best serves a user who prefers `preferred` (best
// first), by CLDR language distance; nullopt when none is close enough or either list is empty.
// Tags that do not parse are skipped on both sides.
std::optional<std::size_t> best_match(std::span<const std::string> preferred,
                                      std::span<const std::string> supported);

// A POSIX locale name ("zh_CN.UTF-8", "sr_RS@latin") as a tag ("zh-CN", "sr-RS"): codeset and
// modifier dropped, '_' turned into '-'. "C", "POSIX" and "" answer nullopt.
std::optional<std::string> tag_from_posix_name(std::string_view name);

}  // namespace tavik::os::locale
