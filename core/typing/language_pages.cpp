/*
 * Orders and selects language ids for the keyboard from lists the caller passes in, and returns
 * new lists without keeping any. language_key builds on language_key_choices, picks the language a
 * tap leads to and then decides which of the two ids stands first. The chip pages, the recent list
 * and the fallback for a stopped engine work independently of it; a list returned by
 * language_recent_after_use can serve as `recent` in the other calls.
 */
#include "core/typing/language_pages.h"

#include <algorithm>
#include <limits>

namespace tavik::core {
namespace {

constexpr std::string_view kEnglish = "english";

bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::vector<std::string> language_key_choices(const std::vector<std::string>& enabled,
                                              const std::vector<std::string>& latin) {
    std::vector<std::string> choices;
    for (const auto& id : enabled)
        if (!contains(choices, id)) choices.push_back(id);
    // Repeats are gone by now, so a list holding one non-Latin id twice also gets English as its
    // partner.
    if (choices.size() == 1 && !contains(latin, choices.front())) choices.emplace_back(kEnglish);
    return choices;
}

std::optional<LanguageKey> language_key(const std::vector<std::string>& enabled, const std::vector<std::string>& latin,
                                        std::string_view current, const std::vector<std::string>& recent) {
    const std::vector<std::string> choices = language_key_choices(enabled, latin);
    std::vector<std::string> others;
    for (const auto& id : choices)
        if (id != current) others.push_back(id);
    if (others.empty()) return std::nullopt;

    // The target is the first recent id that can be switched to, else English, else the first
    // other choice.
    std::string target = others.front();
    if (auto r = std::find_if(recent.begin(), recent.end(), [&](const auto& id) { return contains(others, id); });
        r != recent.end())
        target = *r;
    else if (contains(others, kEnglish))
        target = std::string(kEnglish);

    // English always stands on the right; otherwise the table's order decides.
    auto rank = [&](std::string_view id) -> std::size_t {
        if (id == kEnglish) return std::numeric_limits<std::size_t>::max();
        auto at = std::find(choices.begin(), choices.end(), id);
        // An id outside the choices, such as a current language that is no longer enabled, ranks
        // with the first one; on a tie `current` stands first.
        return at == choices.end() ? 0 : static_cast<std::size_t>(at - choices.begin());
    };
    // With choices "english", "a" and current "english", the target "a" has rank 1 and English the
    // highest, so the key reads "a", "english" and the flag is false.
    const bool current_is_first = rank(current) <= rank(target);
    if (current_is_first) return LanguageKey{std::string(current), target, true, target};
    return LanguageKey{target, std::string(current), false, target};
}

std::vector<std::vector<std::string>> language_chip_pages(const std::vector<std::string>& enabled,
                                                          std::string_view current,
                                                          const std::vector<std::string>& recent,
                                                          std::uint32_t per_page) {
    // A page size of 0 would keep the loop over `rest` from advancing.
    const std::size_t per = per_page == 0 ? 1 : per_page;
    if (enabled.empty()) return {};
    if (enabled.size() <= per) return {enabled};

    // With a, b, c, d, e enabled, e current, b recent and two per page, `taken` is e, b. The first
    // page lists them as b, e, and the rest follow as a, c and d.
    std::vector<std::string> taken;
    auto take = [&](std::string_view id) {
        if (taken.size() < per && contains(enabled, id) && !contains(taken, id)) taken.emplace_back(id);
    };
    take(current);
    for (const auto& id : recent) take(id);
    for (const auto& id : enabled) take(id);

    std::vector<std::vector<std::string>> pages(1);
    std::vector<std::string> rest;
    for (const auto& id : enabled) {
        // A repeated id of `enabled` stands on the first page once; its other copies follow.
        auto on_first = std::find(taken.begin(), taken.end(), id);
        if (on_first != taken.end() && !contains(pages.front(), id))
            pages.front().push_back(id);
        else
            rest.push_back(id);
    }
    for (std::size_t i = 0; i < rest.size(); i += per)
        pages.emplace_back(rest.begin() + static_cast<std::ptrdiff_t>(i),
                           rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), i + per)));
    return pages;
}

// Moves `used` to the front: a, b, c with b used and a limit of 2 gives b, a.
std::vector<std::string> language_recent_after_use(const std::vector<std::string>& recent, std::string_view used,
                                                   std::uint32_t limit) {
    std::vector<std::string> out;
    if (limit == 0) return out;
    out.emplace_back(used);
    for (const auto& id : recent) {
        if (out.size() >= limit) break;
        if (id != used) out.push_back(id);
    }
    return out;
}

std::optional<std::string> language_when_engine_down(const std::vector<std::string>& enabled,
                                                     std::string_view current,
                                                     const std::vector<std::string>& needs_engine) {
    // `current` is kept even when it is not among the enabled ids.
    if (!contains(needs_engine, current)) return std::string(current);
    for (const auto& id : enabled)
        if (!contains(needs_engine, id)) return id;
    return std::nullopt;
}

}  // namespace tavik::core
