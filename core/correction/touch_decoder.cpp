#include "core/correction/touch_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>

#include "core/correction/float_order.h"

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

// A layer in the making whose texts are only written out for the hypotheses it keeps: an entry is
// its parent's text and at most two letters after it. Offers and choice as assist::Layer's.
class PendingLayer {
public:
    struct Entry {
        const std::string* parent;
        std::array<char, 2> letters;
        std::uint8_t letter_count;
        std::uint64_t key;
        double score;
        assist::TrieStates states;
        std::uint8_t edits;
    };

    // Empty, keeping the storage for the next layer; no floor.
    void clear() {
        entries_.clear();
        for (std::uint32_t at : used_) slot_entry_[at] = 0;
        used_.clear();
        floor_.clear();
        floor_size_ = 0;
    }

    // From now on keeps the n-th best of the scores new keys are offered with.
    void keep_floor(std::size_t n) {
        floor_.clear();
        floor_size_ = n;
    }

    // Whether an offer scoring `score` can no longer be among the n best kept by best(n): a key's
    // score never falls, so n keys already stand above it.
    bool out_of_reach(double score) const {
        return floor_size_ > 0 && floor_.size() == floor_size_ && assist::total_order_key(score) < floor_.front();
    }

    void reserve(std::size_t n) {
        entries_.reserve(n);
        std::size_t size = 16;
        while (size < 2 * n) size *= 2;
        if (size > slot_key_.size()) rehash(size);
    }

    // A new key is appended (true); a known key is replaced only by a strictly better score.
    bool push(const Entry& e) {
        if (2 * (entries_.size() + 1) > slot_key_.size()) rehash(std::max<std::size_t>(16, 2 * slot_key_.size()));
        const std::size_t mask = slot_key_.size() - 1;
        for (std::size_t at = spread(e.key) & mask;; at = (at + 1) & mask) {
            if (slot_entry_[at] == 0) {
                entries_.push_back(e);
                slot_key_[at] = e.key;
                slot_entry_[at] = static_cast<std::uint32_t>(entries_.size());
                used_.push_back(static_cast<std::uint32_t>(at));
                if (floor_size_ > 0) raise_floor(assist::total_order_key(e.score));
                return true;
            }
            if (slot_key_[at] == e.key) {
                Entry& held = entries_[slot_entry_[at] - 1];
                if (e.score > held.score) held = e;
                return false;
            }
        }
    }

    // The at most `n` best, highest score first, equal scores by text in byte order, then by arrival.
    // Chosen on packed (score, arrival) keys; only runs of equal scores are then ordered by text,
    // the last run with every entry of its score.
    void best(std::size_t n, std::vector<assist::Hyp>& out) {
        order_.clear();
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            order_.push_back({~static_cast<std::uint64_t>(assist::total_order_key(entries_[i].score)) ^ (std::uint64_t{1} << 63), i});
        const std::size_t keep = std::min(n, order_.size());
        const auto cut = order_.begin() + static_cast<std::ptrdiff_t>(keep);
        assist::sort_first(order_.begin(), cut, order_.end(), std::less<>());
        auto by_text = [this](const Packed& a, const Packed& b) {
            if (int c = compare_texts(entries_[a.second], entries_[b.second]); c != 0) return c < 0;
            return a.second < b.second;
        };
        if (keep > 0) {
            const std::uint64_t last = order_[keep - 1].first;
            auto run = cut;
            while (run != order_.begin() && (run - 1)->first == last) --run;
            // Entries of the last kept score beyond the cut join its run before the choice by text.
            const auto tail = std::partition(cut, order_.end(), [&](const Packed& p) { return p.first == last; });
            if (tail != cut) {
                std::sort(run, tail, by_text);
            } else if (cut - run > 1) {
                std::sort(run, cut, by_text);
            }
            for (auto it = order_.begin(); it != run;) {
                auto next = it + 1;
                while (next != run && next->first == it->first) ++next;
                if (next - it > 1) std::sort(it, next, by_text);
                it = next;
            }
        }
        // Written over what `out` held, reusing its texts' storage.
        out.resize(keep);
        for (std::size_t i = 0; i < keep; ++i) {
            const Entry& e = entries_[order_[i].second];
            assist::Hyp& h = out[i];
            h.text.assign(*e.parent).append(e.letters.data(), e.letter_count);
            h.key = e.key;
            h.score = e.score;
            h.states = e.states;
            h.edits = e.edits;
        }
    }

private:
    // `floor_` is a min-heap of the best `floor_size_` offers of new keys.
    void raise_floor(std::int64_t key) {
        if (floor_.size() < floor_size_) {
            floor_.push_back(key);
            std::push_heap(floor_.begin(), floor_.end(), std::greater<>());
        } else if (key > floor_.front()) {
            std::pop_heap(floor_.begin(), floor_.end(), std::greater<>());
            floor_.back() = key;
            std::push_heap(floor_.begin(), floor_.end(), std::greater<>());
        }
    }

