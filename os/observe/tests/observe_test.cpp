/*
 * Checks how callbacks, the tokens that hold them and the published values behave over their
 * lifetimes. Most cases let callbacks append to a vector captured by reference and compare it with
 * the expected order of calls. The signal cases cover tokens that die early, move or outlive their
 * source, and callbacks that drop tokens or the signal itself in the middle of an emit. The
 * published cases cover which sets are announced and what subscribers see when one of them sets
 * again.
 */
#include "os/observe/published.h"
#include "os/observe/signal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::os::observe {
namespace {

TEST(Signal, TokenLifetimeDecidesTheConnection) {
    Signal<int, std::string> signal;
    std::vector<std::string> heard;
    Subscription kept = signal.connect([&](const int& n, const std::string& s) { heard.push_back("kept" + std::to_string(n) + s); });
    {
        Subscription temporary = signal.connect([&](const int&, const std::string&) { heard.push_back("temporary"); });
        signal.emit(1, "a");
    }
    Subscription moved_from = signal.connect([&](const int&, const std::string&) { heard.push_back("moved"); });
    // The move leaves moved_from with no owner and id 0, so its destructor disconnects nothing;
    // from here on the connection hangs on moved_to alone.
    Subscription moved_to = std::move(moved_from);
    signal.emit(2, "b");
    moved_to.reset();
    EXPECT_FALSE(moved_to.active());
    signal.emit(3, "c");
    EXPECT_EQ(heard, (std::vector<std::string>{"kept1a", "temporary", "kept2b", "moved", "kept3c"}));
    EXPECT_EQ(signal.connection_count(), 1u);
}

TEST(Signal, TokensOutliveTheirSource) {
    Subscription token;
    {
        auto signal = std::make_unique<Signal<int>>();
        token = signal->connect([](const int&) {});
        EXPECT_TRUE(token.active());
    }
    // The token still holds its non-zero id here; it reads as inactive because its weak pointer to
    // the source has expired.
    EXPECT_FALSE(token.active());
    token.reset();  // no source: nothing to do, nothing to crash
    Subscription other;
    {
        Signal<int> signal;
        other = signal.connect([](const int&) {});
    }
}  // `other` dies after its source

TEST(Signal, DisconnectingDuringEmitStopsLaterCallbacksAtOnce) {
    Signal<int> signal;
    std::vector<std::string> heard;
    Subscription second;
    // Declared before the callbacks because they capture it by reference; it receives its token
    // only once connect has returned.
    Subscription self;
    Subscription first = signal.connect([&](const int&) {
        heard.push_back("first");
        second.reset();
    });
    second = signal.connect([&](const int&) { heard.push_back("second"); });
    self = signal.connect([&](const int&) {
        heard.push_back("self");
        self.reset();  // a callback may drop its own token
    });
    // "first" drops the second token before that callback's turn, so "second" is never heard;
    // "self" is heard once and leaves, and the next emit reaches "first" alone.
    signal.emit(1);
    signal.emit(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "self", "first"}));
}

TEST(Signal, ACallbackMayDestroyTheSignal) {
    auto signal = std::make_unique<Signal<int>>();
    int after = 0;
    Subscription a = signal->connect([&](const int&) { signal.reset(); });
    Subscription b = signal->connect([&](const int&) { ++after; });  // still told: it was connected at emit
    signal->emit(1);
    EXPECT_EQ(signal, nullptr);
    EXPECT_EQ(after, 1);
}

TEST(Published, EmitsOnlyChangesAndObserveStartsWithTheCurrentValue) {
    Published<std::optional<std::string>> name;
    std::vector<std::optional<std::string>> changes, observed;
    Subscription s = name.subscribe([&](const auto& v) { changes.push_back(v); });
    Subscription o = name.observe([&](const auto& v) { observed.push_back(v); });
    name.set(std::nullopt);  // unchanged
    name.set("a");
    name.set("a");  // unchanged
    name.set("b");
    s.reset();
    name.set("c");
    EXPECT_EQ(changes, (std::vector<std::optional<std::string>>{"a", "b"}));
    EXPECT_EQ(observed, (std::vector<std::optional<std::string>>{std::nullopt, "a", "b", "c"}));
    EXPECT_EQ(name.get(), "c");
}

TEST(Published, ASubscriberThatSetsAgainLeavesEveryoneWithTheFinalValue) {
    Published<int> level(0);
    std::vector<int> seen_by_second;
    // The clamp is connected first, so on 15 it calls set(10) before the other subscriber has
    // heard 15. The expected {15, 10} therefore needs the nested change to wait its turn. Hearing
    // 10 itself, the clamp does nothing, which ends the recursion.
    Subscription clamp = level.subscribe([&](const int& v) {
        if (v > 10) level.set(10);
    });
    Subscription second = level.subscribe([&](const int& v) { seen_by_second.push_back(v); });
    level.set(15);
    EXPECT_EQ(level.get(), 10);
    EXPECT_EQ(seen_by_second, (std::vector<int>{15, 10}));  // the clamp's value comes last
}

}  // namespace
}  // namespace tavik::os::observe
