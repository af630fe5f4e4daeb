// The search for the focused element of one application: depth first from the application,
// skipping hidden subtrees and those whose children the element manages itself (lists and
// tables with thousands of rows), looking at no more than a set number of elements, and giving up
// when an overall deadline passes. Each call into the tree has its own timeout, but a large or
// hung tree needs a bound on the whole walk too.
#pragma once

#include "os/accessibility/accessibility.h"
#include "os/dispatch/clock.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::os::accessibility {

struct NodeStates {
    bool focused = false;
    bool showing = true;
    bool managesDescendants = false;
};

struct WalkLimits {
    std::int64_t deadlineMs = 0;  // on the clock's monotonic scale
    int nodeLimit = kWalkNodeLimit;
};

enum class WalkEnd { found, notFound, timedOut, nodeLimit };

template <class Node>
struct WalkResult {
    WalkEnd end = WalkEnd::notFound;
    std::optional<Node> node;
    int visited = 0;
};

// Tree: `std::optional<NodeStates> states(const Node&)` (none: the node did not answer),
// `int childCount(const Node&)`, `std::optional<Node> child(const Node&, int)`. The root (the
// application) is not a candidate itself.
template <class Tree, class Node>
WalkResult<Node> walkForFocus(Tree& tree, const Node& root, dispatch::Clock& clock, WalkLimits limits) {
    WalkResult<Node> result;
    auto late = [&] { return clock.monotonic_ms() >= limits.deadlineMs; };
    // Each entry: a node and the next child index to look at.
    std::vector<std::pair<Node, int>> stack;
    stack.emplace_back(root, 0);
    std::vector<int> counts{-1};
    while (!stack.empty()) {
        if (late()) {
            result.end = WalkEnd::timedOut;
            return result;
        }
        auto& [parent, index] = stack.back();
        if (counts.back() < 0) counts.back() = tree.childCount(parent);
        if (index >= counts.back()) {
            stack.pop_back();
            counts.pop_back();
            continue;
        }
        std::optional<Node> child = tree.child(parent, index++);
        if (!child) continue;
        if (result.visited >= limits.nodeLimit) {
            result.end = WalkEnd::nodeLimit;
            return result;
        }
        ++result.visited;
        if (late()) {
            result.end = WalkEnd::timedOut;
            return result;
        }
        std::optional<NodeStates> states = tree.states(*child);
        if (!states || !states->showing) continue;
        if (states->focused) {
            result.end = WalkEnd::found;
            result.node = std::move(child);
            return result;
        }
        if (states->managesDescendants) continue;
        stack.emplace_back(std::move(*child), 0);
        counts.push_back(-1);
    }
    result.end = WalkEnd::notFound;
    return result;
}

}  // namespace tavik::os::accessibility
