#include "core/correction/lattice.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include "core/correction/float_order.h"
#include "core/correction/shadow_model.h"

namespace tavik::core::lattice {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr std::size_t kLetters = 26;
constexpr std::size_t kMaxSpan = 8;  // observations one syllable may span
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

using assist::total_order_key;
using assist::unsigned_order_key;

bool higher(float a, float b) { return total_order_key(a) > total_order_key(b); }

// Keeps the first of each run of items equal under `same` (the list is sorted so they are adjacent).
template <class T, class Same>
void keep_first_of_each(std::vector<T>& items, Same same) {
    auto end = std::unique(items.begin(), items.end(), same);
    items.erase(end, items.end());
}

// (total, index): a score and where it came from.
using Ranked = std::pair<float, std::uint32_t>;

// Highest total first, equal totals in index order (a stable sort's order), cut at `keep`. Ordered
// as packed keys: the total descending above, the index below.
void keep_best(std::vector<Ranked>& items, std::size_t keep) {
    thread_local std::vector<std::uint64_t> keys;
    keys.clear();
    for (const auto& [total, index] : items) {
        const auto key = unsigned_order_key(total);
        keys.push_back((static_cast<std::uint64_t>(~key) << 32) | index);
    }
    const std::size_t kept = std::min(keep, keys.size());
    assist::sort_first(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(kept), keys.end(), std::less<>());
    items.resize(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto key = ~static_cast<std::uint32_t>(keys[i] >> 32) ^ 0x80000000u;
        items[i] = {std::bit_cast<float>(static_cast<std::uint32_t>(key ^ ((key >> 31) * 0x7fffffffu))), static_cast<std::uint32_t>(keys[i])};
    }
}

}  // namespace

float Column::best_state() const { return states.empty() ? kNegInf : states.front().score; }

Session::Session(const ShadowDecoder& d, std::vector<assist::KeyRect> k, const base::Clock& c)
    : decoder(&d), keys(std::move(k)), clock(&c),
      entry_offsets_(d.model.entry_offsets().data()), entry_syllables_(d.model.all_entry_syllables().data()) {
    Column root;
    root.states.push_back({std::nullopt, 0.0f, 0});
    root.best = 0.0f;
    columns.push_back(std::move(root));
}

