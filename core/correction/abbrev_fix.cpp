// Initials one key away from a phrase: variants by neighbouring keys, deletions and swaps, asked of
// the probe session within a time budget, and merged into the shown list while settling.
#include <algorithm>
#include <limits>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/correction/fix_state.h"
#include "core/correction/float_order.h"
#include "core/engine/bridge_readers.h"
#include "core/interface/records.h"

namespace tavik::core {
namespace {

// Credit per letter, added both to a variant's score and to the main candidate's, so a variant
// with one letter deleted gives up 3.5 against the full input.
constexpr double kPerLetter = 3.5;

// The letter v is grouped with the vowels here, so it is not offered as a replacement initial.
bool is_consonant(char32_t c) {
    return c >= 'a' && c <= 'z' && std::u32string_view(U"aeiouv").find(c) == std::u32string_view::npos;
}

// A phrase of one non-ASCII character per letter.
bool all_non_ascii(std::string_view text, std::size_t letters) {
    const std::u32string chars = base::decode_lossy(text);
    return chars.size() == letters && std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c > 0x7F; });
}

}  // namespace

// Collects variants one edit away from the initials, probes them in order of promise and returns
// at most two records with different texts, best first. An input letter without a key on the
// layout ends the whole attempt with an empty result.
std::vector<AbbrevRecord> FixState::abbrev_fix(const FixTuning& tuning, std::string_view input) const {
    const assist::Layout keys = layout(false);
    std::vector<assist::Point> points;
    // The loop below reads points[l] for each letter of the input, so the recorded touches serve
    // only when there is exactly one per letter; otherwise the key centres stand in for them.
    if (auto touched = keys.touch_points(typed_keys); touched && touched->size() == input.size()) {
        points = std::move(*touched);
    } else {
        for (char c : input) {
            auto key = std::find_if(keys.keys.begin(), keys.keys.end(),
                                    [&](const assist::KeyRect& k) { return k.label == static_cast<char32_t>(c); });
            if (key == keys.keys.end()) return {};
            points.push_back({key->cx, key->cy});
        }
    }

    const std::int64_t start_ns = clock().monotonic_ns();
    std::vector<std::pair<std::string, double>> variants;
    std::set<std::string, std::less<>> seen;
    // Each text enters once, with the score it was first given. Texts under three letters are
    // dropped, so a three-letter input yields replacements and swaps but no deletions.
    auto add = [&](std::string text, double score) {
        if (text.size() < 3 || !seen.insert(text).second) return;
        variants.emplace_back(std::move(text), score);
    };
    for (std::size_t l = 0; l < input.size(); ++l) {
        const char t = input[l];
        const auto probs = keys.log_probs(points[l].x, points[l].y, tuning.spread_x, tuning.spread_y);
        double w = -std::numeric_limits<double>::infinity();
        for (const auto& [label, lp] : probs)
            if (label == static_cast<char32_t>(t)) {
                w = lp;
                break;
            }
        int taken = 0;
        for (const auto& [label, lp] : probs) {
            if (taken == 3) break;
            if (label == static_cast<char32_t>(t) || !is_consonant(label)) continue;
            std::string v(input);
            v[l] = static_cast<char>(label);
            // The score is the neighbour's log probability relative to the typed key's: -3.2
            // against -0.2 gives -3.0.
            add(std::move(v), lp - w);
            ++taken;
        }
        std::string deleted(input);
        deleted.erase(l, 1);
        add(std::move(deleted), l > 0 && input[l - 1] == t ? tuning.skip_cost / 2 : tuning.skip_cost);
        // Swapping two equal letters would only give the input back.
        if (l + 1 < input.size() && input[l + 1] != t) {
            std::string swapped(input);
            std::swap(swapped[l], swapped[l + 1]);
            add(std::move(swapped), tuning.swap_cost);
        }
    }
    // Deletions first: the budget goes to the variants tried first.
    std::stable_sort(variants.begin(), variants.end(), [&](const auto& a, const auto& b) {
        const bool a_short = a.first.size() < input.size(), b_short = b.first.size() < input.size();
        if (a_short != b_short) return a_short;
        return assist::higher_first(a.second, b.second);
    });

    std::vector<AbbrevRecord> records;
    for (const auto& [variant, score] : variants) {
        // Once the budget is spent, variants already in the cache are still used, which is why the
        // loop continues instead of stopping. The temporary borrow of the cache ends with this
        // condition, before probe runs.
        if (elapsed_us_between(start_ns, clock().monotonic_ns()) > PROBE_BUDGET_US - 1 &&
            !probe_cache.borrow()->contains(variant))
            continue;
        const auto answer = probe(variant);
        if (!answer || !answer->whole || answer->count != 1 || base::scalar_count(answer->text) <= 2 ||
            !all_non_ascii(answer->text, variant.size()))
            continue;
        // For example, an edit score of -3.0, an engine weight of -8.0 and four letters give -3.0
        // - 8.0 + 14.0 = 3.0.
        records.push_back({score + answer->weight + kPerLetter * static_cast<double>(variant.size()), answer->text,
                           answer->comment, variant});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const AbbrevRecord& a, const AbbrevRecord& b) { return assist::higher_first(a.score, b.score); });
    std::vector<AbbrevRecord> kept;
    for (auto& r : records) {
        if (kept.size() == 2) break;
        if (!kept.empty() && r.text == kept.front().text) continue;
        kept.push_back(std::move(r));
    }
    return kept;
}

