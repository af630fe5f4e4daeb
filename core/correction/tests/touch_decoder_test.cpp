/*
 * Drives decode_touches with touches on or near key centres and reads the cache it leaves behind,
 * so the tests see rows, candidate keys and beam layers as well as the candidates handed back.
 * Calls that share a DecodeCache build on each other: the counters add up and a later call keeps
 * the unchanged prefix of touches, so the order of calls within a test matters. Some tests work
 * out an edited hypothesis's score from the rows and costs; offered_layer rebuilds a whole layer
 * by plain offers, as a reference for the pruned search.
 */
#include "core/correction/touch_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "core/correction/fix_state.h"
#include "core/correction/layer.h"

namespace tavik::core {
namespace {

using assist::Point;

assist::Layout qwerty() { return {QWERTY_GRID(), false}; }

// The centre of each key of `typed` on the default grid.
std::vector<Point> centres(std::string_view typed) {
    // A character with no key on the grid adds no point, so the result can be shorter than
    // `typed`, while decode_touches expects one point per character.
    std::vector<Point> out;
    for (char c : typed)
        for (const auto& k : QWERTY_GRID())
            if (k.label == static_cast<char32_t>(c)) out.push_back({k.cx, k.cy});
    return out;
}

// The pointer leads into `layer` itself and holds only until that layer is changed; null means
// that no hypothesis has this text.
const assist::Hyp* find(const std::vector<assist::Hyp>& layer, std::string_view text) {
    auto it = std::find_if(layer.begin(), layer.end(), [&](const assist::Hyp& h) { return h.text == text; });
    return it == layer.end() ? nullptr : &*it;
}

std::vector<std::string> texts(const std::vector<assist::Hyp>& layer) {
    std::vector<std::string> out;
    for (const auto& h : layer) out.push_back(h.text);
    return out;
}

TEST(TouchDecoder, HypothesisKeysFollowFnvWithRotation) {
    // Independent values: rotl5(((k ^ (i + 1)) * 0x100000001b3) mod 2^64).
    EXPECT_EQ(extend_hyp_key(kHypKeyBasis, 0), 0xec778990c036c595ULL);
    // 13 and 8 are the alphabet indices of n and i, so this is the key of "ni". The index goes in
    // plus one, so that index 0 also changes the key.
    EXPECT_EQ(extend_hyp_key(extend_hyp_key(kHypKeyBasis, 13), 8), 0x1bb39ed3f3117e81ULL);
}

TEST(TouchDecoder, ANewKeyComputesOneRowAndOneLayer) {
    DecodeCache cache;
    const auto params = kLettersTuning.decode_params(false);
    const auto& trie = assist::letter_trie();
    decode_touches(cache, "ni", trie, qwerty(), centres("ni"), params);
    EXPECT_EQ(cache.rows_computed, 2u);
    EXPECT_EQ(cache.layers_computed, 2u);
    // A copy, since the next call appends to the cache's own layers.
    const auto before = cache.layers;

    auto pass = decode_touches(cache, "nih", trie, qwerty(), centres("nih"), params);
    EXPECT_EQ(cache.rows_computed, 3u);
    EXPECT_EQ(cache.layers_computed, 3u);
    // One more layer than touches: layer 0 holds just the empty hypothesis, from which the first
    // touch starts.
    ASSERT_EQ(cache.layers.size(), 4u);
    for (std::size_t j = 0; j < before.size(); ++j) EXPECT_EQ(texts(cache.layers[j]), texts(before[j])) << j;
    ASSERT_FALSE(pass.candidates.empty());
    EXPECT_EQ(pass.candidates.front().text, "nih");
    EXPECT_EQ(pass.texts.front(), "nih");
    EXPECT_FALSE(pass.candidates.front().complete);  // "nih" ends inside a syllable (nihao)
    // The literal score is the row values of the typed keys.
    EXPECT_DOUBLE_EQ(pass.literal_score, cache.rows[0][13] + cache.rows[1][8] + cache.rows[2][7]);

    // Moving the second touch recomputes from it: two rows and two layers.
    auto moved = centres("nih");
    moved[1].x += 0.01;
    decode_touches(cache, "nih", trie, qwerty(), moved, params);
    // Touches are compared exactly, so even a shift of 0.01 ends the shared prefix at one touch.
    // Rows 1 and 2 are worked out again, which takes the counter from 3 to 5.
    EXPECT_EQ(cache.rows_computed, 5u);
    EXPECT_EQ(cache.layers_computed, 5u);

    // Fewer touches cut the cache back without computing anything.
    decode_touches(cache, "n", trie, qwerty(), centres("n"), params);
    // Layer 0 and the layer after n stay; the counters never go down when the cache is cut.
    EXPECT_EQ(cache.layers.size(), 2u);
    EXPECT_EQ(cache.rows_computed, 5u);
}

TEST(TouchDecoder, AChangedParameterOrKeyDiscardsEveryLayer) {
    const auto& trie = assist::letter_trie();
    const auto base = kLettersTuning.decode_params(false);
    struct Case {
        const char* name;
        std::function<void(DecodeParams&, assist::Layout&)> change;
    };
    // Each case alters one field of the parameters or of one key. Even final_hyps, which only
    // limits how many candidates are handed on, discards the layers, because the parameters are
    // compared as a whole.
    const Case cases[] = {
        {"spread", [](DecodeParams& p, assist::Layout&) { p.spread_x = 0.5; }},
        {"insert cost", [](DecodeParams& p, assist::Layout&) { p.insert_cost = -5.5; }},
        {"beam width", [](DecodeParams& p, assist::Layout&) { p.beam_width = 47; }},
        {"final hyps", [](DecodeParams& p, assist::Layout&) { p.final_hyps = 5; }},
        {"NaN never matches", [](DecodeParams& p, assist::Layout&) { p.skip_cost = std::nan(""); }},
        {"key width", [](DecodeParams&, assist::Layout& l) { l.keys[3].width = 1.1; }},
        {"key label", [](DecodeParams&, assist::Layout& l) { l.keys[3].label = U'R'; }},
    };
    for (const auto& c : cases) {
        DecodeCache cache;
        auto params = base;
        auto layout = qwerty();
        c.change(params, layout);
        decode_touches(cache, "zhong", trie, layout, centres("zhong"), params);
        decode_touches(cache, "zhong", trie, layout, centres("zhong"), params);
        // Same block and keys again: reused, unless a NaN is in the block.
        const std::uint64_t again = std::isnan(params.skip_cost) ? 10 : 5;
        // "zhong" has five touches: 5 rows when the second call reuses the first, 10 when NaN,
        // unequal even to itself, makes the second call start over.
        EXPECT_EQ(cache.rows_computed, again) << c.name;
        decode_touches(cache, "zhong", trie, qwerty(), centres("zhong"), base);
        // Going back to the unchanged parameters and layout is a mismatch too, so five more rows
        // are added, giving 10 or 15.
        EXPECT_EQ(cache.rows_computed, again + 5) << c.name;
    }
}

TEST(TouchDecoder, FirstTouchIsNeitherSkippedNorSwappedButInsertionsMayPrecedeIt) {
    DecodeCache cache;
    const auto params = kLettersTuning.decode_params(false);
    decode_touches(cache, "h", assist::letter_trie(), qwerty(), centres("h"), params);
    const auto& first = cache.layers[1];
    // Skipping a touch keeps the text as it was, so a skipped first touch would show up as an
    // empty text in layer 1.
    for (const auto& h : first) EXPECT_FALSE(h.text.empty()) << "a skipped first touch";
    // z inserted before the touch on h spells zh.
    const auto* zh = find(first, "zh");
    ASSERT_NE(zh, nullptr);
    EXPECT_EQ(zh->edits, 1);
    // The empty hypothesis scores 0, the inserted z adds insert_cost, and the touch then adds its
    // own value for h, index 7. Only the insertion counts as an edit.
    EXPECT_DOUBLE_EQ(zh->score, params.insert_cost + cache.rows[0][7]);
}

TEST(TouchDecoder, NeighboursTypedInTheWrongOrderAreSwapped) {
    DecodeCache cache;
    const auto params = kLettersTuning.decode_params(false);
    // "in" starts no syllable; "ni" is one.
    auto pass = decode_touches(cache, "in", assist::letter_trie(), qwerty(), centres("in"), params);
    const auto* ni = find(cache.layers[2], "ni");
    ASSERT_NE(ni, nullptr);
    // "ni" can also be reached by inserting n before the first touch and skipping the second, at
    // two edits. Both routes share one key and the better score is kept, so a count of 1 shows
    // that the swap won.
    EXPECT_EQ(ni->edits, 1);
    // Each touch keeps the score of the letter it was nearest to: i (8) from the first row, n (13)
    // from the second. Only the order of the letters in the text changes.
    EXPECT_DOUBLE_EQ(ni->score, cache.rows[0][8] + cache.rows[1][13] + params.swap_cost);
    auto it = std::find_if(pass.candidates.begin(), pass.candidates.end(), [](const FixCandidate& c) { return c.text == "ni"; });
    ASSERT_NE(it, pass.candidates.end());
    EXPECT_TRUE(it->complete);
    EXPECT_EQ(it->edits, 1);
    EXPECT_EQ(find(cache.layers[2], ""), nullptr);  // the first touch is never skipped
}

TEST(TouchDecoder, EditsStopAtTheTuningsLimit) {
    const auto& trie = assist::letter_trie();
    {
        DecodeCache cache;
        decode_touches(cache, "zhongguo", trie, qwerty(), centres("zhongguo"), kLettersTuning.decode_params(false));
        std::uint8_t most = 0;
        for (const auto& layer : cache.layers)
            for (const auto& h : layer) most = std::max(most, h.edits);
        // Equality checks both sides of the limit: two edits are really reached, and no hypothesis
        // goes beyond them.
        EXPECT_EQ(most, 2);
    }
    DecodeCache cache;
    const auto& digits = assist::digit_trie();
    assist::Layout keypad{PHONE_KEYPAD(), false};
    std::vector<Point> points;
    for (char c : std::string_view("94664")) {
        // The keypad's keys are taken in digit order from 2, so '9' is at index 7 and '4' at index
        // 2.
        const auto& k = PHONE_KEYPAD()[static_cast<std::size_t>(c - '2')];
        points.push_back({k.cx, k.cy});
    }
    auto pass = decode_touches(cache, "94664", digits, keypad, points, kT9Tuning.decode_params(false));
    for (const auto& layer : cache.layers)
        for (const auto& h : layer) EXPECT_LE(h.edits, 1);
    ASSERT_FALSE(pass.candidates.empty());
    EXPECT_EQ(pass.candidates.front().text, "94664");
}

TEST(TouchDecoder, CandidatesAreCutAtTheBeamMarginAndUnratedKeysScoreMinusFifty) {
    const auto& trie = assist::letter_trie();
    // A layout without q: q is never substituted and its row entry stays -50.
    assist::Layout layout{{}, false};
    for (const auto& k : QWERTY_GRID())
        if (k.label != U'q') layout.keys.push_back(k);
    DecodeCache cache;
    const auto params = kLettersTuning.decode_params(false);
    auto pass = decode_touches(cache, "qi", trie, layout, {{0.5, 0.675}, centres("i")[0]}, params);
    // Index 16 is q. The row starts out filled with kUnratedKey and only keys the layout rates are
    // written over it.
    EXPECT_EQ(cache.rows[0][16], kUnratedKey);
    // An unrated letter does not stop the typed text from being scored; it just weighs it down by
    // 50.
    EXPECT_DOUBLE_EQ(pass.literal_score, kUnratedKey + cache.rows[1][8]);
    for (const auto& [key, p] : cache.candidates[0]) {
        EXPECT_NE(key, 16u);
        // Candidates come best first, so the front is the score from which the margin is measured.
        EXPECT_GE(p, cache.candidates[0].front().second - params.beam_margin);
    }
    // A very tight spread leaves only the touched key within the margin.
    auto tight = params;
    tight.spread_x = tight.spread_y = 0.05;
    DecodeCache narrow;
    decode_touches(narrow, "w", trie, qwerty(), centres("w"), tight);
    ASSERT_EQ(narrow.candidates[0].size(), 1u);
    EXPECT_EQ(narrow.candidates[0][0].first, 22u);
}

// Layer j + 1 as every offer into a plain assist::Layer makes it, with no bound on what is scored.
std::vector<assist::Hyp> offered_layer(const DecodeCache& cache, const assist::SyllableTrie& trie, std::size_t j,
                                       const DecodeParams& p) {
    const auto& alphabet = trie.alphabet();
    const auto& from = cache.layers[j];
    // Holds the hypotheses before the touch: those of layer j as they are, plus those with one
    // letter inserted.
    assist::Layer scratch;
    for (const auto& h : from) scratch.push(h);
    // The loop runs over `from`, not over `scratch`, so at most one letter is inserted before each
    // touch.
    for (const auto& h : from) {
        // Written as a negated >= so that a NaN score is passed over as well. The margin counts
        // from the best hypothesis of the layer.
        if (h.edits >= p.max_edits || !(h.score >= from.front().score - p.beam_margin)) continue;
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            if (auto states = trie.advance(h.states, i); !states.empty())
                scratch.push({h.text + alphabet[i], extend_hyp_key(h.key, i), h.score + p.insert_cost, states,
                              static_cast<std::uint8_t>(h.edits + 1)});
    }
    // Insertions compete with the unedited hypotheses for the beam here, before the touch is
    // scored. Leaving out this cut would let more hypotheses reach the touch than next_layer
    // allows.
    const auto beam = std::move(scratch).best(p.beam_width);
    assist::Layer layer;
    const auto& candidates = cache.candidates[j];
    for (const auto& h : beam) {
        for (const auto& [i, lp] : candidates)
            if (auto states = trie.advance(h.states, i); !states.empty())
                layer.push({h.text + alphabet[i], extend_hyp_key(h.key, i), h.score + lp, states, h.edits});
        // Text, key and trie states stay the same; only the score and the edit count record that
        // the touch was dropped.
        if (j >= 1 && h.edits < p.max_edits)
            layer.push({h.text, h.key, h.score + p.skip_cost, h.states, static_cast<std::uint8_t>(h.edits + 1)});
    }
    if (j >= 1 && !cache.candidates[j - 1].empty() && !candidates.empty()) {
        const auto [a, pa] = cache.candidates[j - 1].front();
        const auto [b, pb] = candidates.front();
        // A swap uses up two touches, so it starts from the beam before both. The touches read a
        // then b and are taken as b then a, using only the best candidate of each; if these are
        // the same letter there is nothing to swap.
        for (const auto& h : cache.layers[j - 1]) {
            if (a == b || h.edits >= p.max_edits) continue;
            const auto after = trie.advance(trie.advance(h.states, b), a);
            if (!after.empty())
                layer.push({h.text + alphabet[b] + alphabet[a], extend_hyp_key(extend_hyp_key(h.key, b), a),
                            h.score + pa + pb + p.swap_cost, after, static_cast<std::uint8_t>(h.edits + 1)});
        }
    }
    return std::move(layer).best(p.beam_width);
}

TEST(TouchDecoder, EveryLayerEqualsTheOneEveryOfferWouldMake) {
    // Jittered touches, narrow and wide beams (the bound on insertions cuts most in a narrow one,
    // none where the layer before holds fewer than the beam), both tries; touches on the key
    // centres for many equal scores.
    struct Case {
        const char* typed;
        bool digits;
        std::uint64_t beam;
        // Standard deviation of the random shift given to each coordinate, in the grid's units.
        double jitter;
    };
    const Case cases[] = {
        {"woxiangqubeijingkank", false, 48, 0.3}, {"zhongguorenmin", false, 4, 0.45},
        {"qingwenniyaoqunali", false, 12, 0.6},   {"xiexienizhendeh", false, 200, 0.3},
        {"94264782342", true, 48, 0.4},           {"9466494664", true, 3, 0.5},
        {"shishishishi", false, 2, 0.0},          {"zhangzhang", false, 5, 0.0},
    };
    for (const auto& c : cases) {
        const auto& trie = c.digits ? assist::digit_trie() : assist::letter_trie();
        const auto& grid = c.digits ? PHONE_KEYPAD() : QWERTY_GRID();
        const assist::Layout layout{grid, false};
        auto params = (c.digits ? kT9Tuning : kLettersTuning).decode_params(false);
        params.beam_width = c.beam;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Seeded per run so that a failure can be repeated. The distribution may give other
            // values in another standard library, which does no harm: the expected layer is built
            // from the same cache.
            std::mt19937 rng(seed);
            std::normal_distribution<double> jitter(0.0, c.jitter);
            std::vector<Point> points;
            for (char ch : std::string_view(c.typed))
                for (const auto& k : grid)
                    if (k.label == static_cast<char32_t>(ch)) points.push_back({k.cx + jitter(rng), k.cy + jitter(rng)});
            DecodeCache cache;
            const std::string typed = c.typed;
            // Grows the input by one touch per step, as typing does, so each layer comes from a
            // reused cache.
            for (std::size_t n = 1; n <= typed.size(); ++n) {
                const std::vector<Point> prefix(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
                decode_touches(cache, std::string_view(typed).substr(0, n), trie, layout, prefix, params);
                // Built from the decoder's own layers n - 1 and, for swaps, n - 2, so a difference
                // points to the step that made it and is not carried over from an earlier one.
                const auto expected = offered_layer(cache, trie, n - 1, params);
                const auto& got = cache.layers[n];
                // Must stop the test here, since the loop below indexes both lists by the same i.
                ASSERT_EQ(got.size(), expected.size()) << c.typed << " " << seed << " " << n;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].text, expected[i].text) << c.typed << " " << seed << " " << n << " " << i;
                    EXPECT_EQ(got[i].key, expected[i].key);
                    // Compares bits, not values within a tolerance. Floating-point sums depend on
                    // the order of their terms, so offered_layer has to add score, touch values
                    // and costs in the same order as next_layer.
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i].score), std::bit_cast<std::uint64_t>(expected[i].score));
                    EXPECT_EQ(got[i].states, expected[i].states);
                    EXPECT_EQ(got[i].edits, expected[i].edits);
                }
            }
        }
    }
}

TEST(TouchDecoder, HandsOnAtMostTheHypothesesOfTheLastLayer) {
    // Two syllables a and b over the alphabet "ab", a beam of 4: the last layer holds 4.
    assist::SyllableTrie trie("ab");
    trie.insert("a");
    trie.insert("b");
    assist::Layout layout{{{0.5, 0.5, 1, 1, U'a'}, {1.5, 0.5, 1, 1, U'b'}}, false};
    auto params = kLettersTuning.decode_params(false);
    params.beam_width = 4;
    // Guards the premise of the test: final_hyps must exceed the beam of 4, so that min(6, 4) is
    // decided by the size of the layer and not by the setting.
    ASSERT_EQ(params.final_hyps, 6u);
    DecodeCache cache;
    auto pass = decode_touches(cache, "ab", trie, layout, {{0.5, 0.5}, {1.5, 0.5}}, params);
    ASSERT_EQ(cache.layers.back().size(), 4u);
    EXPECT_EQ(pass.candidates.size(), 4u);
    EXPECT_EQ(pass.candidates.front().text, "ab");
    EXPECT_EQ(pass.candidates.front().edits, 0);
}

}  // namespace
}  // namespace tavik::core
