#include "core/correction/touch_decoder.h"

#include <algorithm>
#include <bit>

namespace tavik::core {
namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::optional<std::size_t> alphabet_index(const assist::SyllableTrie& trie, char32_t label) {
    if (label > 0x7f) return std::nullopt;
    return trie.index_of(static_cast<char>(label));
}

void observe(DecodeCache& cache, const assist::SyllableTrie& trie, const assist::Layout& layout, assist::Point touch,
             const DecodeParams& params) {
    const auto probs = layout.log_probs(touch.x, touch.y, params.spread_x, params.spread_y);
    std::vector<double> row(trie.alphabet().size(), kUnratedKey);
    std::vector<std::pair<std::size_t, double>> candidates;
    for (const auto& [label, p] : probs)
        if (auto i = alphabet_index(trie, label)) row[*i] = p;
    if (!probs.empty()) {
        const double floor = probs.front().second - params.beam_margin;
        for (const auto& [label, p] : probs)
            if (auto i = alphabet_index(trie, label); i && p >= floor) candidates.emplace_back(*i, p);
    }
    cache.touches.push_back(touch);
    cache.rows.push_back(std::move(row));
    cache.candidates.push_back(std::move(candidates));
    ++cache.rows_computed;
}

// Layer j + 1 from layer j and touch j.
std::vector<assist::Hyp> next_layer(const DecodeCache& cache, const assist::SyllableTrie& trie, std::size_t j,
                                    const DecodeParams& p) {
    const auto& alphabet = trie.alphabet();
    const auto& from = cache.layers[j];

    // Letters no touch stands for, before this touch.
    assist::Layer scratch;
    scratch.reserve(from.size() * (alphabet.size() + 1));
    for (const auto& h : from) scratch.push(h);
    if (!from.empty()) {
        const double best = from.front().score;
        for (const auto& h : from) {
            if (h.edits >= p.max_edits || !(h.score >= best - p.beam_margin)) continue;
            for (std::size_t i = 0; i < alphabet.size(); ++i) {
                auto states = trie.advance(h.states, i);
                if (states.empty()) continue;
                scratch.push({h.text + alphabet[i], extend_hyp_key(h.key, i), h.score + p.insert_cost, states,
                              static_cast<std::uint8_t>(h.edits + 1)});
            }
        }
    }
    const auto beam = std::move(scratch).best(p.beam_width);

    assist::Layer layer;
    const auto& candidates = cache.candidates[j];
    layer.reserve(beam.size() * (candidates.size() + 1) + cache.layers[j - (j >= 1 ? 1 : 0)].size());
    for (const auto& h : beam) {
        for (const auto& [i, lp] : candidates) {
            auto states = trie.advance(h.states, i);
            if (states.empty()) continue;
            layer.push({h.text + alphabet[i], extend_hyp_key(h.key, i), h.score + lp, states, h.edits});
        }
        if (j >= 1 && h.edits < p.max_edits) {
            assist::Hyp skipped = h;
            skipped.score += p.skip_cost;
            ++skipped.edits;
            layer.push(std::move(skipped));
        }
    }
    // Two neighbours typed in the wrong order: from the layer before the previous touch.
    if (j >= 1 && !cache.candidates[j - 1].empty() && !candidates.empty()) {
        const auto [a, pa] = cache.candidates[j - 1].front();
        const auto [b, pb] = candidates.front();
        if (a != b) {
            for (const auto& h : cache.layers[j - 1]) {
                if (h.edits >= p.max_edits) continue;
                auto after_b = trie.advance(h.states, b);
                if (after_b.empty()) continue;
                auto after_a = trie.advance(after_b, a);
                if (after_a.empty()) continue;
                layer.push({h.text + alphabet[b] + alphabet[a], extend_hyp_key(extend_hyp_key(h.key, b), a),
                            h.score + pa + pb + p.swap_cost, after_a, static_cast<std::uint8_t>(h.edits + 1)});
            }
        }
    }
    return std::move(layer).best(p.beam_width);
}

}  // namespace

std::uint64_t extend_hyp_key(std::uint64_t key, std::size_t index) {
    return std::rotl((key ^ (static_cast<std::uint64_t>(index) + 1)) * kFnvPrime, 5);
}

TouchPass decode_touches(DecodeCache& cache, std::string_view typed, const assist::SyllableTrie& trie,
                         const assist::Layout& layout, const std::vector<assist::Point>& points,
                         const DecodeParams& params) {
    const bool reuse = cache.keys && cache.trie == &trie && cache.params == params && assist::same_keys(*cache.keys, layout.keys);
    if (!reuse) {
        cache.touches.clear();
        cache.rows.clear();
        cache.candidates.clear();
        cache.layers.clear();
        cache.trie = &trie;
        cache.params = params;
        cache.keys = layout.keys;
    }

    std::size_t k = 0;
    while (k < cache.touches.size() && k < points.size() && cache.touches[k] == points[k]) ++k;
    cache.touches.resize(k);
    cache.rows.resize(k);
    cache.candidates.resize(k);
    if (cache.layers.size() > k + 1) cache.layers.resize(k + 1);
    if (cache.layers.empty())
        cache.layers.push_back({assist::Hyp{"", kHypKeyBasis, 0.0, assist::TrieStates::start(), 0}});

    const std::size_t n = points.size();
    for (std::size_t j = k; j < n; ++j) observe(cache, trie, layout, points[j], params);
    while (cache.layers.size() <= n) {
        cache.layers.push_back(next_layer(cache, trie, cache.layers.size() - 1, params));
        ++cache.layers_computed;
    }

    TouchPass out;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        auto index = trie.index_of(typed[i]);
        out.literal_score += index && i < cache.rows.size() ? cache.rows[i][*index] : kUnratedKey;
    }
    const auto& last = cache.layers[n];
    const std::size_t count = std::min<std::uint64_t>(params.final_hyps, last.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& h = last[i];
        bool complete = false;
        for (std::uint8_t s = 0; s < h.states.count; ++s) complete = complete || trie.terminal(h.states.ids[s]);
        out.candidates.push_back({h.text, h.score, complete, h.edits});
        out.texts.push_back(h.text);
    }
    return out;
}

}  // namespace tavik::core
