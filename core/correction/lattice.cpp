#include "core/correction/lattice.h"

#include <cmath>
#include <limits>
#include <span>

#include "core/correction/float_order.h"
#include "core/correction/shadow_model.h"

namespace tavik::core::lattice {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr std::size_t kLetters = 26;
constexpr std::size_t kMaxSpan = 8;  // observations one syllable may span

using assist::total_order_key;

bool higher(float a, float b) { return total_order_key(a) > total_order_key(b); }

// Keeps the first of each run of items equal under `same` (the list is sorted so they are adjacent).
template <class T, class Same>
void keep_first_of_each(std::vector<T>& items, Same same) {
    auto end = std::unique(items.begin(), items.end(), same);
    items.erase(end, items.end());
}

struct Scored {
    float total;
    std::size_t index;
};

}  // namespace

float Column::best_state() const { return states.empty() ? kNegInf : states.front().score; }

Session::Session(const ShadowDecoder& d, std::vector<assist::KeyRect> k, const base::Clock& c)
    : decoder(&d), keys(std::move(k)), clock(&c) {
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
    const auto& m = decoder->model;
    // Within the range every reading holds the first `depth` syllables; the exact ones come first.
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (m.entry_syllables(mid).size() > depth)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

std::pair<std::uint32_t, std::uint32_t> Session::narrow(std::uint32_t lo, std::uint32_t hi, std::uint8_t depth,
                                                        std::uint16_t syllable) const {
    const auto& m = decoder->model;
    std::uint32_t from = first_longer(lo, hi, depth);
    // First entry whose syllable at `depth` is not below, then the first above.
    std::uint32_t a = from, b = hi;
    while (a < b) {
        const std::uint32_t mid = a + (b - a) / 2;
        if (m.entry_syllables(mid)[depth] < syllable)
            a = mid + 1;
        else
            b = mid;
    }
    const std::uint32_t lb = a;
    b = hi;
    while (a < b) {
        const std::uint32_t mid = a + (b - a) / 2;
        if (m.entry_syllables(mid)[depth] <= syllable)
            a = mid + 1;
        else
            b = mid;
    }
    return {lb, a};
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
    const float lambda = prev == 0 ? config.start_bigram_weight : config.bigram_weight;
    return lambda * decoder->model.bigram(prev, next) + (1.0f - lambda) * unigram_score(next);
}

// ---- stage 1 ----
bool Session::advance_syllables(Column& column, std::vector<SylEdge>& syllable_edges) const {
    const SearchConfig& c = config;
    const auto& nodes = decoder->nodes;
    const std::size_t n = columns.size();
    const std::size_t t = n - 1;
    const Observation& obs = observations[t];

    auto child = [&](std::uint16_t node, std::uint8_t letter) -> std::uint16_t {
        return letter >= 'a' && letter <= 'z' ? nodes[node][letter - 'a'] : 0;
    };

    using Group = std::pair<std::size_t, std::vector<Token>>;
    const Token root{0.0f, 0, 0};
    std::vector<Group> l1{{n - 1, {root}}};
    for (const auto& g : columns[n - 1].groups) l1.push_back(g);
    std::vector<Group> l2;
    if (n >= 2) {
        l2.push_back({n - 2, {root}});
        for (const auto& g : columns[n - 2].groups) l2.push_back(g);
    }
    std::vector<std::size_t> starts;
    for (const auto* list : {&l1, &l2})
        for (const auto& g : *list) starts.push_back(g.first);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    auto first_with = [](const std::vector<Group>& list, std::size_t s) -> const std::vector<Token>* {
        for (const auto& g : list)
            if (g.first == s) return &g.second;
        return nullptr;
    };

    for (std::size_t s : starts) {
        if (out_of_time()) return false;
        std::vector<Token> tokens;
        if (const auto* from = first_with(l1, s)) {
            for (const Token& k : *from) {
                const bool may_edit = k.edits < c.edit_limit;
                for (const auto& [ch, p] : obs.alternatives) {
                    if (auto m = child(k.node, ch)) tokens.push_back({k.score + c.key_weight * p, m, k.edits});
                    if (!may_edit) continue;
                    for (std::size_t l = 0; l < kLetters; ++l) {
                        const std::uint16_t mid = nodes[k.node][l];
                        if (!mid) continue;
                        if (auto g = child(mid, ch))
                            tokens.push_back({k.score + c.key_weight * p - c.omission_penalty, g,
                                              static_cast<std::uint8_t>(k.edits + 1)});
                    }
                }
                if (may_edit && k.node != 0)
                    tokens.push_back({k.score - c.extra_key_penalty, k.node, static_cast<std::uint8_t>(k.edits + 1)});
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
                            tokens.push_back({k.score + c.key_weight * (p1 + p2) - c.swap_penalty, b,
                                              static_cast<std::uint8_t>(k.edits + 1)});
                    }
            }
        }
        if (tokens.size() >= 2) {
            stable(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) {
                if (a.node != b.node) return a.node < b.node;
                if (a.edits != b.edits) return a.edits < b.edits;
                return higher(a.score, b.score);
            });
            keep_first_of_each(tokens, [](const Token& a, const Token& b) { return a.node == b.node && a.edits == b.edits; });
        }
        float best = kNegInf;
        for (const Token& k : tokens) best = std::fmax(best, k.score);
        std::erase_if(tokens, [&](const Token& k) { return k.score < best - c.token_beam; });
        stable(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) { return higher(a.score, b.score); });
        if (tokens.size() > c.token_limit) tokens.resize(c.token_limit);

        std::vector<std::pair<std::uint16_t, float>> done;
        for (const Token& k : tokens) {
            const auto& term = decoder->terminals[k.node];
            if (term.first) done.emplace_back(term.second, k.score);
            if (k.edits < c.edit_limit)
                for (std::size_t l = 0; l < kLetters; ++l)
                    if (auto m = nodes[k.node][l]; m && decoder->terminals[m].first)
                        done.emplace_back(decoder->terminals[m].second, k.score - c.omission_penalty);
        }
        stable(done.begin(), done.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return higher(a.second, b.second);
        });
        keep_first_of_each(done, [](const auto& a, const auto& b) { return a.first == b.first; });
        for (const auto& [syl, score] : done) syllable_edges.push_back({s, score, syl});

        std::erase_if(tokens, [&](const Token& k) {
            const bool has_child = std::any_of(nodes[k.node].begin(), nodes[k.node].end(), [](std::uint16_t x) { return x != 0; });
            return !has_child && k.edits >= c.edit_limit;
        });
        if (!tokens.empty() && n - s < kMaxSpan) column.groups.emplace_back(s, std::move(tokens));
    }
    return true;
}