std::uint64_t Session::cpu_now() const {
    const std::int64_t us = clock->thread_cpu_us();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

bool Session::out_of_time() const {
    if (!started) return false;
    if (config.cpu_budget != 0) {
        const std::uint64_t now = cpu_now();
        const std::uint64_t used = now > cpu_start ? now - cpu_start : 0;
        if (used > config.cpu_budget) return true;
    }
    if (config.wall_budget != 0) {
        const std::int64_t elapsed = clock->monotonic_us() - *started;
        if (elapsed > 0 && static_cast<std::uint64_t>(elapsed) > config.wall_budget) return true;
    }
    return false;
}

std::uint32_t Session::first_longer(std::uint32_t lo, std::uint32_t hi, std::uint8_t depth) const {
    const std::uint32_t* offsets = entry_offsets_;
    // Within the range every reading holds the first `depth` syllables; the exact ones come first.
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (offsets[mid + 1] - offsets[mid] > depth)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

const std::vector<Reach>& Session::reaches(std::size_t at) {
    Column& column = columns[at];
    if (column.reaches.size() != column.opens.size()) {
        column.reaches.clear();
        for (const Open& o : column.opens) {
            Reach r;
            r.from = first_longer(o.lo, o.hi, o.depth);
            if (r.from < o.hi) {
                r.first = entry_syllables_[entry_offsets_[r.from] + o.depth];
                r.last = entry_syllables_[entry_offsets_[o.hi - 1] + o.depth];
            }
            column.reaches.push_back(r);
        }
    }
    return column.reaches;
}

std::pair<std::uint32_t, std::uint32_t> Session::narrow(std::uint32_t lo, std::uint32_t hi, std::uint8_t depth,
                                                        std::uint16_t syllable) const {
    if (depth == 0 && lo == 0 && hi == decoder->model.entry_count() && syllable < decoder->first_syllable_entries.size())
        return decoder->first_syllable_entries[syllable];
    return narrow_from(first_longer(lo, hi, depth), hi, depth, syllable);
}

std::pair<std::uint32_t, std::uint32_t> Session::narrow_from(std::uint32_t from, std::uint32_t hi, std::uint8_t depth,
                                                             std::uint16_t syllable) const {
    const std::uint32_t* offsets = entry_offsets_;
    const std::uint16_t* syllables = entry_syllables_;
    auto at = [&](std::uint32_t i) { return syllables[offsets[i] + depth]; };
    // The syllables at `depth` ascend over [from, hi): one outside their span has no entries.
    if (from == hi || syllable < at(from)) return {from, from};
    if (syllable > at(hi - 1)) return {hi, hi};
    // First entry whose syllable at `depth` is not below, then the first above. The halvings
    // choose without a branch (the choice is a coin toss to the predictor); at(hi - 1) is not
    // below, so the first search ends inside the range.
    std::uint32_t base = from;
    for (std::uint32_t n = hi - from; n > 1;) {
        const std::uint32_t half = n / 2;
        base = at(base + half - 1) < syllable ? base + half : base;
        n -= half;
    }
    const std::uint32_t lb = base;
    // Few entries share the syllable: gallop from lb to bracket the first above it.
    std::uint32_t a = lb, b = hi;
    for (std::uint32_t step = 1; a + step < hi; step *= 2) {
        if (at(a + step) > syllable) {
            b = a + step;
            break;
        }
        a += step;
    }
    // The first above lies in [a, b] (b: none in [a, b)).
    base = a;
    for (std::uint32_t n = b - a + 1; n > 1;) {
        const std::uint32_t half = n / 2;
        base = at(base + half - 1) <= syllable ? base + half : base;
        n -= half;
    }
    return {lb, base};
}

std::string Session::node_letters(std::uint16_t node) const {
    std::string out;
    while (node != 0) {
        const auto [parent, letter] = decoder->parents[node];
        out.push_back(static_cast<char>('a' + letter));
        node = parent;
    }
    return {out.rbegin(), out.rend()};
}

float Session::unigram_score(std::uint32_t word) const {
    return -static_cast<float>(decoder->model.unigram()[word]) / 1000.0f;
}

float Session::language_score(std::uint32_t prev, std::uint32_t next) const {
    return language_score(decoder->model.bigrams(), prev, next);
}

bool Session::search() {
    if (out_of_time()) return false;
    Column column;
    std::vector<SylEdge>& syllable_edges = scratch.syllable_edges;
    if (!advance_syllables(column, syllable_edges)) return false;
    if (!extend_words(column, syllable_edges)) return false;
    if (out_of_time()) return false;
    compute_column(column);
    columns.push_back(std::move(column));
    return true;
}

bool Session::advance_syllables(Column& column, std::vector<SylEdge>& syllable_edges) {
    const SearchConfig& c = config;
    const auto& nodes = decoder->nodes;
    const auto& terminals = decoder->terminals;
    const std::uint32_t* child_offsets = decoder->child_offsets.data();
    const std::uint16_t* child_list = decoder->child_list.data();
    const std::size_t n = columns.size();
    const std::size_t t = n - 1;
    const Observation& obs = observations[t];
    SearchScratch& sc = scratch;

    auto child = [&](std::uint16_t node, std::uint8_t letter) -> std::uint16_t {
        return letter >= 'a' && letter <= 'z' ? nodes[node][letter - 'a'] : 0;
    };
    auto column_best = [&](std::size_t s) { return columns[s].best; };

    // ---- stage 1: advance the syllable spellings over observation t ----
    using Group = std::pair<std::size_t, std::vector<Token>>;
    using Groups = std::vector<std::pair<std::size_t, const std::vector<Token>*>>;
    static const std::vector<Token> root{Token{0.0f, 0, 0}};
    Groups& l1 = sc.l1;
    Groups& l2 = sc.l2;
    l1.clear();
    l2.clear();
    l1.emplace_back(n - 1, &root);
    for (const auto& g : columns[n - 1].groups) l1.emplace_back(g.first, &g.second);
    if (n >= 2) {
        l2.emplace_back(n - 2, &root);
        for (const auto& g : columns[n - 2].groups) l2.emplace_back(g.first, &g.second);
    }
    std::vector<std::size_t>& starts = sc.starts;
    starts.clear();
    std::uint8_t most_edits = c.edit_limit;
    for (const Groups* list : {&l1, &l2})
        for (const auto& [s, tokens] : *list) {
            starts.push_back(s);
            for (const Token& k : *tokens) most_edits = std::max(most_edits, k.edits);
        }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    auto first_with = [](const Groups& list, std::size_t s) -> const std::vector<Token>* {
        for (const auto& g : list)
            if (g.first == s) return g.second;
        return nullptr;
    };

    // Every spelling offered for a start keeps the best score of its (node, edits) slot.
    const std::size_t width = static_cast<std::size_t>(most_edits) + 1;
    const std::size_t slots = nodes.size() * width;
    if (sc.best.size() < slots) {
        sc.best.resize(slots);
        sc.stamp.resize(slots, 0);
    }
    auto offer = [&](std::uint16_t node, std::uint8_t edits, float score) {
        const auto slot = static_cast<std::uint32_t>(node * width + edits);
        if (sc.stamp[slot] != sc.generation) {
            sc.stamp[slot] = sc.generation;
            sc.best[slot] = score;
            sc.touched.push_back(slot);
        } else if (higher(score, sc.best[slot])) {
            sc.best[slot] = score;
        }
    };
    auto has_child = [&](std::uint16_t node) { return child_offsets[node + 1] != child_offsets[node]; };

    syllable_edges.clear();
    for (std::size_t s : starts) {
        if (out_of_time()) return false;
        if (++sc.generation == 0) {
            std::fill(sc.stamp.begin(), sc.stamp.end(), 0);
            sc.generation = 1;
        }
        sc.touched.clear();
        if (const auto* from = first_with(l1, s)) {
            for (const Token& k : *from) {
                const bool may_edit = k.edits < c.edit_limit;
                const auto edited = static_cast<std::uint8_t>(k.edits + 1);
                const std::uint16_t* kids = child_list + child_offsets[k.node];
                const std::uint16_t* kids_end = child_list + child_offsets[k.node + 1];
                for (const auto& [ch, p] : obs.alternatives) {
                    const float typed = k.score + c.key_weight * p;
                    if (auto m = child(k.node, ch)) offer(m, k.edits, typed);
                    if (!may_edit) continue;
                    const float omitted = typed - c.omission_penalty;
                    for (const std::uint16_t* mid = kids; mid != kids_end; ++mid)
                        if (auto g = child(*mid, ch)) offer(g, edited, omitted);
                }
                if (may_edit && k.node != 0) offer(k.node, edited, k.score - c.extra_key_penalty);
            }
        }
        if (const auto* from = first_with(l2, s)) {
            const Observation& before = observations[t - 1];
            for (const Token& k : *from) {
                if (k.edits >= c.edit_limit) continue;
                for (const auto& [c1, p1] : obs.alternatives)
                    for (const auto& [c2, p2] : before.alternatives) {
                        if (c2 == c1) continue;
                        const std::uint16_t a = child(k.node, c1);
                        if (!a) continue;
                        if (auto b = child(a, c2))
                            offer(b, static_cast<std::uint8_t>(k.edits + 1), k.score + c.key_weight * (p1 + p2) - c.swap_penalty);
                    }
            }
        }
        // The slots in (node, edits) order, then highest score first.
        std::sort(sc.touched.begin(), sc.touched.end());
        std::vector<Token>& tokens = sc.tokens;
        tokens.clear();
        for (std::uint32_t slot : sc.touched)
            tokens.push_back({sc.best[slot], static_cast<std::uint16_t>(slot / width), static_cast<std::uint8_t>(slot % width)});
        float best = kNegInf;
        for (const Token& k : tokens) best = std::fmax(best, k.score);
        std::erase_if(tokens, [&](const Token& k) { return k.score < best - c.token_beam; });
        auto by_score = [](const Token& a, const Token& b) {
            if (total_order_key(a.score) != total_order_key(b.score)) return higher(a.score, b.score);
            return a.node != b.node ? a.node < b.node : a.edits < b.edits;
        };
        if (tokens.size() > c.token_limit) {
            assist::sort_first(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(c.token_limit), tokens.end(), by_score);
            tokens.resize(c.token_limit);
        } else {
            std::sort(tokens.begin(), tokens.end(), by_score);
        }

        // Syllables completed here, the best score of each (equal pairs are identical).
        auto& done = sc.done;
        done.clear();
        for (const Token& k : tokens) {
            const auto& term = terminals[k.node];
            if (term.first) done.emplace_back(term.second, k.score);
            if (k.edits < c.edit_limit)
                for (std::uint32_t x = child_offsets[k.node]; x != child_offsets[k.node + 1]; ++x)
                    if (const auto& end = terminals[child_list[x]]; end.first)
                        done.emplace_back(end.second, k.score - c.omission_penalty);
        }
        std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return higher(a.second, b.second);
        });
        keep_first_of_each(done, [](const auto& a, const auto& b) { return a.first == b.first; });
        for (const auto& [syl, score] : done) syllable_edges.push_back({s, score, syl});

        std::erase_if(tokens, [&](const Token& k) { return !has_child(k.node) && k.edits >= c.edit_limit; });
        if (!tokens.empty() && n - s < kMaxSpan) column.groups.emplace_back(s, std::vector<Token>(tokens.begin(), tokens.end()));
    }

    // ---- stage 2: prune syllable edges and groups ----
    auto& totals = sc.scored;
    totals.clear();
    float largest = kNegInf;
    for (std::size_t i = 0; i < syllable_edges.size(); ++i) {
        const float total = syllable_edges[i].score + column_best(syllable_edges[i].start);
        totals.emplace_back(total, static_cast<std::uint32_t>(i));
        largest = std::fmax(largest, total);
    }
    std::erase_if(totals, [&](const Ranked& x) { return x.first < largest - c.column_beam; });
    if (totals.size() > c.syllable_edge_limit) keep_best(totals, c.syllable_edge_limit);
    auto& kept = sc.kept_edges;
    kept.clear();
    for (const auto& x : totals) kept.push_back(syllable_edges[x.second]);
    syllable_edges.swap(kept);

    float top = kNegInf;
    for (const auto& [s, tokens] : column.groups) top = std::fmax(top, tokens.front().score + column_best(s));
    for (auto& [s, tokens] : column.groups) {
        const float b = column_best(s);
        std::erase_if(tokens, [&](const Token& k) { return k.score + b < top - c.column_beam; });
    }
    std::erase_if(column.groups, [](const Group& g) { return g.second.empty(); });
    return true;
}

