/*
 * Reads BCP 47 tags through ICU and picks the supported tag that suits a user best. Parsing and
 * matching both go through parse_locale, which turns bad input into nullopt, so a tag that fails
 * to parse gives an empty LanguageTag or is left out of the match. Parsing takes the parts first
 * and then adds likely subtags to get the maximal form, from which likely_script later reads a
 * script the tag itself lacks. POSIX names must be turned into tags first, by a plain text step
 * that does not check the result.
 */
#include "os/locale/language_tag.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>

namespace tavik::os::locale {
namespace {

// A tag such as "und-TW" parses but has an empty language, so a value here does not promise one;
// callers test getLanguage() themselves.
std::optional<icu::Locale> parse_locale(std::string_view tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag(icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status) || loc.isBogus()) return std::nullopt;
    return loc;
}

std::string to_tag(const icu::Locale& loc) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out = loc.toLanguageTag<std::string>(status);
    return U_FAILURE(status) ? std::string() : out;
}

// ICU hands back "" for a subtag that is absent; this turns it into nullopt.
std::optional<std::string> part(const char* s) {
    if (s == nullptr || *s == '\0') return std::nullopt;
    return std::string(s);
}

}  // namespace

LanguageTag LanguageTag::parse(std::string_view tag) {
    LanguageTag out;
    auto loc = parse_locale(tag);
    if (!loc) return out;
    out.language = part(loc->getLanguage());
    out.script = part(loc->getScript());
    out.region = part(loc->getCountry());
    out.identifier = to_tag(*loc);
    // Just the bare "und" is cleared: "und-TW" keeps its identifier and region, though it has no
    // language and so no maximal form.
    if (out.identifier == "und") out.identifier.clear();
    // Without a language there is nothing to fill in ("" would otherwise become en-Latn-US).
    if (!out.language) return out;
    // addLikelySubtags rewrites the locale it is called on, hence the copy. If it fails, maximal
    // stays empty and the parts read above still stand.
    icu::Locale max = *loc;
    UErrorCode status = U_ZERO_ERROR;
    max.addLikelySubtags(status);
    if (U_SUCCESS(status)) {
        out.maximal = to_tag(max);
        if (out.maximal == "und") out.maximal.clear();
    }
    return out;
}

std::optional<std::string> LanguageTag::likely_script() const {
    if (script) return script;
    if (maximal.empty()) return std::nullopt;
    return parse(maximal).script;
}

std::optional<std::size_t> best_match(std::span<const std::string> preferred,
                                      std::span<const std::string> supported) {
    std::vector<icu::Locale> desired;
    for (const auto& tag : preferred) {
        if (auto loc = parse_locale(tag); loc && *loc->getLanguage() != '\0') desired.push_back(*loc);
    }
    // Remember which supported entry each kept locale came from: unparsable ones are skipped.
    std::vector<icu::Locale> offered;
    // Runs parallel to offered: with supported {"und", "en", "de"} it holds {1, 2}, so a match on
    // the matcher's index 1 is returned as 2.
    std::vector<std::size_t> offered_index;
    for (std::size_t i = 0; i < supported.size(); ++i) {
        if (auto loc = parse_locale(supported[i]); loc && *loc->getLanguage() != '\0') {
            offered.push_back(*loc);
            offered_index.push_back(i);
        }
    }
    if (desired.empty() || offered.empty()) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    icu::LocaleMatcher::Builder builder;
    for (const auto& loc : offered) builder.addSupportedLocale(loc);
    // Otherwise the matcher would answer a default locale when nothing is close, and the caller
    // could not tell that from a real match.
    builder.setNoDefaultLocale();
    icu::LocaleMatcher matcher = builder.build(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::Locale::RangeIterator<std::vector<icu::Locale>::const_iterator> it(desired.cbegin(), desired.cend());
    icu::LocaleMatcher::Result result = matcher.getBestMatchResult(it, status);
    if (U_FAILURE(status) || result.getSupportedIndex() < 0) return std::nullopt;
    return offered_index[static_cast<std::size_t>(result.getSupportedIndex())];
}

std::optional<std::string> tag_from_posix_name(std::string_view name) {
    // Cutting comes before the comparison so that "C.UTF-8" is recognised as "C".
    if (auto cut = name.find_first_of(".@"); cut != std::string_view::npos) name = name.substr(0, cut);
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string out(name);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

}  // namespace tavik::os::locale
