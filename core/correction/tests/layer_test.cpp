/*
 * Feeds hypotheses into a Layer and checks which ones survive and in what order. push keeps one
 * hypothesis per key, and best(n) returns at most n of them: higher scores first, equal scores in
 * text order, NaN ahead of them all.
 */
#include "core/correction/layer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavik::core::assist {
namespace {

Hyp hyp(std::string text, std::uint64_t key, double score) { return Hyp{std::move(text), key, score, {}, 0}; }

std::vector<std::string> texts(const std::vector<Hyp>& hyps) {
    std::vector<std::string> out;
    for (const Hyp& h : hyps) out.push_back(h.text);
    return out;
}

TEST(Layer, PushRecombinesByKey) {
    Layer l;
    l.push(hyp("first", 1, -1.0));
    l.push(hyp("tie", 1, -1.0));  // a tie keeps the first
    l.push(hyp("other", 2, -3.0));
    l.push(hyp("nan", 2, std::nan("")));  // a NaN never replaces
    l.push(hyp("better", 1, -0.5));        // replaced in place
    EXPECT_EQ(texts(l.hyps()), (std::vector<std::string>{"better", "other"}));
}

TEST(Layer, BestRanksByScoreThenText) {
    Layer l;
    l.push(hyp("ab", 1, -1.0));
    l.push(hyp("a", 2, -1.0));
    l.push(hyp("z", 3, -0.5));
    l.push(hyp("n", 4, std::nan("")));
    l.push(hyp("m", 5, -std::numeric_limits<double>::infinity()));
    // Each call works on its own copy of l, so none can affect the next. a and ab tie at -1.0 and
    // are ordered by text, not by push order.
    EXPECT_EQ(texts(Layer(l).best(10)), (std::vector<std::string>{"n", "z", "a", "ab", "m"}));
    EXPECT_EQ(texts(Layer(l).best(2)), (std::vector<std::string>{"n", "z"}));
    EXPECT_TRUE(Layer(l).best(0).empty());
    EXPECT_TRUE(Layer().best(3).empty());
}

}  // namespace
}  // namespace tavik::core::assist