bool Session::extend_words(Column& column, const std::vector<SylEdge>& syllable_edges) {
    const SearchConfig& c = config;
    const auto& model = decoder->model;
    const auto unigram = model.unigram();
    SearchScratch& sc = scratch;

    auto edge_key = [&](const WordEdge& e) {
        return columns[e.start].best_state() + e.score - static_cast<float>(unigram[e.word]) / 1000.0f;
    };
    // The edges highest key first (equal keys in their order), at most `keep`.
    auto edge_order = [&](std::vector<WordEdge>& edges, std::size_t keep) {
        auto& keys = sc.scored;
        keys.clear();
        for (std::size_t i = 0; i < edges.size(); ++i) keys.emplace_back(edge_key(edges[i]), static_cast<std::uint32_t>(i));
        keep_best(keys, keep);
        auto& out = sc.edges_out;
        out.clear();
        for (const auto& k : keys) out.push_back(edges[k.second]);
        edges.swap(out);
    };
    const auto entry_words = model.entry_word();
    const auto entry_costs = model.entry_reading();
    const auto entries = static_cast<std::uint32_t>(model.entry_count());
    std::vector<WordEdge>& edges = sc.edges;
    std::vector<Open>& opens = sc.opens;
    edges.clear();
    opens.clear();
    float running = kNegInf;
    for (const SylEdge& e : syllable_edges) {
        if (out_of_time()) return false;
        const Open root{{}, e.start, 0, entries, 0, 0.0f, 0};
        const auto& carried = columns[e.start].opens;
        const auto& reach = reaches(e.start);
        // Most carried opens go on with other syllables: their reach tells at once. The root and the
        // opens within reach are listed without a branch per open (the test is a coin toss to the
        // predictor), 1-based.
        auto& reached = sc.reached;
        reached.resize(carried.size() + 1);
        std::size_t within = 1;
        reached[0] = 0;
        for (std::uint32_t k = 1; k <= carried.size(); ++k) {
            reached[within] = k;
            within += static_cast<std::size_t>(e.syllable >= reach[k - 1].first) & static_cast<std::size_t>(e.syllable <= reach[k - 1].last);
        }
        for (std::size_t r = 0; r < within; ++r) {
            const std::uint32_t k = reached[r];
            const Open& o = k == 0 ? root : carried[k - 1];
            if (o.count >= c.word_syllable_limit || o.count >= kWordSyllables) continue;
            const auto [lb, ub] =
                k == 0 ? narrow(o.lo, o.hi, o.depth, e.syllable) : narrow_from(reach[k - 1].from, o.hi, o.depth, e.syllable);
            if (lb >= ub) continue;
            Open ext = o;
            ext.syllables[o.count] = e.syllable;
            ext.lo = lb;
            ext.hi = ub;
            ext.depth = static_cast<std::uint8_t>(o.depth + 1);
            ext.score = o.score + e.score;
            ext.count = static_cast<std::uint8_t>(o.count + 1);
            const std::uint32_t exact_end = first_longer(lb, ub, ext.depth);
            const std::uint32_t last = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(exact_end, static_cast<std::uint64_t>(lb) + c.entries_per_reading));
            const float base = columns[o.start].best_state();
            for (std::uint32_t id = lb; id < last; ++id) {
                const std::uint32_t word = entry_words[id];
                const float reading = -static_cast<float>(entry_costs[id]) / 1000.0f;
                const float total = base + ext.score + reading - static_cast<float>(unigram[word]) / 1000.0f;
                if (total < running - c.column_beam) continue;
                if (total > running) running = total;  // fmax: `running` only meets comparisons, where ±0 agree
                edges.push_back({ext.syllables, o.start, word, ext.score + reading, ext.score, 0, ext.count});
                if (edges.size() >= 4 * c.edge_limit) edge_order(edges, c.edge_limit);
            }
            opens.push_back(ext);
        }
    }

    // Tidy the opens (equal keys mean equal opens: the range fixes the syllables), then the word edges.
    float largest_open = kNegInf;
    // Sorted by (start, lo, hi, depth), the best score first; the first of each kept. Sorted as
    // packed keys: (start, lo), (hi, depth), the score descending (equal ones are equal opens).
    auto& open_keys = sc.open_keys;
    open_keys.clear();
    for (std::uint32_t i = 0; i < opens.size(); ++i) {
        const Open& o = opens[i];
        const auto score = unsigned_order_key(o.score);
        open_keys.push_back({(static_cast<std::uint64_t>(o.start) << 32) | o.lo, (static_cast<std::uint64_t>(o.hi) << 8) | o.depth,
                             (static_cast<std::uint64_t>(~score) << 32) | i});
    }
    if (open_keys.size() >= 2) {
        std::sort(open_keys.begin(), open_keys.end(), [](const OpenKey& a, const OpenKey& b) {
            if (a.range != b.range) return a.range < b.range;
            if (a.end != b.end) return a.end < b.end;
            return a.score < b.score;
        });
        keep_first_of_each(open_keys, [](const OpenKey& a, const OpenKey& b) { return a.range == b.range && a.end == b.end; });
    }
    {
        auto& totals = sc.scored;
        totals.clear();
        for (std::size_t k = 0; k < open_keys.size(); ++k) {
            const Open& o = opens[static_cast<std::uint32_t>(open_keys[k].score)];
            const float total = columns[o.start].best_state() + o.score;
            totals.emplace_back(total, static_cast<std::uint32_t>(k));
            largest_open = std::fmax(largest_open, total);
        }
        std::erase_if(totals, [&](const Ranked& x) { return x.first < largest_open - c.column_beam; });
        if (totals.size() > c.open_limit) keep_best(totals, c.open_limit);
        column.opens.reserve(totals.size());
        largest_open = kNegInf;
        for (const auto& x : totals) {
            column.opens.push_back(opens[static_cast<std::uint32_t>(open_keys[x.second].score)]);
            largest_open = std::fmax(largest_open, x.first);
        }
    }
    // The edges: by (start, word), the best first and equal scores in their order, the first of
    // each kept; those under the opens' beam dropped; of the rest the best `edge_limit` by key,
    // equal keys in that order. Sorted as packed keys.
    auto& survivors = sc.order;
    survivors.clear();
    if (edges.size() >= 2) {
        auto& keys = sc.edge_keys;
        keys.clear();
        for (std::uint32_t i = 0; i < edges.size(); ++i) {
            const WordEdge& e = edges[i];
            const auto score = unsigned_order_key(e.score);
            keys.emplace_back((static_cast<std::uint64_t>(e.start) << 32) | e.word, (static_cast<std::uint64_t>(~score) << 32) | i);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (k == 0 || keys[k].first != keys[k - 1].first) survivors.push_back(static_cast<std::uint32_t>(keys[k].second));
    } else if (edges.size() == 1) {
        survivors.push_back(0);
    }
    auto& ranked = sc.visit_keys;
    ranked.clear();
    const bool beam = !column.opens.empty();
    std::size_t kept = 0;
    for (const std::uint32_t i : survivors) {
        const float key = edge_key(edges[i]);
        if (beam && key < largest_open - c.column_beam) continue;
        const auto k = unsigned_order_key(key);
        survivors[kept] = i;
        ranked.push_back((static_cast<std::uint64_t>(~k) << 32) | kept++);
    }
    column.edges.clear();
    if (ranked.size() > c.edge_limit) {
        const auto cut = ranked.begin() + static_cast<std::ptrdiff_t>(c.edge_limit);
        assist::sort_first(ranked.begin(), cut, ranked.end(), std::less<>());
        column.edges.reserve(c.edge_limit);
        for (auto it = ranked.begin(); it != cut; ++it) column.edges.push_back(edges[survivors[static_cast<std::uint32_t>(*it)]]);
    } else {
        column.edges.reserve(kept);
        for (std::size_t k = 0; k < kept; ++k) column.edges.push_back(edges[survivors[k]]);
    }
    return true;
}

