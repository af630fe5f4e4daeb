// The focus walk on virtual time: every call into the tree costs time, and a hung application
// costs the per-call timeout, so the overall deadline is what bounds the search.
#include "os/accessibility/focus_walk.h"

#include "os/accessibility/fake_accessibility.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <map>

namespace tavik::os::accessibility {
namespace {

struct TreeNode {
    std::vector<int> children;
    NodeStates states;
    std::int64_t costMs = 1;  // what asking this node takes
};

// Node ids index `nodes`; 0 is the application.
struct FakeTree {
    dispatch::ManualExecutor& clock;
    std::map<int, TreeNode> nodes;
    int calls = 0;
    void spend(int id) {
        ++calls;
        clock.advance(nodes.at(id).costMs);
    }
    std::optional<NodeStates> states(const int& id) {
        spend(id);
        if (nodes.at(id).costMs >= kCallTimeoutMs) return std::nullopt;
        return nodes.at(id).states;
    }
    int childCount(const int& id) {
        spend(id);
        return nodes.at(id).costMs >= kCallTimeoutMs ? 0 : static_cast<int>(nodes.at(id).children.size());
    }
    std::optional<int> child(const int& id, int index) {
        spend(id);
        if (nodes.at(id).costMs >= kCallTimeoutMs) return std::nullopt;
        return nodes.at(id).children.at(static_cast<std::size_t>(index));
    }
};

// An application with `labels` plain leaves under one frame, then the focused field.
FakeTree wide(dispatch::ManualExecutor& clock, int labels) {
    FakeTree tree{clock, {}};
    tree.nodes[0] = {{1}, {}, 1};
    tree.nodes[1] = {{}, {}, 1};
    for (int i = 0; i < labels; ++i) {
        tree.nodes[1].children.push_back(100 + i);
        tree.nodes[100 + i] = {{}, {}, 1};
    }
    tree.nodes[1].children.push_back(2);
    tree.nodes[2] = {{}, {.focused = true}, 1};
    return tree;
}

TEST(FocusWalk, FindsTheFocusedFieldAndSkipsHiddenAndManagedSubtrees) {
    dispatch::ManualExecutor clock;
    FakeTree tree{clock, {}};
    // 0 > 1 (hidden, holds a stale focused 5) , 2 (manages descendants, holds focused 6), 3 > 4 (focused)
    tree.nodes[0] = {{1, 2, 3}, {}, 1};
    tree.nodes[1] = {{5}, {.showing = false}, 1};
    tree.nodes[2] = {{6}, {.managesDescendants = true}, 1};
    tree.nodes[3] = {{4}, {}, 1};
    tree.nodes[4] = {{}, {.focused = true}, 1};
    tree.nodes[5] = {{}, {.focused = true}, 1};
    tree.nodes[6] = {{}, {.focused = true}, 1};
    auto r = walkForFocus(tree, 0, clock, WalkLimits{kFocusDeadlineMs});
    EXPECT_EQ(r.end, WalkEnd::found);
    EXPECT_EQ(r.node, 4);
    EXPECT_EQ(r.visited, 4);  // 1, 2, 3, 4: never 5 or 6
}

TEST(FocusWalk, StopsAtTheDeadlineOrTheNodeLimit) {
    struct Case {
        const char* name;
        int labels;
        std::int64_t costMs;
        WalkEnd end;
    };
    const Case cases[] = {
        {"small tree", 4, 1, WalkEnd::found},
        // Three calls per leaf (the child, its states, its child count): 3 ms a leaf.
        {"a hundred and fifty labels at a millisecond a call", 150, 1, WalkEnd::found},
        {"three hundred labels at a millisecond a call", 300, 1, WalkEnd::timedOut},
        {"more than the node limit", 600, 0, WalkEnd::nodeLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ManualExecutor clock;
        FakeTree tree = wide(clock, c.labels);
        for (auto& [id, node] : tree.nodes) node.costMs = c.costMs;
        auto r = walkForFocus(tree, 0, clock, WalkLimits{clock.monotonic_ms() + kFocusDeadlineMs});
        EXPECT_EQ(r.end, c.end);
        EXPECT_LE(r.visited, kWalkNodeLimit);
        // The deadline is checked before every call, so at most one call runs past it.
        EXPECT_LE(clock.monotonic_ms(), kFocusDeadlineMs + c.costMs);
    }
}

TEST(FocusWalk, AHungApplicationEndsTheWalkWithinTheDeadlinePlusOneCall) {
    dispatch::ManualExecutor clock;
    FakeTree tree = wide(clock, 10);
    for (auto& [id, node] : tree.nodes) node.costMs = kCallTimeoutMs;  // every call times out
    auto r = walkForFocus(tree, 0, clock, WalkLimits{kFocusDeadlineMs});
    EXPECT_NE(r.end, WalkEnd::found);
    EXPECT_LE(clock.monotonic_ms(), kFocusDeadlineMs + kCallTimeoutMs);
}

}  // namespace
}  // namespace tavik::os::accessibility