// Places the records in the shown list and keeps `extras`, which stores list positions, in step
// with it.
void FixState::merge_abbrev(KeyOutcome& outcome, std::string_view input) {
    FixTuning copy = *tuning;
    copy.t9 = false;
    const std::vector<AbbrevRecord> records = abbrev_fix(copy, input);
    const assist::Top main = rime_main_top();
    const double letters = static_cast<double>(input.size());
    // The two scores compare only when the main candidate is one whole phrase with a character per
    // letter. Otherwise negative infinity lets every record pass the threshold below.
    const double main_score = main.whole && main.count == 1 && base::scalar_count(main.text) == input.size()
                                  ? kPerLetter * letters + main.weight
                                  : -std::numeric_limits<double>::infinity();
    std::vector<Candidate>& list = outcome.context.candidates;
    // Judged on the engine's own candidates: the corrections already placed in the list would
    // move the engine's third or eighth across the line.
    auto near = [&](std::size_t n) {
        std::size_t own = 0;
        for (std::size_t i = 0; i < list.size() && own < n; ++i) {
            if (std::any_of(extras.begin(), extras.end(), [&](const assist::Extra& e) { return e.pos == i; })) continue;
            if (all_non_ascii(list[i].text, input.size())) return true;
            ++own;
        }
        return false;
    };
    const bool near3 = near(3), near8 = near(8);
    const double top_score = records.empty() ? -std::numeric_limits<double>::infinity() : records.front().score;
    std::size_t at = 0;
    // The first place is taken only with a lead of at least 4.0, no corrections placed yet and no
    // similar phrase among the engine's first eight. With main at 5.0, a record at 9.0 goes first
    // and one at 8.9 goes to index 2.
    if (top_score < main_score + 4.0 || !extras.empty() || near8) at = near3 && main_score > top_score ? 3 : 2;

    const double threshold = main_score - 3.0;
    for (const auto& r : records) {
        if (r.score < threshold) continue;
        const std::size_t head = std::min<std::size_t>(8, list.size());
        if (std::any_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(head),
                        [&](const Candidate& c) { return c.text == r.text; }))
            continue;
        at = std::min(at, list.size());
        // Corrections at or behind the insertion point move down by one; without this their stored
        // positions would name the wrong candidates, and `near` relies on them too.
        for (auto& e : extras)
            if (e.pos >= at) ++e.pos;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Candidate{r.text, r.comment});
        extras.push_back({{assist::Source::Probe{r.input}}, r.text, r.comment, at});
        ++at;
    }
}

}  // namespace tavik::core
