/*
 * Decodes typed keys into at most one fix and a short list of suggestions. run_decoder collects
 * alternative inputs from the touch decoder, then from restore_pass, then from lattice_collect,
 * all appended to one candidate list whose first part must stay the touch decoder's. It probes the
 * candidates for their conversions, ranks these and weighs the best against the engine's main
 * candidate. The lattice session and the carried fix live in FixState and survive from key to key,
 * so lattice_update has to align the session with the current touches before lattice_collect reads
 * it.
 */
#include "core/correction/decoding_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/correction/fix_checks.h"
#include "core/correction/float_order.h"
#include "core/correction/lattice.h"
#include "core/correction/omission.h"
#include "core/correction/shadow_model.h"
#include "core/engine/bridge_readers.h"
#include "core/interface/records.h"

namespace tavik::core {
namespace {

// With a carried fix, the typed input's own restorations are cut to this number, which leaves room
// under kRestorations for those built on the carried reading.
constexpr std::size_t kCarriedRestorations = 24;
constexpr std::size_t kRestorations = 48;
// Restorations at the first three list positions keep their order; only the later ones are sorted
// by probe score.
constexpr std::size_t kKeptInOrder = 3;
// Used when the typed side of a restoration has no usable probe. Being so low, it favours the
// restored side: a restored weight of -8 then scores -8 + 25 = 17.
constexpr double kNoTypedWeight = -25.0;
constexpr double kObservationSpread = 0.4;
constexpr double kObservationMargin = 7.0;
constexpr std::size_t kContextTexts = 8;
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

using assist::total_order_key;
using assist::unsigned_order_key;

constexpr std::string_view kDigitLetters[] = {"abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};

// Gives an empty view for anything but '2' to '9'. lattice_collect relies on that to tell a digit
// key from a letter key.
std::string_view digit_letters(char digit) {
    return digit >= '2' && digit <= '9' ? kDigitLetters[digit - '2'] : std::string_view();
}

// Returns the character zero, not '0', for a letter outside the table; 's' is found in "pqrs" at
// index 5 and gives '7'.
char letter_digit(char letter) {
    for (std::size_t i = 0; i < 8; ++i)
        if (kDigitLetters[i].find(letter) != std::string_view::npos) return static_cast<char>('2' + i);
    return 0;
}

// Counts characters by skipping UTF-8 continuation bytes (binary 10xxxxxx), so a three-byte
// character counts once.
std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Unsigned subtraction would wrap to a huge time if `now` were behind `start`, so that case reads
// as zero.
std::uint64_t elapsed_since(std::uint64_t now, std::uint64_t start) { return now > start ? now - start : 0; }

// A word the collection completes from a half-typed syllable, with its total (the best state
// before it, the edge, its reading and its unigram).
struct Partial {
    float total;
    lattice::WordEdge edge;
};

// A path the collection may read a sentence from: a state of the last column (no edge) or a
// partial after a state of its start column.
struct Final {
    float score;
    // Points into the partials buffer, so that buffer must not be pruned or grown once finals
    // exist.
    const lattice::WordEdge* edge;
    std::optional<std::pair<std::size_t, std::size_t>> back;  // without edge
    std::size_t state;                                        // with edge: in its start column
    std::uint32_t word;
    std::uint32_t index;  // in the order the paths are listed: states, then partials by state
};

// A partial's path waiting to be scored, with the bound of its score.
struct Pending {
    float bound;
    std::uint32_t partial;
    std::uint32_t state;
};

// The collection's buffers, kept from key to key; their contents mean nothing between calls.
struct CollectBuffers {
    std::vector<Partial> partials, pruned;
    std::vector<std::uint64_t> order;
    std::vector<std::pair<std::uint64_t, std::size_t>> completions;  // (syllable and score descending, token)
    std::vector<lattice::Open> opens;
    std::vector<Final> ready;
    std::vector<Pending> pending;
    std::vector<float> end_scores;
    std::vector<float> shares;  // per partial: the unigram's share of a language score, at most
    std::vector<std::uint32_t> first_index;
    std::vector<char> chained;
    std::vector<signed char> column_ordered;
};

// Marks a run that ran out of time; the third in a row switches the session off.
void count_overrun(lattice::Session& s) {
    // lattice_update and lattice_collect can both report the same run. The flag makes it count
    // once, and lattice_update clears it when the next run begins.
    if (s.over_budget) return;
    s.over_budget = 1;
    ++s.overruns;
    if (s.overruns >= s.config.overrun_limit && !s.disabled) s.disabled = 1;
}

}  // namespace

const ShadowDecoder* FixState::shadow() const { return shadow_source ? shadow_source : shadow_decoder(); }

// Optimal string alignment distance: d[i][j] is the cheapest way to turn the first i letters of
// `a` into the first j of `b` by insertions, deletions, replacements and swaps of neighbours. "ab"
// to "ba" costs 1, not 2.
std::size_t osa_distance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The swap looks two letters back in both strings, hence the tests on i and j before
            // a[i - 2] and b[j - 2] are read.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// ---- restorations -------------------------------------------------------------------------------

std::vector<std::string> restore_pass(const FixState& state, const FixTuning& tuning, std::string_view typed,
                                      double literal_score, std::vector<FixCandidate>& candidates,
                                      const assist::SyllableTrie& trie) {
    // Proposes inputs with omitted letters put back, ranks them by how much better the restored
    // text probes than the typed one, and appends the new ones to `candidates`. The returned list
    // also names restorations that were candidates already, because run_decoder gives all of them
    // priority when probing.
    std::vector<std::string> restored;
    if (tuning.restore_window == 0) return restored;

    std::optional<std::pair<std::string, double>> carried;
    {
        auto held = state.carried.borrow();
        // An earlier fix carries over when its input is a strict prefix of the present one; the
        // letters typed since are appended to its reading. With "zhog" read as "zhong", typing
        // "zhogg" carries "zhongg".
        if (const auto& c = *held; c && c->input.size() < typed.size() && typed.starts_with(c->input))
            carried.emplace(c->reading + std::string(typed.substr(c->input.size())), c->score);
    }

    struct Based {
        assist::Restore restore;
        double base;
    };
    std::vector<Based> list;
    for (auto& r : assist::omission::candidates(typed, tuning.restore_window)) list.push_back({std::move(r), tuning.insert_cost});
    std::vector<std::pair<std::string, double>> pairs;
    if (carried) {
        // The carried reading goes in first and without a probe here, so the cut to
        // max_restorations reaches it last.
        pairs.push_back(*carried);
        if (list.size() > kCarriedRestorations) list.resize(kCarriedRestorations);
        for (auto& r : assist::omission::candidates(carried->first, tuning.restore_window)) {
            if (list.size() >= kRestorations) break;
            // A restoration on top of the carried one pays for both: the carried score plus
            // another insert_cost.
            list.push_back({std::move(r), carried->second + tuning.insert_cost});
        }
    }
    if (list.size() > kRestorations) list.resize(kRestorations);

    struct Ranked {
        std::size_t position;
        double score;
        std::string input;
        double base;
    };
    std::vector<Ranked> ranked;
    std::size_t probes = 0;
    for (std::size_t p = 0; p < list.size(); ++p) {
        const auto& r = list[p].restore;
        auto fixed = probe_usable(state, probes, r.fixed);
        if (!fixed) continue;
        double typed_weight = kNoTypedWeight;
        if (!r.typed.empty())
            if (auto w = probe_usable(state, probes, r.typed)) typed_weight = *w;
        // The list position is stored because entries without a usable probe are skipped, so an
        // index into `ranked` no longer tells the original place.
        ranked.push_back({p, *fixed - typed_weight, r.input, list[p].base});
    }
    // partition_point needs ascending positions, which the loop above provides. If positions 0, 2,
    // 5 and 7 survive, 0 and 2 stay in place and only 5 and 7 are sorted by score.
    auto later = std::partition_point(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.position < kKeptInOrder; });
    std::stable_sort(later, ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return total_order_key(a.score) > total_order_key(b.score); });
    for (auto& r : ranked) pairs.emplace_back(std::move(r.input), r.base);