    static std::size_t spread(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 32); }

    void rehash(std::size_t size) {
        slot_key_.assign(size, 0);
        slot_entry_.assign(size, 0);
        used_.clear();
        const std::size_t mask = size - 1;
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = spread(entries_[i].key) & mask;
            while (slot_entry_[at] != 0) at = (at + 1) & mask;
            slot_key_[at] = entries_[i].key;
            slot_entry_[at] = i + 1;
            used_.push_back(static_cast<std::uint32_t>(at));
        }
    }

    // Byte order of two entries' texts, as std::string::compare of the written-out texts.
    static int compare_texts(const Entry& a, const Entry& b) {
        const std::size_t na = a.parent->size() + a.letter_count, nb = b.parent->size() + b.letter_count;
        auto at = [](const Entry& e, std::size_t i) {
            return static_cast<unsigned char>(i < e.parent->size() ? (*e.parent)[i] : e.letters[i - e.parent->size()]);
        };
        for (std::size_t i = 0; i < std::min(na, nb); ++i)
            if (at(a, i) != at(b, i)) return at(a, i) < at(b, i) ? -1 : 1;
        return na < nb ? -1 : na > nb ? 1 : 0;
    }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> slot_key_;     // open addressing over the keys
    std::vector<std::uint32_t> slot_entry_;  // entry index + 1; 0 free
    std::vector<std::uint32_t> used_;        // the slots taken, cleared one by one
    using Packed = std::pair<std::uint64_t, std::uint32_t>;  // (score key descending, entry)
    std::vector<Packed> order_;
    std::vector<std::int64_t> floor_;
    std::size_t floor_size_ = 0;
};

// Layer j + 1 from layer j and touch j.
std::vector<assist::Hyp> next_layer(const DecodeCache& cache, const assist::SyllableTrie& trie, std::size_t j,
                                    const DecodeParams& p) {
    const auto& alphabet = trie.alphabet();
    const auto& from = cache.layers[j];
    using Entry = PendingLayer::Entry;

    // The two layers in the making and the beam between them keep their storage from key to key.
    // Each keeps the n-th best offer of a new key, below which nothing offered can be kept: such
    // offers are not worked out (a trie walk) nor made.
    thread_local PendingLayer scratch, layer;
    thread_local std::vector<assist::Hyp> beam;
    const std::size_t n = p.beam_width;

    // Letters no touch stands for, before this touch. Insertions score their hypothesis plus a
    // constant and `from` is best first: they come in falling order (without NaN), and the first
    // out of reach ends them.
    scratch.clear();
    scratch.keep_floor(n);
    scratch.reserve(2 * from.size());
    for (const auto& h : from) scratch.push({&h.text, {}, 0, h.key, h.score, h.states, h.edits});
    const bool falling = std::none_of(from.begin(), from.end(), [](const assist::Hyp& h) { return std::isnan(h.score); });
    if (!from.empty()) {
        const double best = from.front().score;
        for (const auto& h : from) {
            if (h.edits >= p.max_edits || !(h.score >= best - p.beam_margin)) continue;
            const double score = h.score + p.insert_cost;
            if (falling && scratch.out_of_reach(score)) break;
            const std::uint64_t letters = trie.next_letters(h.states);
            for (std::size_t i = 0; i < alphabet.size(); ++i) {
                if (i < 64 && !(letters >> i & 1)) continue;
                auto states = trie.advance(h.states, i);
                if (states.empty()) continue;
                scratch.push({&h.text, {alphabet[i], 0}, 1, extend_hyp_key(h.key, i), score, states,
                              static_cast<std::uint8_t>(h.edits + 1)});
            }
        }
    }
    scratch.best(n, beam);

    layer.clear();
    layer.keep_floor(n);
    const auto& candidates = cache.candidates[j];
    layer.reserve(beam.size() * (candidates.size() + 1) + cache.layers[j - (j >= 1 ? 1 : 0)].size());
    for (const auto& h : beam) {
        for (const auto& [i, lp] : candidates) {
            const double score = h.score + lp;
            if (layer.out_of_reach(score)) continue;
            auto states = trie.advance(h.states, i);
            if (states.empty()) continue;
            layer.push({&h.text, {alphabet[i], 0}, 1, extend_hyp_key(h.key, i), score, states, h.edits});
        }
        if (j >= 1 && h.edits < p.max_edits && !layer.out_of_reach(h.score + p.skip_cost))
            layer.push({&h.text, {}, 0, h.key, h.score + p.skip_cost, h.states, static_cast<std::uint8_t>(h.edits + 1)});
    }
    // Two neighbours typed in the wrong order: from the layer before the previous touch.
    if (j >= 1 && !cache.candidates[j - 1].empty() && !candidates.empty()) {
        const auto [a, pa] = cache.candidates[j - 1].front();
        const auto [b, pb] = candidates.front();
        if (a != b) {
            for (const auto& h : cache.layers[j - 1]) {
                if (h.edits >= p.max_edits || layer.out_of_reach(h.score + pa + pb + p.swap_cost)) continue;
                auto after_b = trie.advance(h.states, b);
                if (after_b.empty()) continue;
                auto after_a = trie.advance(after_b, a);
                if (after_a.empty()) continue;
                layer.push(Entry{&h.text, {alphabet[b], alphabet[a]}, 2, extend_hyp_key(extend_hyp_key(h.key, b), a),
                                 h.score + pa + pb + p.swap_cost, after_a, static_cast<std::uint8_t>(h.edits + 1)});
            }
        }
    }
    std::vector<assist::Hyp> out;
    layer.best(n, out);
    return out;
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
