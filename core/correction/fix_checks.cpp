/*
 * Answers small questions for the correction passes by combining probe results, the engine's main
 * top, word lists and the fix carried in FixState. Little is kept here: the probe counter and the
 * once cell belong to the caller and are updated through references, so their limits hold for as
 * long as the caller passes the same ones. The probe cache and the carried fix are reached through
 * borrows on the state. The checks that may cross the bridge run their local tests first.
 */
#include "core/correction/fix_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/correction/float_order.h"
#include "core/correction/syllable_index.h"
#include "core/correction/syllable_trie.h"
#include "core/engine/bridge.h"

namespace tavik::core {
namespace {

constexpr std::size_t kUncachedProbes = 16;

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string probe_or_input(const FixState& state, std::string_view text) {
    auto top = state.probe(text);
    if (top && top->whole && !top->text.empty()) return top->text;
    return std::string(text);
}

std::optional<double> probe_usable(const FixState& state, std::size_t& counter, std::string_view text) {
    bool cached;
    {
        // The borrow ends with this block, so this function does not hold the cache while
        // state.probe runs below.
        auto cache = state.probe_cache.borrow();
        cached = cache->find(text) != cache->end();
    }
    if (!cached) {
        // An empty result can mean a spent budget as well as an unusable answer. With the counter
        // at 15 an uncached text is still probed and the counter becomes 16; the next uncached
        // text is refused. A probe counts even when its answer is not whole.
        if (counter >= kUncachedProbes) return std::nullopt;
        ++counter;
    }
    auto top = state.probe(text);
    if (top && top->whole) return top->weight;
    return std::nullopt;
}

bool listed_or_main_top(const std::vector<std::string>& kept,
                        const std::optional<std::pair<std::string, std::uint8_t>>& main_top,
                        const std::vector<std::string>& excluded, std::string_view text) {
    // A kept text passes even if it is also in `excluded`, which limits the main top alone.
    if (contains(kept, text)) return true;
    return main_top && main_top->second == 1 && main_top->first == text && !contains(excluded, text);
}

bool listed_or_main_top_checked(const std::vector<std::string>& kept,
                                const std::optional<std::pair<std::string, std::uint8_t>>& main_top,
                                const std::vector<std::string>& excluded, const FixState& state,
                                std::uint8_t& once, std::string_view text) {
    if (!listed_or_main_top(kept, main_top, excluded, text)) return false;
    // The source test applies to kept texts too. The bridge is not asked for a text that already
    // failed or at another shadow level.
    return state.shadow_level != kShadowLevelOn || MAIN_TOP_IS_USER(once);
}

FixWithSum fix_with_sum(std::string_view text, std::string_view comment, std::string_view payload, double a,
                        double b) {
    // Fields are filled in declaration order, with the payload last, although it is the third
    // parameter.
    return {std::string(text), std::string(comment), a + b, std::string(payload)};
}

bool suggestion_order(const std::vector<std::pair<std::string, double>>& items,
                      const std::optional<std::string>& top, const std::vector<std::string>& reference,
                      std::size_t a, std::size_t b) {
    // With top "c" and reference {"b", "c"}, "c" ranks 0, "b" ranks 1 and other texts share the
    // maximum.
    auto rank = [&](const std::string& text) -> std::size_t {
        if (top && *top == text) return 0;
        auto it = std::find(reference.begin(), reference.end(), text);
        if (it != reference.end()) return 1 + static_cast<std::size_t>(it - reference.begin());
        return std::numeric_limits<std::size_t>::max();
    };
    const std::size_t ra = rank(items[a].first), rb = rank(items[b].first);
    if (ra != rb) return ra < rb;
    // Equal ranks and keys give false both ways, as a sort comparator must.
    return assist::total_order_key(items[a].second) > assist::total_order_key(items[b].second);
}

bool MAIN_TOP_IS_USER(std::uint8_t& once) {
    // A cell must start at kOnceUnasked; one started at 0 would read as an answered no.
    if (once == kOnceUnasked) once = rime().main_top_is_user() != 0 ? 1 : 0;
    if (once > 1) {
        std::fprintf(stderr, "fatal: once cell holds %u\n", static_cast<unsigned>(once));
        std::abort();
    }
    return once == 1;
}

bool omission_matches(std::string_view typed, std::string_view reading) {
    auto pieces = assist::split_syllables(reading);
    if (!pieces || pieces->empty()) return false;
    const std::size_t s = pieces->back().start;
    std::size_t i = 0;
    while (i < reading.size() && i < typed.size() && reading[i] == typed[i]) ++i;
    // For reading "nihao", split as ni and hao, s is 2. Typed "nhao" leaves the reading at i = 1
    // and ends with "hao", so it matches; "nihao" itself gives i = 5 and fails.
    const std::string_view last = reading.substr(s);
    return i < s && typed.size() >= last.size() && typed.ends_with(last);
}

bool raw_english_lead(std::string_view text, const std::set<std::string, std::less<>>& english_words) {
    if (text.size() < 2) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    if (english_words.empty() || english_words.find(text) == english_words.end()) return false;
    return !assist::letter_trie().covers(text);
}

std::optional<std::pair<std::string, std::uint8_t>> FixState::restoration_suffix(std::string_view input) const {
    auto held = carried.borrow();
    if (!*held) return std::nullopt;
    const CarriedFix& c = **held;
    // The carried input must be a strict prefix. Carried "nhao" read as "nihao" turns input
    // "nhaom" into "nihaom"; an unchanged input gives nothing.
    if (c.input.size() >= input.size() || !input.starts_with(c.input)) return std::nullopt;
    return std::pair{c.reading + std::string(input.substr(c.input.size())), static_cast<std::uint8_t>(c.from_lattice)};
}

bool FixState::carried_matches(std::string_view input, bool check, std::string_view candidate, double a, double b,
                               double c) const {
    if (!check) return false;
    auto held = carried.borrow();
    if (!*held) return false;
    const CarriedFix& fix = **held;
    if (input.size() <= fix.input.size() || !input.starts_with(fix.input)) return false;
    // Extends the reading as restoration_suffix does; `c` equal to the sum fails.
    return fix.reading + std::string(input.substr(fix.input.size())) == candidate && c > a + b;
}

}  // namespace tavik::core
