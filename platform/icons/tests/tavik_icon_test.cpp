/*
 * Checks the icon set against a table of expected names, drawings and path counts. Row i of the
 * table belongs to the icon at position i of allCases, so the tests that use it look rows up by
 * index and depend on both being in the same order. The other tests pin down single properties:
 * which paths are filled, which drawings hold scaled arcs, and the exact points of one icon. No
 * test changes shared state, so they can run in any order.
 */
#include "platform/icons/tavik_icon.h"

#include <set>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

// One row per icon. Two rows may name the same drawing, as mic and micFilled do, and then their
// path counts agree as well.
struct Expected {
    const char* name;
    const char* drawing;
    std::size_t paths;
};

// The icons in declaration order with their drawings and path counts, as the design lists them.
const Expected kExpected[] = {
        {"scan", "scan-text", 7},
        {"grid", "grid-3x3", 5},
        {"mic", "mic", 3},
        {"micFilled", "mic", 3},
        {"translate", "languages", 6},
        {"archive", "bookmark", 1},
        {"chevronDown", "chevron-down", 1},
        {"chevronUp", "chevron-up", 1},
        {"shift", "arrow-big-up", 1},
        {"shiftFilled", "arrow-big-up", 1},
        {"backspace", "delete", 3},
        {"globe", "globe", 3},
        {"return", "corner-down-left", 2},
        {"lock", "lock", 2},
        {"keyboard", "keyboard", 9},
        {"shield", "shield-check", 2},
        {"check", "check", 1},
        {"close", "x", 2},
        {"clipboard", "clipboard", 2},
        {"refresh", "rotate-cw", 2},
        {"square", "square", 1},
        {"squareCheck", "square-check", 2},
        {"imageOff", "eye-off", 4},
        {"record", "circle-dot", 2},
        {"info", "info", 3},
        {"undo", "undo-2", 2},
        {"home", "house", 2},
        {"settings", "sliders-horizontal", 9},
        {"user", "circle-user", 3},
        {"chevronRight", "chevron-right", 1},
        {"history", "history", 3},
        {"reply", "message-square-text", 4},
        {"copy", "copy", 2},
        {"book", "book", 1},
        {"badge", "badge-check", 2},
        {"gear", "settings", 2},
        {"share", "share", 3},
        {"trash", "trash-2", 5},
        {"more", "ellipsis", 3},
        {"logOut", "log-out", 3},
        {"userX", "user-x", 4},
        {"hand", "hand", 4},
        {"fileText", "file-text", 5},
        {"code", "code", 2},
        {"pen", "pen-line", 2},
        {"atSign", "at-sign", 2},
        {"gem", "gem", 3},
        {"voice", "audio-lines", 6},
        {"search", "search", 2},
        {"bell", "bell", 2},
        {"sun", "sun", 9},
        {"moon", "moon", 1},
        {"monitor", "monitor", 3},
        {"chart", "chart-column", 4},
        {"help", "circle-question-mark", 3},
};

// Ties position, value and name together, so an icon added or moved in allCases needs the same
// change in kExpected and in the counts here.
TEST(TavikIcon, ListsEveryIconInOrderWithItsDrawing) {
    // Asserted rather than expected, because the loop below indexes up to 54 and must not run on a
    // shorter list.
    ASSERT_EQ(TavikIcon::allCases.size(), 55u);
    EXPECT_EQ(TavikIcon::allCases.front(), TavikIcon::scan);
    EXPECT_EQ(TavikIcon::allCases.back(), TavikIcon::help);
    std::set<std::string_view> drawings;
    std::unordered_set<TavikIcon> distinct;
    for (std::size_t i = 0; i < 55; ++i) {
        const TavikIcon icon = TavikIcon::allCases[i];
        EXPECT_EQ(static_cast<std::size_t>(icon.value()), i);
        EXPECT_EQ(icon.name(), kExpected[i].name);
        EXPECT_EQ(icon.drawingName(), kExpected[i].drawing) << kExpected[i].name;
        drawings.insert(icon.drawingName());
        distinct.insert(icon);
    }
    // Of the 55 icons, micFilled and shiftFilled reuse the drawings of mic and shift, which leaves
    // 53.
    EXPECT_EQ(drawings.size(), 53u);
    // Hash and equality must go by the icon and not by its drawing, or mic and micFilled would
    // fall together.
    EXPECT_EQ(distinct.size(), 55u);
}

TEST(TavikIcon, EveryDrawingParsesWholeAndNonEmpty) {
    for (std::size_t i = 0; i < 55; ++i) {
        const TavikIcon icon = TavikIcon::allCases[i];
        std::vector<PathData> paths = icon.paths();
        // A failed ASSERT leaves the whole test, so one wrong icon hides the results of those
        // after it.
        ASSERT_EQ(paths.size(), kExpected[i].paths) << icon.name();
        for (std::size_t p = 0; p < paths.size(); ++p) {
            // A path that stopped early would end without drawing: every one starts with a move
            // and draws something after it.
            ASSERT_GE(paths[p].elements.size(), 2u) << icon.name() << " path " << p;
            // Calling front() relies on the size assertion just above.
            EXPECT_EQ(paths[p].elements.front().kind, PathElement::Kind::move) << icon.name();
        }
    }
}

TEST(TavikIcon, OnlyTheTwoFilledIconsFillAPath) {
    for (const TavikIcon& icon : TavikIcon::allCases) {
        // begin and end come from two separate calls, so filledPaths() has to give access to the
        // same storage each time.
        std::vector<int> filled(icon.filledPaths().begin(), icon.filledPaths().end());
        if (icon == TavikIcon::micFilled)
            EXPECT_EQ(filled, std::vector<int>{2});
        else if (icon == TavikIcon::shiftFilled)
            EXPECT_EQ(filled, std::vector<int>{0});
        else
            EXPECT_TRUE(filled.empty()) << icon.name();
    }
    // Index 2 is the last of the three paths of the shared drawing; whether it is filled depends
    // on the icon.
    EXPECT_TRUE(TavikIcon::micFilled.isFilled(2));
    EXPECT_FALSE(TavikIcon::mic.isFilled(2));
}

TEST(TavikIcon, BookMoonAndPenLineHoldArcsWhoseRadiiAreScaledUp) {
    for (const TavikIcon& icon : {TavikIcon::book, TavikIcon::moon, TavikIcon::pen}) {
        int scaled = 0;
        // Summed over the icon's paths, so the test demands at least one scaled arc without saying
        // which path holds it.
        for (const PathData& path : icon.paths()) scaled += path.scaledArcs;
        EXPECT_GT(scaled, 0) << icon.drawingName();
    }
}

TEST(TavikIcon, CheckIsTheGivenPolyline) {
    std::vector<PathData> paths = TavikIcon::check.paths();
    ASSERT_EQ(paths.size(), 1u);
    using K = PathElement::Kind;
    // Compared with == and no tolerance, so the points must come out exact, as small whole numbers
    // do in a double.
    EXPECT_EQ(paths[0].elements, (std::vector<PathElement>{
                                     {K::move, {20, 6}, {}, {}},
                                     {K::line, {9, 17}, {}, {}},
                                     {K::line, {4, 12}, {}, {}},
                                 }));
}

}  // namespace
}  // namespace tavik::platform
