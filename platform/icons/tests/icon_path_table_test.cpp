// The icon path table: the drawings given in full, lookups, and the one-time build.
#include "platform/icons/icon_path_table.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavik::platform {
namespace {

using Strings = std::vector<std::string>;

// Copies the entries into owned strings so that a whole drawing can be compared, order included,
// in one expectation.
Strings paths(std::string_view name) {
    auto list = iconPaths(name);
    return Strings(list.begin(), list.end());
}

TEST(IconPathTableTest, FixedDrawingsByteForByte) {
    // The pair after the moveto is an implicit line: from (20, 6) to (9, 17), then by (-5, -5) to
    // (4, 12).
    EXPECT_EQ(paths("check"), (Strings{"M20 6 9 17l-5-5"}));
    EXPECT_EQ(paths("x"), (Strings{"M18 6 6 18", "m6 6 12 12"}));
    EXPECT_EQ(paths("chevron-down"), (Strings{"m6 9 6 6 6-6"}));
    EXPECT_EQ(paths("info"), (Strings{"M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z", "M12 16v-4", "M12 8h.01"}));
    EXPECT_EQ(paths("audio-lines"), (Strings{"M2 10v3", "M6 6v11", "M10 3v18", "M14 8v7", "M18 5v13", "M22 10v3"}));
    // Order matters here: micFilled fills index 2, the capsule listed last.
    EXPECT_EQ(paths("mic"),
              (Strings{"M12 19v3", "M19 10v2a7 7 0 0 1-14 0v-2",
                       "M12 2H12A3 3 0 0 1 15 5V12A3 3 0 0 1 12 15H12A3 3 0 0 1 9 12V5A3 3 0 0 1 12 2Z"}));
    EXPECT_EQ(paths("monitor"),
              (Strings{"M4 3H20A2 2 0 0 1 22 5V15A2 2 0 0 1 20 17H4A2 2 0 0 1 2 15V5A2 2 0 0 1 4 3Z",
                       "M8 21L16 21", "M12 17L12 21"}));
    // The two adjacent literals join into one string, so this is a single path.
    EXPECT_EQ(paths("arrow-big-up"),
              (Strings{"M9 19a1 1 0 0 0 1 1h4a1 1 0 0 0 1-1v-6a1 1 0 0 1 1-1h3.293a.707.707 0 0 0 .5-1.207"
                       "l-7.086-7.086a1 1 0 0 0-1.414 0l-7.086 7.086a.707.707 0 0 0 .5 1.207H8a1 1 0 0 1 1 1z"}));
    EXPECT_EQ(paths("log-out"),
              (Strings{"m16 17 5-5-5-5", "M21 12H9", "M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"}));
}

// Lookup is exact: case, blanks and partial names all miss. "trash" is an icon name, but its
// drawing is called "trash-2".
TEST(IconPathTableTest, OtherNamesAnswerNothing) {
    for (std::string_view name : {"trash", "Check", "check ", " check", "", "CHECK", "chevron", "x-"}) {
        EXPECT_TRUE(iconPaths(name).empty()) << '"' << name << '"';
    }
}

TEST(IconPathTableTest, RacingFirstAccessBuildsOnce) {
    // Sized up front, so each thread writes its own slot without a lock and the vector never
    // reallocates.
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &iconPathTable(); });
    }
    // Joining first makes every slot's write visible before the comparisons read it.
    for (auto& t : threads) t.join();
    for (const void* p : seen) EXPECT_EQ(p, seen.front());
    // Equal addresses alone would not reveal a repeated build, so the counter is checked as well.
    EXPECT_EQ(iconPathTableBuildsForTesting(), 1u);
    EXPECT_EQ(&iconPathTable(), seen.front());
}

}  // namespace
}  // namespace tavik::platform