// ---- stage 2 ----
void Session::compute_column(Column& column, std::vector<SylEdge>& syllable_edges) const {
    const SearchConfig& c = config;
    using Group = std::pair<std::size_t, std::vector<Token>>;
    auto column_best = [&](std::size_t s) { return columns[s].best; };
    std::vector<Scored> totals;
    float largest = kNegInf;
    for (std::size_t i = 0; i < syllable_edges.size(); ++i) {
        const float total = syllable_edges[i].score + column_best(syllable_edges[i].start);
        totals.push_back({total, i});
        largest = std::fmax(largest, total);
    }
    std::erase_if(totals, [&](const Scored& x) { return x.total < largest - c.column_beam; });
    if (totals.size() > c.syllable_edge_limit) {
        stable(totals.begin(), totals.end(), [](const Scored& a, const Scored& b) { return higher(a.total, b.total); });
        totals.resize(c.syllable_edge_limit);
    }
    std::vector<SylEdge> kept;
    for (const auto& x : totals) kept.push_back(syllable_edges[x.index]);
    syllable_edges = std::move(kept);

    float top = kNegInf;
    for (const auto& [s, tokens] : column.groups) top = std::fmax(top, tokens.front().score + column_best(s));
    for (auto& [s, tokens] : column.groups) {
        const float b = column_best(s);
        std::erase_if(tokens, [&](const Token& k) { return k.score + b < top - c.column_beam; });
    }
    std::erase_if(column.groups, [](const Group& g) { return g.second.empty(); });
}