    std::vector<std::pair<std::string, double>> kept;
    for (auto& p : pairs) {
        if (p.first == typed) continue;
        // The first of equal texts wins, so the order of `pairs` decides which base score a
        // repeated restoration keeps.
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == p.first; })) continue;
        kept.push_back(std::move(p));
    }
    if (kept.size() > tuning.max_restorations) kept.resize(tuning.max_restorations);
    for (auto& [text, value] : kept) {
        restored.push_back(text);
        // A text that is already a candidate keeps the score it has; only its membership in
        // `restored` is new.
        if (std::any_of(candidates.begin(), candidates.end(), [&](const FixCandidate& c) { return c.text == text; })) continue;
        // Adding the literal score puts the restoration on the same scale as the other candidates.
        // run_decoder subtracts it again to get the gain.
        candidates.push_back({text, value + literal_score, trie.covers(text), 1});
    }
    return restored;
}

// ---- the lattice ----------------------------------------------------------------------------------

bool lattice_update(FixState& state, const FixTuning& tuning, std::string_view typed,
                    const std::vector<assist::Point>& points, const assist::Layout& layout) {
    // Brings the session in line with the touches and searches the columns still to be built. The
    // result says whether the lattice applies to this input, not whether the search finished:
    // after an overrun it is still true, and lattice_collect tries the remaining columns.
    if (state.shadow_level == kShadowLevelOff || state.fuzzy_schema || !tuning.lattice_allowed) return false;
    for (char c : typed)
        if (tuning.t9 ? (c < '2' || c > '9') : (c < 'a' || c > 'z')) return false;
    const ShadowDecoder* decoder = state.shadow();
    if (!decoder) {
        state.awaiting_model = true;
        return false;
    }
    state.awaiting_model = false;

    auto cell = state.lattice_session.borrow_mut();
    auto& session = *cell;
    // A session holds results for one decoder and one key geometry, so a change of either starts a
    // new one and drops all columns.
    if (!session || session->decoder != decoder || !assist::same_keys(session->keys, layout.keys))
        session = std::make_shared<lattice::Session>(*decoder, layout.keys, state.clock());
    lattice::Session& s = *session;
    s.clock = &state.clock();
    s.config.cpu_budget = state.settling ? kSettlingLatticeUs : kLatticeCpuUs;
    s.config.wall_budget = state.settling ? kSettlingLatticeUs : kLatticeWallUs;

    // Finds the touches shared with the last call, so only what follows them is searched again.
    // With A B C D stored and A B X given, k is 2: C and D are removed and X is added.
    std::size_t k = 0;
    while (k < s.touches.size() && k < points.size() && s.touches[k] == points[k]) ++k;
    while (s.touches.size() > k) {
        s.touches.pop_back();
        if (!s.observations.empty()) {
            s.observations.pop_back();
            // There is one column more than there are observations, the extra one standing before
            // the first touch. Removing an observation must therefore also remove the column that
            // ends at it.
            s.columns.resize(s.observations.size() + 1);
            // Taking back a touch also gives a session switched off by overruns a new chance, with
            // its count cleared.
            s.disabled = 0;
            s.dirty = 1;
            s.overruns = 0;
        }
    }
    for (std::size_t i = k; i < points.size(); ++i) {
        const auto probs = layout.log_probs(points[i].x, points[i].y, kObservationSpread, kObservationSpread);
        lattice::Observation o;
        if (!probs.empty()) {
            // Keeps the keys within the margin of the first listed one: with that at -0.5, a key
            // at -7.4 stays and one at -7.6 goes. Written as a negated comparison, the test below
            // also rejects NaN.
            const double floor = probs.front().second - kObservationMargin;
            for (const auto& [label, lp] : probs) {
                if (!(lp >= floor) || label > 0x7f) continue;
                const char c = static_cast<char>(label);
                if (tuning.t9) {
                    // On the digit layout every letter of a key gets the key's full log
                    // probability, so the touch itself does not prefer one of them; '7' at -0.1
                    // gives p, q, r and s at -0.1 each.
                    for (char letter : digit_letters(c)) o.alternatives.emplace_back(letter, static_cast<float>(lp));
                } else if (c >= 'a' && c <= 'z') {
                    o.alternatives.emplace_back(c, static_cast<float>(lp));
                }
            }
        }
        // Stored even when no alternative was kept, because observations and touches must stay
        // equal in length.
        s.observations.push_back(std::move(o));
        s.touches.push_back(points[i]);
        s.dirty = 1;
    }

    // Unchanged touches leave the columns and the saved timings as they are. Only a change starts
    // a new timed run.
    if (s.dirty) {
        s.dirty = 0;
        // This must read over_budget before it is cleared: a previous run that stayed in time
        // breaks the row of overruns.
        if (!s.over_budget) s.overruns = 0;
        s.over_budget = 0;
        s.cpu_start = s.cpu_now();
        s.started = s.clock->monotonic_us();
        if (!s.disabled)
            while (s.columns.size() <= s.observations.size())
                if (!s.search()) {
                    // The columns finished so far are kept, so a later search goes on from there
                    // instead of starting over.
                    count_overrun(s);
                    break;
                }
        if (s.started) {
            // The time used is saved so that lattice_collect can charge it to the same budget. The
            // wall time is held at zero or above in case the clock steps back.
            s.last_cpu = elapsed_since(s.cpu_now(), s.cpu_start);
            s.last_wall = std::max<std::int64_t>(s.clock->monotonic_us() - *s.started, 0);
            s.started.reset();
        }
    }
    return true;
}