bool Session::language_bounded() const {
    auto weight = [](float w) { return w >= 0.0f && w <= 1.0f; };
    return weight(config.bigram_weight) && weight(config.start_bigram_weight);
}

void Session::compute_column(Column& column) {
    // Of the paths over every (edge, state of its start column), the best of each last word, best
    // first and equal scores by word. Each edge's best state comes first (the first of equal
    // scores), then the best edge of each word (the first of equal scores).
    //
    // The language score is never above 0 when both weights lie in [0, 1], so state + edge bounds
    // a path's score from above, rounding included. A path whose bound falls below the score of
    // the limit-th best word so far can neither enter the kept states nor change one: it is not
    // scored. Edges are visited best bound first so that this score rises early.
    SearchScratch& sc = scratch;
    std::vector<State>& states = sc.states;
    states.clear();
    const std::size_t limit = config.state_limit;
    const bool bounded = limit > 0 && language_bounded();
    const shadow::Bigrams bigrams = decoder->model.bigrams();

    auto& visit = sc.order;
    visit.clear();
    for (std::uint32_t i = 0; i < column.edges.size(); ++i)
        if (!columns[column.edges[i].start].states.empty()) visit.push_back(i);
    if (bounded) {
        // Sorted as packed keys: the bound descending above, the index below.
        auto& keys = sc.visit_keys;
        keys.clear();
        for (std::uint32_t i : visit) {
            const float bound = columns[column.edges[i].start].states[0].score + column.edges[i].score;
            const auto key = unsigned_order_key(bound);
            keys.push_back((static_cast<std::uint64_t>(~key) << 32) | i);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < keys.size(); ++k) visit[k] = static_cast<std::uint32_t>(keys[k]);
    }

    // Best score so far of each word (slot per distinct word of the edges), and the limit-th best:
    // the least of `top`, a min-heap of the `limit` words of the best scores (only rising scores
    // change places in it, so no word outside it is above its least).
    auto& slot_of = sc.slot_of;
    auto& word_keys = sc.word_keys;
    auto& top = sc.top;
    auto& top_at = sc.top_at;
    top.clear();
    bool have_threshold = false;
    std::int32_t threshold = 0;
    if (bounded) {
        auto& by_word = sc.by_word;
        by_word.clear();
        for (std::uint32_t i = 0; i < column.edges.size(); ++i) by_word.emplace_back(column.edges[i].word, i);
        std::sort(by_word.begin(), by_word.end());
        slot_of.assign(column.edges.size(), 0);
        std::uint32_t slots = 0;
        for (std::size_t k = 0; k < by_word.size(); ++k) {
            if (k > 0 && by_word[k].first != by_word[k - 1].first) ++slots;
            slot_of[by_word[k].second] = slots;
        }
        word_keys.assign(by_word.empty() ? 0 : slots + 1, std::nullopt);
        top_at.assign(word_keys.size(), kNone);
    }
    auto place = [&](std::uint32_t at, std::pair<std::int32_t, std::uint32_t> item) {
        top[at] = item;
        top_at[item.second] = at;
    };
    // Moves the item at `at` down to its place after its key rose.
    auto sift_down = [&](std::uint32_t at) {
        const auto item = top[at];
        const auto n = static_cast<std::uint32_t>(top.size());
        for (;;) {
            std::uint32_t child = 2 * at + 1;
            if (child >= n) break;
            if (child + 1 < n && top[child + 1].first < top[child].first) ++child;
            if (!(top[child].first < item.first)) break;
            place(at, top[child]);
            at = child;
        }
        place(at, item);
    };
    auto sift_up = [&](std::uint32_t at) {
        const auto item = top[at];
        while (at > 0) {
            const std::uint32_t parent = (at - 1) / 2;
            if (!(item.first < top[parent].first)) break;
            place(at, top[parent]);
            at = parent;
        }
        place(at, item);
    };

    auto& known = sc.descending;
    known.assign(columns.size(), -1);
    auto descending = [&](std::size_t at) {
        if (known[at] < 0) {
            const auto& st = columns[at].states;
            bool ok = true;
            for (std::size_t j = 0; ok && j < st.size(); ++j)
                ok = !std::isnan(st[j].score) && (j == 0 || total_order_key(st[j].score) <= total_order_key(st[j - 1].score));
            known[at] = ok ? 1 : 0;
        }
        return known[at] == 1;
    };
    for (std::uint32_t i : visit) {
        const WordEdge& e = column.edges[i];
        const auto& from = columns[e.start].states;
        float best = 0;
        std::optional<std::size_t> best_j;
        // Along states best first without NaN, a finite edge's bounds never rise: the first one
        // below the threshold, or not above the edge's best so far (which only a higher score
        // replaces), ends the scan.
        const bool monotone = std::isfinite(e.score) && descending(e.start);
        // The bigram's share of a language score is never above 0, so the unigram's share (the
        // larger of its two weights) bounds it, rounding included.
        const float unigram = -static_cast<float>(bigrams.unigram[e.word]) / 1000.0f;
        const float unigram_share =
            std::fmax((1.0f - config.start_bigram_weight) * unigram, (1.0f - config.bigram_weight) * unigram);
        for (std::size_t j = 0; j < from.size(); ++j) {
            if (bounded && (have_threshold || best_j)) {
                const float bound = from[j].score + unigram_share + e.score;
                if (!std::isnan(bound)) {
                    const std::int32_t key = total_order_key(bound);
                    if ((have_threshold && key < threshold) || (best_j && key <= total_order_key(best))) {
                        if (monotone) break;
                        continue;
                    }
                }
            }
            const float score = from[j].score + language_score(bigrams, from[j].word, e.word) + e.score;
            if (!best_j || higher(score, best)) {
                best = score;
                best_j = j;
            }
        }
        if (!best_j) continue;
        states.push_back({std::pair{static_cast<std::size_t>(i), *best_j}, best, e.word});
        if (!bounded) continue;
        const std::uint32_t slot = slot_of[i];
        auto& held = word_keys[slot];
        const std::int32_t key = total_order_key(best);
        if (held && *held >= key) continue;
        held = key;
        if (top_at[slot] != kNone) {
            top[top_at[slot]].first = key;
            sift_down(top_at[slot]);
        } else if (top.size() < limit) {
            top.emplace_back(key, slot);
            sift_up(static_cast<std::uint32_t>(top.size() - 1));
        } else if (key > top.front().first) {
            top_at[top.front().second] = kNone;
            top.front() = {key, slot};
            sift_down(0);
        }
        if (top.size() == limit) {
            threshold = top.front().first;
            have_threshold = true;
        }
    }
    // A state below the limit-th best word is either not its word's best or of a word not kept.
    if (have_threshold)
        std::erase_if(states, [&](const State& st) { return total_order_key(st.score) < threshold; });
    auto& order = sc.state_keys;
    order.clear();
    if (states.size() >= 2) {
        // By word, the best first and equal scores by edge; the first of each word kept; then best
        // first and equal scores by word. Sorted as packed keys.
        auto& keys = sc.edge_keys;
        keys.clear();
        for (std::uint32_t k = 0; k < states.size(); ++k) {
            const auto score = unsigned_order_key(states[k].score);
            keys.emplace_back((static_cast<std::uint64_t>(states[k].word) << 32) | ~score,
                              (static_cast<std::uint64_t>(states[k].back->first) << 32) | k);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (k == 0 || keys[k].first >> 32 != keys[k - 1].first >> 32)
                order.emplace_back((keys[k].first << 32) | (keys[k].first >> 32), static_cast<std::uint32_t>(keys[k].second));
        std::sort(order.begin(), order.end());
    } else if (states.size() == 1) {
        order.emplace_back(0, 0);
    }
    const std::size_t kept = std::min<std::uint64_t>(order.size(), limit);
    column.states.clear();
    column.states.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) column.states.push_back(states[order[k].second]);
    float best = column.best_state();
    for (const Open& o : column.opens) best = std::fmax(best, columns[o.start].best_state() + o.score);
    column.best = best;
}

Sentence Session::path_sentence(std::size_t x, const State& state) const {
    std::vector<const WordEdge*> path;
    const State* s = &state;
    while (s->back) {
        const auto [i, j] = *s->back;
        const WordEdge& e = columns[x].edges[i];
        path.push_back(&e);
        x = e.start;
        s = &columns[x].states[j];
    }
    Sentence out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) append_edge(out, **it);
    return out;
}

void Session::append_edge(Sentence& out, const WordEdge& e) const {
    const auto& model = decoder->model;
    out.text += model.word(e.word);
    for (std::uint8_t k = 0; k < e.count; ++k) {
        const std::string_view syl = model.syllable(e.syllables[k]);
        if (!out.reading.empty()) out.reading += ' ';
        out.reading += syl;
        if (k + 1 == e.count && e.partial != 0)
            out.letters += node_letters(e.partial);
        else
            out.letters += syl;
    }
    out.evidence += e.evidence;
}

}  // namespace tavik::core::lattice