// ---- stage 3 ----
bool Session::extend_words(Column& column, const std::vector<SylEdge>& syllable_edges) const {
    const SearchConfig& c = config;
    const auto& model = decoder->model;
    auto edge_key = [&](const WordEdge& e) {
        return columns[e.start].best_state() + e.score - static_cast<float>(model.unigram()[e.word]) / 1000.0f;
    };
    auto edge_order = [&](std::vector<WordEdge>& edges, std::size_t keep) {
        std::vector<Scored> keys;
        keys.reserve(edges.size());
        for (std::size_t i = 0; i < edges.size(); ++i) keys.push_back({edge_key(edges[i]), i});
        stable(keys.begin(), keys.end(), [](const Scored& a, const Scored& b) { return higher(a.total, b.total); });
        if (keys.size() > keep) keys.resize(keep);
        std::vector<WordEdge> out;
        out.reserve(keys.size());
        for (const auto& k : keys) out.push_back(edges[k.index]);
        edges = std::move(out);
    };
    const auto entry_words = model.entry_word();
    const auto entry_costs = model.entry_reading();
    const auto entries = static_cast<std::uint32_t>(model.entry_count());
    float running = kNegInf;
    for (const SylEdge& e : syllable_edges) {
        if (out_of_time()) return false;
        std::vector<Open> opens;
        opens.push_back({{}, e.start, 0, entries, 0, 0.0f, 0});
        for (const auto& o : columns[e.start].opens) opens.push_back(o);
        for (const Open& o : opens) {
            if (o.count >= c.word_syllable_limit || o.count >= kWordSyllables) continue;
            const auto [lb, ub] = narrow(o.lo, o.hi, o.depth, e.syllable);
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
                const float total = base + ext.score + reading - static_cast<float>(model.unigram()[word]) / 1000.0f;
                if (total < running - c.column_beam) continue;
                running = std::fmax(running, total);
                column.edges.push_back({ext.syllables, o.start, word, ext.score + reading, ext.score, 0, ext.count});
                if (column.edges.size() >= 4 * c.edge_limit) edge_order(column.edges, c.edge_limit);
            }
            column.opens.push_back(ext);
        }
    }

    // Tidy the opens, then the word edges.
    float largest_open = kNegInf;
    if (column.opens.size() >= 2) {
        stable(column.opens.begin(), column.opens.end(), [](const Open& a, const Open& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.lo != b.lo) return a.lo < b.lo;
            if (a.hi != b.hi) return a.hi < b.hi;
            if (a.depth != b.depth) return a.depth < b.depth;
            return higher(a.score, b.score);
        });
        keep_first_of_each(column.opens, [](const Open& a, const Open& b) {
            return a.start == b.start && a.lo == b.lo && a.hi == b.hi && a.depth == b.depth;
        });
    }
    {
        std::vector<Scored> totals;
        for (std::size_t i = 0; i < column.opens.size(); ++i) {
            const float total = columns[column.opens[i].start].best_state() + column.opens[i].score;
            totals.push_back({total, i});
            largest_open = std::fmax(largest_open, total);
        }
        std::erase_if(totals, [&](const Scored& x) { return x.total < largest_open - c.column_beam; });
        if (totals.size() > c.open_limit) {
            stable(totals.begin(), totals.end(), [](const Scored& a, const Scored& b) { return higher(a.total, b.total); });
            totals.resize(c.open_limit);
        }
        std::vector<Open> kept;
        largest_open = kNegInf;
        for (const auto& x : totals) {
            kept.push_back(column.opens[x.index]);
            largest_open = std::fmax(largest_open, x.total);
        }
        column.opens = std::move(kept);
    }
    if (column.edges.size() >= 2) {
        stable(column.edges.begin(), column.edges.end(), [](const WordEdge& a, const WordEdge& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.word != b.word) return a.word < b.word;
            return higher(a.score, b.score);
        });
        keep_first_of_each(column.edges, [](const WordEdge& a, const WordEdge& b) { return a.start == b.start && a.word == b.word; });
    }
    if (!column.opens.empty())
        std::erase_if(column.edges, [&](const WordEdge& e) { return edge_key(e) < largest_open - c.column_beam; });
    if (column.edges.size() > c.edge_limit) edge_order(column.edges, c.edge_limit);
    return true;
}

bool Session::search() {
    if (out_of_time()) return false;
    const SearchConfig& c = config;
    Column column;
    std::vector<SylEdge> syllable_edges;
    if (!advance_syllables(column, syllable_edges)) return false;
    compute_column(column, syllable_edges);
    if (!extend_words(column, syllable_edges)) return false;

    // ---- stage 4: score the paths ending here ----
    if (out_of_time()) return false;
    std::vector<State> states;
    for (std::size_t i = 0; i < column.edges.size(); ++i) {
        const WordEdge& e = column.edges[i];
        const auto& from = columns[e.start].states;
        for (std::size_t j = 0; j < from.size(); ++j)
            states.push_back({std::pair{i, j}, from[j].score + language_score(from[j].word, e.word) + e.score, e.word});
    }
    if (states.size() >= 2) {
        stable(states.begin(), states.end(), [](const State& a, const State& b) {
            if (a.word != b.word) return a.word < b.word;
            return higher(a.score, b.score);
        });
        keep_first_of_each(states, [](const State& a, const State& b) { return a.word == b.word; });
        stable(states.begin(), states.end(), [](const State& a, const State& b) { return higher(a.score, b.score); });
    }
    if (states.size() > c.state_limit) states.resize(c.state_limit);
    column.states = std::move(states);
    float best = column.best_state();
    for (const Open& o : column.opens) best = std::fmax(best, columns[o.start].best_state() + o.score);
    column.best = best;
    columns.push_back(std::move(column));
    return true;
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