std::vector<std::string> lattice_collect(FixState& state, const FixTuning& tuning, std::string_view typed,
                                         const std::vector<assist::Point>& points, double literal_score,
                                         std::vector<FixCandidate>& candidates, std::size_t touch_count) {
    // Reads the best sentences out of the last column and turns their letters into candidates.
    // Only texts that were not candidates before are returned, and run_decoder applies its
    // distance penalty to just those.
    std::vector<lattice::Sentence> sentences;
    float typed_evidence = 0.0f;
    {
        auto cell = state.lattice_session.borrow_mut();
        // Columns built for other touches would give sentences for another input, so a session out
        // of step yields nothing.
        if (!*cell || (*cell)->touches != points) return {};
        lattice::Session& s = **cell;
        const lattice::SearchConfig& c = s.config;

        for (std::size_t i = 0; i < typed.size() && i < s.observations.size(); ++i) {
            const auto& alts = s.observations[i].alternatives;
            if (alts.empty()) continue;
            const char ch = typed[i];
            const std::string_view digit = digit_letters(ch);
            auto it = std::find_if(alts.begin(), alts.end(), [&](const auto& a) {
                return digit.empty() ? a.first == static_cast<std::uint8_t>(ch) : digit.find(static_cast<char>(a.first)) != std::string_view::npos;
            });
            // Sums the weighted log probability of the keys as typed, the baseline for each
            // sentence's evidence. A typed key that fell outside the observation margin takes the
            // value of the last alternative kept.
            typed_evidence += (it == alts.end() ? alts.back() : *it).second * c.key_weight;
        }

        if (!s.observations.empty() && !s.disabled) {
            // The collection spends what is left of the update's budget.
            const std::uint64_t cpu = s.cpu_now();
            const std::int64_t now = s.clock->monotonic_us();
            if (s.last_wall) {
                // Moves the start back by the time already used: if the update took 3000 us and
                // the clock reads 10000, the run counts as started at 7000. Clearing last_wall
                // afterwards means a second collection on the same touches is not charged for it
                // again.
                s.cpu_start = cpu > s.last_cpu ? cpu - s.last_cpu : 0;
                s.started = now - *s.last_wall;
                s.last_wall.reset();
            } else if (!s.started) {
                s.cpu_start = cpu;
                s.started = now;
            }

            bool failed = false;
            while (s.columns.size() != s.observations.size() + 1)
                if (!s.search()) {
                    failed = true;
                    break;
                }

            const auto& model = s.decoder->model;
            const auto entry_words = model.entry_word();
            const auto entry_costs = model.entry_reading();
            const auto unigram = model.unigram();
            const std::size_t last_index = s.columns.size() - 1;
            thread_local CollectBuffers buffers;
            auto& partials = buffers.partials;
            auto& order = buffers.order;
            auto& pruned = buffers.pruned;
            partials.clear();
            // Once a prune has kept `limit`, a partial whose total is not above the last kept can
            // never be kept: every later prune keeps the best of a larger set, and of equal totals
            // the earlier. `floor` is that last kept total's key.
            const std::size_t limit = c.partial_edge_limit;
            // Set once a prune has filled the limit. Until then even a very low total may still
            // find a place.
            bool floored = false;
            std::int32_t floor = 0;
            // Highest total first, equal totals in their order; at most `keep`. Ordered as packed
            // keys: the total descending above, the index below.
            auto prune = [&](std::size_t keep) {
                order.clear();
                for (std::uint32_t i = 0; i < partials.size(); ++i) {
                    const auto key = unsigned_order_key(partials[i].total);
                    // The complemented total in the high half makes plain ascending order mean
                    // highest total first. The index in the low half keeps all keys distinct and
                    // lets the earlier of equal totals win.
                    order.push_back((static_cast<std::uint64_t>(~key) << 32) | i);
                }
                const std::size_t kept = std::min(keep, order.size());
                assist::sort_first(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), std::less<>());
                pruned.clear();
                for (std::size_t i = 0; i < kept; ++i) pruned.push_back(partials[static_cast<std::uint32_t>(order[i])]);
                partials.swap(pruned);
                // With fewer than `limit` kept there is still room for lower totals, so no floor
                // may be set.
                if (kept == limit && kept > 0) {
                    floored = true;
                    floor = total_order_key(partials.back().total);
                }
            };
            // Totals never exceed their base: reading and unigram costs are not negative.
            auto out_of_reach = [&](float total) { return floored && !std::isnan(total) && total_order_key(total) <= floor; };
            float running = kNegInf;
            if (!failed) {
                const lattice::Column& last = s.columns[last_index];
                for (const auto& [start, tokens] : last.groups) {
                    // Tested once per start column. Running out here discards the whole
                    // collection, since the remaining groups might hold better partials.
                    if (s.out_of_time()) {
                        failed = true;
                        break;
                    }
                    // Skips a start column that no path has reached; the negated form skips one
                    // whose best score is NaN as well.
                    if (!(s.columns[start].best > kNegInf)) continue;
                    // Each syllable once, from its best token (the first of equal scores). Sorted
                    // as packed keys: (the syllable, the score descending), the token.
                    auto& completions = buffers.completions;
                    completions.clear();
                    const std::size_t completing = std::min<std::uint64_t>(tokens.size(), c.completion_tokens);
                    for (std::size_t i = 0; i < completing; ++i) {
                        const auto& tok = tokens[i];
                        const auto& term = s.decoder->terminals[tok.node];
                        const auto score = unsigned_order_key(tok.score - c.completion_penalty);
                        for (std::uint16_t y : s.decoder->prefix_syllables[tok.node]) {
                            // A syllable that ends exactly at the token's node is already typed in
                            // full, so it is no completion.
                            if (term.first && term.second == y) continue;
                            completions.emplace_back((static_cast<std::uint64_t>(y) << 32) | ~score, i);
                        }
                    }
                    std::sort(completions.begin(), completions.end());
                    // The high half is the syllable, so unique keeps its first entry, the one with
                    // the best score. If syllable 7 comes from token 0 at -2.0 and token 3 at
                    // -1.5, token 3 sorts first and stays.
                    completions.erase(std::unique(completions.begin(), completions.end(),
                                                  [](const auto& a, const auto& b) { return a.first >> 32 == b.first >> 32; }),
                                      completions.end());
                    auto& opens = buffers.opens;
                    opens.clear();
                    // The first open is empty and spans all entries, standing for a word whose
                    // first syllable is the half-typed one. The opens after it are carried from
                    // the start column, with some syllables already read.
                    opens.push_back({{}, start, 0, static_cast<std::uint32_t>(model.entry_count()), 0, 0.0f, 0});
                    const auto& carried_opens = s.columns[start].opens;
                    for (std::size_t i = 0; i < carried_opens.size() && i < c.completion_opens; ++i) opens.push_back(carried_opens[i]);
                    const auto& reach = s.reaches(start);
                    for (const auto& [key, token] : completions) {
                        const lattice::Token& tok = tokens[token];
                        const auto syllable = static_cast<std::uint16_t>(key >> 32);
                        const float completed = tok.score - c.completion_penalty;
                        for (std::size_t k = 0; k < opens.size(); ++k) {
                            const lattice::Open& o = opens[k];
                            // The second limit protects the write to e.syllables[o.count] below,
                            // whose index must stay under the array's capacity.
                            if (o.count >= c.word_syllable_limit || o.count >= lattice::kWordSyllables) continue;
                            const float ext = o.score + completed;
                            // `base` is the best total any entry of this range could have, because
                            // only costs are subtracted from it. If it is already out of reach,
                            // the range need not be looked up at all.
                            const float base = s.columns[o.start].best_state() + ext;
                            // Skipping a reach's partials leaves `running` lower only by totals
                            // that are out of reach, and any total under their beam is as well.
                            if (out_of_reach(base)) continue;
                            // Open k belongs to reach[k - 1], as opens[0] was put in front of the
                            // carried ones; a change to the order of `opens` must keep this
                            // offset.
                            const auto [lb, ub] = k == 0 ? s.narrow(o.lo, o.hi, o.depth, syllable)
                                                         : s.narrow_reach(o, reach[k - 1], syllable);
                            if (lb >= ub) continue;
                            const auto depth = static_cast<std::uint8_t>(o.depth + 1);
                            // Limits the range to readings that end with this syllable, then to
                            // entries_per_reading. With lb at 100, exact_end at 130 and a limit of
                            // 16, ids 100 to 115 are read. The 64-bit sum avoids overflow.
                            const std::uint32_t exact_end = s.first_longer(lb, ub, depth);
                            const auto end = static_cast<std::uint32_t>(
                                std::min<std::uint64_t>(exact_end, static_cast<std::uint64_t>(lb) + c.entries_per_reading));
                            for (std::uint32_t id = lb; id < end; ++id) {
                                const std::uint32_t word = entry_words[id];
                                const float reading_cost = static_cast<float>(entry_costs[id]) / 1000.0f;
                                // For example, a base of -2.0, a reading cost of 300 and a unigram
                                // cost of 4500 give -2.0 - 0.3 - 4.5 = -6.8.
                                const float total = base - reading_cost - static_cast<float>(unigram[word]) / 1000.0f;
                                // The beam follows the best total seen so far, so an entry is
                                // judged only against those before it. The first one passes, since
                                // `running` starts at negative infinity.
                                if (total < running - c.column_beam) continue;
                                if (total > running) running = total;  // fmax: `running` only meets comparisons, where ±0 agree
                                if (out_of_reach(total)) continue;
                                // The edge leaves the unigram out although `total` includes it:
                                // score_path later adds a language score that depends on the word
                                // before.
                                lattice::WordEdge e{o.syllables, o.start, word, ext + (-reading_cost), ext, tok.node,
                                                    static_cast<std::uint8_t>(o.count + 1)};
                                e.syllables[o.count] = syllable;
                                partials.push_back({total, e});
                                // Pruning only at four times the limit bounds the buffer without
                                // sorting on each insertion.
                                if (partials.size() >= 4 * limit) prune(limit);
                            }
                        }
                    }
                }
            }
            if (!failed) {
                // The last call that may move partials: from here on, finals hold pointers to
                // their edges.
                prune(limit);
                const bool end_term = c.sentence_end_weight != 0.0f && model.has_sentence_end();
                const shadow::Bigrams bigrams = model.bigrams();  // fetched once: Model::bigram fetches per call
                // The finals best first, equal scores in listed order.
                auto after = [](const Final& a, const Final& b) {
                    // The standard heaps put the greatest element on top, so "less" means a lower
                    // score or, at equal scores, a later index.
                    const auto ka = total_order_key(a.score), kb = total_order_key(b.score);
                    return ka != kb ? ka < kb : a.index > b.index;
                };
                auto& ready = buffers.ready;  // scored: a heap by `after`
                ready.clear();
                std::uint32_t listed = 0;
                for (const auto& st : s.columns[last_index].states) {
                    // Word id 1 serves as the sentence end here, so the added term is the weighted
                    // score of the sentence ending after the state's word.
                    const float score = end_term ? st.score + c.sentence_end_weight * bigrams.score(st.word, 1) : st.score;
                    ready.push_back({score, nullptr, st.back, 0, st.word, listed++});
                }
                // A partial's path scores at most state + the unigram's share + edge (+ the sentence
                // end): the bigram's share of a language score is never above 0 when both weights lie
                // in [0, 1], so the unigram's share (the larger of its two weights) bounds it, rounding
                // included. Paths are scored only once their bound could still reach the next final
                // taken. Along a start column whose states are finite and best first, a partial's
                // bounds never rise: only its next path waits.
                auto& pending = buffers.pending;  // a heap by bound
                pending.clear();
                auto& end_scores = buffers.end_scores;
                end_scores.assign(partials.size(), 0.0f);
                auto& shares = buffers.shares;
                shares.resize(partials.size());
                auto& first_index = buffers.first_index;
                first_index.assign(partials.size(), 0);
                auto& chained = buffers.chained;
                chained.assign(partials.size(), 0);
                auto& column_ordered = buffers.column_ordered;
                column_ordered.assign(s.columns.size(), -1);
                const bool bounded = s.language_bounded();
                auto ordered = [&](std::size_t column) {
                    auto& known = column_ordered[column];
                    // -1 means not examined yet; the answer is worked out once per column and
                    // shared by all partials that start there.
                    if (known < 0) {
                        const auto& states = s.columns[column].states;
                        bool ok = true;
                        for (std::size_t j = 0; ok && j < states.size(); ++j)
                            ok = std::isfinite(states[j].score) &&
                                 (j == 0 || total_order_key(states[j].score) <= total_order_key(states[j - 1].score));
                        known = ok ? 1 : 0;
                    }
                    return known == 1;
                };
                auto score_path = [&](std::uint32_t p, std::uint32_t j) {
                    const lattice::WordEdge& e = partials[p].edge;
                    const auto& from = s.columns[e.start].states;
                    // The exact score of a path: the state before the word, the language score of
                    // the word after it, and the edge. bound_of has the same shape, with the
                    // unigram's share in place of the language score.
                    float score = from[j].score + s.language_score(bigrams, from[j].word, e.word) + e.score;
                    if (end_term) score += end_scores[p];
                    return Final{score, &e, std::nullopt, j, e.word, first_index[p] + j};
                };
                auto bound_of = [&](std::uint32_t p, std::uint32_t j) {
                    const lattice::WordEdge& e = partials[p].edge;
                    float bound = s.columns[e.start].states[j].score + shares[p] + e.score;
                    if (end_term) bound += end_scores[p];
                    return bound;
                };
                for (std::uint32_t p = 0; p < partials.size(); ++p) {
                    const lattice::WordEdge& e = partials[p].edge;
                    if (end_term) end_scores[p] = c.sentence_end_weight * bigrams.score(e.word, 1);
                    const float unigram = shadow::cost_score(bigrams.unigram[e.word]);
                    // The unigram score is not positive, so the larger product is the one nearer
                    // zero. At -6.0 with weights 0.5 and 0.8 the products are -3.0 and -1.2, and
                    // -1.2 is the bound.
                    shares[p] = std::fmax((1.0f - c.start_bigram_weight) * unigram, (1.0f - c.bigram_weight) * unigram);
                    const auto& from = s.columns[e.start].states;
                    first_index[p] = listed;
                    // Reserves one index for each state of the start column, even for paths that
                    // are never scored, so ties break as if all paths had been listed.
                    listed += static_cast<std::uint32_t>(from.size());
                    if (from.empty()) continue;
                    if (bounded && std::isfinite(e.score) && (!end_term || std::isfinite(end_scores[p])) && ordered(e.start)) {
                        chained[p] = 1;
                        // Only the path from the best state waits. The path from the next state is
                        // added when this one is taken, which keeps the heap to one entry per
                        // chained partial.
                        pending.push_back({bound_of(p, 0), p, 0});
                        continue;
                    }
                    for (std::uint32_t j = 0; j < from.size(); ++j) {
                        const float bound = bound_of(p, j);
                        // Without a valid bound a path cannot wait its turn, so it is scored at
                        // once.
                        if (bounded && !std::isnan(bound))
                            pending.push_back({bound, p, j});
                        else
                            ready.push_back(score_path(p, j));
                    }
                }
                auto lower_bound_first = [](const Pending& a, const Pending& b) {
                    return total_order_key(a.bound) < total_order_key(b.bound);
                };
                std::make_heap(ready.begin(), ready.end(), after);
                std::make_heap(pending.begin(), pending.end(), lower_bound_first);
                while (sentences.size() < tuning.max_sentences) {
                    while (!pending.empty() &&
                           (ready.empty() || total_order_key(pending.front().bound) >= total_order_key(ready.front().score))) {
                        std::pop_heap(pending.begin(), pending.end(), lower_bound_first);
                        const Pending next = pending.back();
                        pending.pop_back();
                        ready.push_back(score_path(next.partial, next.state));
                        std::push_heap(ready.begin(), ready.end(), after);
                        const std::uint32_t following = next.state + 1;
                        if (chained[next.partial] && following < s.columns[partials[next.partial].edge.start].states.size()) {
                            // The new bound is not above the one just removed, because the start
                            // column's states are ordered best first.
                            pending.push_back({bound_of(next.partial, following), next.partial, following});
                            std::push_heap(pending.begin(), pending.end(), lower_bound_first);
                        }
                    }
                    if (ready.empty()) break;
                    std::pop_heap(ready.begin(), ready.end(), after);
                    const Final f = ready.back();
                    ready.pop_back();
                    lattice::Sentence sentence;
                    if (!f.edge) {
                        sentence = s.path_sentence(last_index, lattice::State{f.back, f.score, f.word});
                    } else {
                        const lattice::WordEdge& e = *f.edge;
                        // A partial's path ends in its start column, so the sentence is read up to
                        // there and the completed word is appended.
                        sentence = s.path_sentence(e.start, s.columns[e.start].states[f.state]);
                        s.append_edge(sentence, e);
                    }
                    sentence.score = f.score;
                    // Finals come out best first, so a repeated text is dropped in favour of the
                    // better path already kept.
                    if (std::any_of(sentences.begin(), sentences.end(), [&](const auto& x) { return x.text == sentence.text; }))
                        continue;
                    sentences.push_back(std::move(sentence));
                }
            }

            const bool timed = s.started.has_value();
            bool over = false;
            if (timed) {
                // A budget of zero means no limit. This checks the whole run, the update's share
                // included, so a result that is complete but late is dropped below as well.
                over = (c.cpu_budget != 0 && elapsed_since(s.cpu_now(), s.cpu_start) > c.cpu_budget) ||
                       (c.wall_budget != 0 && s.clock->monotonic_us() - *s.started > static_cast<std::int64_t>(c.wall_budget));
            }
            s.started.reset();
            if (failed || over) {
                sentences.clear();
                count_overrun(s);
            } else {
                // A collection that ends in time breaks the row of overruns.
                s.overruns = 0;
            }
        }
    }

    const auto& trie = tuning.t9 ? assist::digit_trie() : assist::letter_trie();
    std::vector<std::string> appended;
    for (const auto& sentence : sentences) {
        std::string key = sentence.letters;
        // On the digit layout the sentence's letters are turned back into keys so they compare
        // with the typed digits: "ni" becomes "64". A sentence holding any other character is
        // skipped.
        if (tuning.t9) {
            bool letters_only = true;
            for (char& ch : key) {
                const char d = ch >= 'a' && ch <= 'z' ? letter_digit(ch) : 0;
                if (!d) letters_only = false;
                ch = d;
            }
            if (!letters_only) continue;
        }
        // How much better the sentence explains the touches than the typed keys do, on the literal
        // scale. Evidence of -4.0 against -2.5 with a literal score of -3.0 gives -4.5.
        const double score = static_cast<double>(sentence.evidence) - static_cast<double>(typed_evidence) + literal_score;
        if (key == typed) continue;
        auto it = std::find_if(candidates.begin(), candidates.end(), [&](const FixCandidate& x) { return x.text == key; });
        if (it != candidates.end()) {
            // The touch decoder's own candidates, the first touch_count, keep their scores. A
            // later one, such as a restoration, takes the higher of the two.
            if (static_cast<std::size_t>(it - candidates.begin()) >= touch_count) it->score = std::fmax(it->score, score);
            continue;
        }
        candidates.push_back({key, score, trie.covers(key), 1});
        appended.push_back(std::move(key));
    }
    return appended;
}

// ---- the run ----------------------------------------------------------------------------------------

std::pair<std::optional<FixRecord>, std::vector<FixRecord>> FixState::run_decoder(
    const FixTuning& tuning, std::string_view typed, const std::vector<Candidate>& context, double fix_weight,
    bool fix_suggested) {
    const auto& trie = tuning.t9 ? assist::digit_trie() : assist::letter_trie();
    if (typed.empty() || typed.size() > tuning.max_input_len) return {};
    // A character the trie has no index for ends the run before any state is touched.
    for (char c : typed)
        if (!trie.index_of(c)) return {};
    const std::int64_t run_start = clock().monotonic_us();

    const assist::Top main = rime_main_top();
    const bool typed_complete = trie.covers(typed);
    const assist::Layout layout = this->layout(tuning.t9);
    const auto points = layout.touch_points(typed_keys);
    const bool usable = points && points->size() == typed.size();
    // Runs before the early return below so that the lattice session follows the keys even when
    // this run gives no result.
    const bool lattice_used = usable && lattice_update(*this, tuning, typed, *points, layout);
    // Nothing is offered when the main candidate already converts the whole input with enough
    // weight, or when the touches do not match the typed keys one to one.
    if (main.count != 1 || (main.whole && main.weight >= tuning.main_weight_ceiling) || !usable) return {};

    TouchPass pass;
    {
        auto cache = decode_cache.borrow_mut();
        pass = decode_touches(*cache, typed, trie, layout, *points, tuning.decode_params(lattice_used));
    }
    std::vector<FixCandidate> candidates = std::move(pass.candidates);
    const std::vector<std::string>& touch_texts = pass.texts;
    const double literal = pass.literal_score;
    // Must be taken before restore_pass appends, as lattice_collect uses it to recognise the touch
    // decoder's candidates.
    const std::size_t touch_count = candidates.size();
    const std::vector<std::string> restored = restore_pass(*this, tuning, typed, literal, candidates, trie);
    const std::vector<std::string> lattice_texts =
        lattice_used ? lattice_collect(*this, tuning, typed, *points, literal, candidates, touch_count)
                     : std::vector<std::string>();

    // Ranking: every distinct conversion once, with its best final score.
    const auto suffix = restoration_suffix(typed);
    const std::optional<std::string> suffix_text = suffix ? std::optional(suffix->first) : std::nullopt;
    std::vector<std::pair<std::string, double>> items;
    for (const auto& c : candidates) items.emplace_back(c.text, c.score);
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and leaves `candidates` in place. This order decides which candidates are
    // probed while there is still time.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return suggestion_order(items, suffix_text, restored, a, b); });

    struct Ranked {
        std::string text, comment, key;
        double final_score;
        double gain;
    };
    std::vector<Ranked> records;
    const std::size_t main_chars = char_count(main.text);
    for (std::size_t index : order) {
        const FixCandidate& c = candidates[index];
        if (c.text == typed) continue;
        // Restorations and, while a restore window is set, inputs longer than the typed one are
        // probed however late it is, as is everything while settling. Other candidates get a new
        // probe only within kProbeCutUs of the start.
        const bool preferred = (suffix_text && c.text == *suffix_text) || contains(restored, c.text) ||
                               (tuning.restore_window != 0 && c.text.size() > typed.size()) || settling ||
                               clock().monotonic_us() - run_start < kProbeCutUs;
        if (!preferred) {
            bool cached;
            {
                auto cache = probe_cache.borrow();
                cached = cache->find(c.text) != cache->end();
            }
            if (!cached) {
                // Later candidates still count if their answer is cached; a skipped one leaves
                // this mark on the state. The cache borrow has ended with its block by the time
                // probe is called.
                deferred = true;
                continue;
            }
        }
        const auto top = probe(c.text);
        if (!top || !top->whole || top->text.empty()) continue;
        const double gain = c.score - literal;
        const double last_letter =
            !c.complete && !c.text.empty() && c.text.back() != typed.back() ? tuning.last_letter_penalty : 0.0;
        double distance = 0;
        if (contains(lattice_texts, c.text)) {
            const auto d = osa_distance(typed, c.text);
            // The first edit is free: a distance of 3 is charged for 2. Only inputs that
            // lattice_collect added are charged.
            distance = tuning.distance_weight * static_cast<double>(d > 1 ? d - 1 : 0);
        }
        // Zero unless the conversion is shorter than the main candidate: three characters against
        // four give -1.
        const double shorter = std::min(static_cast<double>(char_count(top->text)) - static_cast<double>(main_chars), 0.0);
        const double final_score =
            top->weight + tuning.weight_gain * gain + tuning.shorter_penalty * shorter + last_letter - distance;
        Ranked r{top->text, top->comment, c.text, final_score, gain};
        auto same = std::find_if(records.begin(), records.end(), [&](const Ranked& x) { return x.text == r.text; });
        if (same == records.end())
            records.push_back(std::move(r));
        else if (total_order_key(r.final_score) > total_order_key(same->final_score))
            *same = std::move(r);
    }
    std::stable_sort(records.begin(), records.end(), [](const Ranked& a, const Ranked& b) {
        return total_order_key(a.final_score) > total_order_key(b.final_score);
    });

    // The fix decision.
    std::uint8_t once = kOnceUnasked;
    const auto filter_suffix = restoration_suffix(typed);
    auto held = [&](std::string_view key) {
        return listed_or_main_top_checked(lattice_texts, filter_suffix, touch_texts, *this, once, key);
    };
    auto free_record = std::find_if(records.begin(), records.end(), [&](const Ranked& r) { return !held(r.key); });
    // Moves the best record that is not held back to the front and leaves the others in order:
    // with A and B held back, A B C becomes C A B. If all are held back the front stays, and
    // `admitted` below keeps it from becoming the fix.
    if (free_record != records.end()) std::rotate(records.begin(), free_record, free_record + 1);

    auto record = [](const Ranked& r) { return FixRecord{r.text, r.comment, assist::Source{assist::Source::Probe{r.key}}}; };
    std::optional<FixRecord> fix;
    std::vector<FixRecord> suggestions;
    if (!records.empty()) {
        const Ranked& r = records.front();
        if (r.text != main.text) {
            bool passes = false;
            if (!fuzzy_schema) {
                bool threshold;
                if (main.whole) {
                    const bool vowel = typed.find_first_of("aeiouv") != std::string_view::npos;
                    // The strict margin applies when the typed input is already complete, or when
                    // letters were typed without any vowel.
                    const double margin = typed_complete ? tuning.pass_margin_strict
                                          : tuning.t9    ? tuning.pass_margin
                                          : vowel        ? tuning.pass_margin
                                                         : tuning.pass_margin_strict;
                    threshold = r.final_score > main.weight + margin;
                } else {
                    const std::size_t n = char_count(r.text);
                    // When the main candidate covers only part of the input, totals of different
                    // length do not compare, so averages per character do. A total of -12 over 4
                    // characters is -3.0 and beats -7 over 2, which is -3.5. Taking at least 1
                    // avoids a division by zero.
                    threshold = n >= main_chars &&
                                r.final_score / static_cast<double>(std::max<std::size_t>(n, 1)) >
                                    main.weight / static_cast<double>(std::max<std::size_t>(main_chars, 1)) -
                                        tuning.average_margin;
                }
                passes = threshold ||
                         (carried_matches(typed, main.whole, r.key, tuning.pass_margin, main.weight, r.final_score) &&
                          !(filter_suffix && filter_suffix->second != 0 && MAIN_TOP_IS_USER(once)));
            }
            bool is_fix = false;
            if (passes) {
                const bool admitted = !held(r.key);
                if (tuning.restore_window != 0 && admitted && main.whole && r.key.size() > typed.size() &&
                    omission_matches(typed, r.key))
                    *carried.borrow_mut() = CarriedFix{std::string(typed), r.key, r.gain,
                                                       listed_or_main_top(lattice_texts, filter_suffix, touch_texts, r.key)};
                // When a fix was suggested already, the new one must beat its weight by fix_margin
                // to replace it.
                is_fix = admitted && (!fix_suggested || r.final_score > fix_weight + tuning.fix_margin);
            }
            if (is_fix)
                fix = record(r);
            else if (r.final_score >= main.weight - tuning.suggestion_floor)
                suggestions.push_back(record(r));
        }
    }

    std::vector<std::string_view> shown;
    for (std::size_t i = 0; i < context.size() && i < kContextTexts; ++i) shown.push_back(context[i].text);
    auto is_shown = [&](std::string_view text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
    // Starts at 1 because the front record was dealt with above, as the fix, as a suggestion or as
    // the main text itself.
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (suggestions.size() >= tuning.max_suggestions) break;
        const Ranked& r = records[i];
        if (r.final_score < main.weight - tuning.suggestion_floor || r.text == main.text || is_shown(r.text)) continue;
        suggestions.push_back(record(r));
    }
    // The front record was added without a look at the shown texts, so it is checked here.
    std::erase_if(suggestions, [&](const FixRecord& s) { return is_shown(s.text); });
    // The loop stops at the limit, so this cuts something only when the limit is 0 and the front
    // record was added.
    if (suggestions.size() > tuning.max_suggestions) suggestions.resize(tuning.max_suggestions);
    return {std::move(fix), std::move(suggestions)};
}

}  // namespace tavik::core
