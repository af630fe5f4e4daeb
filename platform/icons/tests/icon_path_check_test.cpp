// The path checker on strings with known answers, then the whole table through it: grammar,
// bounds, the fixed forms and the path count of every drawing. Also writes a contact sheet
// (icon_contact_sheet.svg in the working directory) for a look at the drawings.
#include "platform/icons/icon_path_table.h"
#include "platform/icons/tests/svg_path_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace tavik::platform {
namespace {

using testing::checkPath;

TEST(SvgPathCheckTest, RefusesWhatTheGrammarForbids) {
    const char* bad[] = {
        "M4 4L8,8",                // comma
        "M4 4L1e1 8",              // exponent
        "M4 4L8  8",               // double blank
        "M4 4 L8 8",               // blank before a command
        "M4 4L 8 8",               // blank after a command
        "M4 4L8 -8",               // needless blank before a sign
        "M4.5 4l.5 .5",            // needless blank before a second point
        "M4 4L0.5 8",              // zero before the point
        "M4 4L8.50 8",             // trailing zero
        "M4 4L8. 8",               // point without digits
        "M4 4L08 8",               // leading zero
        "M4 4l-0 8",               // negative zero
        "L4 4 8 8",                // no moveto at the start
        "M4 4L8 8M9 9L10 10",      // second moveto
        "M4 4L8 8ZL9 9",           // closepath before the end
        "M4 4L8 8Q9 9 10 10",      // command outside the set
        "M4 4L8",                  // incomplete pair
        "M4 4A2 2 0 01 8 4",       // flags run together
        "M4 4A2 2 0 2 1 8 4",      // flag not 0 or 1
        "M4 4L23 8",               // number above 22
        "M4 4l-21 8",              // number below -20
        "M4 4h",                   // missing number
        "M4 4",                    // too short
    };
    for (const char* d : bad) EXPECT_FALSE(checkPath(d).ok()) << d;
}

TEST(SvgPathCheckTest, ExtentsAndForms) {
    struct Case {
        const char* d;
        double minX, minY, maxX, maxY;
        bool circle, rect, segment, scaled;
    };
    // Extents worked out by hand: the cubic's y at t = 1/2 is 6; the arc "a1 1 0 0 1 12 0" is
    // scaled to radius 6 about (12, 12) and sweeps over the top.
    const Case cases[] = {
        {"M20 6 9 17l-5-5", 4, 6, 20, 17, false, false, false, false},
        {"M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z", 2, 2, 22, 22, true, false, false, false},
        {"M4 12C4 4 20 4 20 12", 4, 6, 20, 12, false, false, false, false},
        {"M6 12a1 1 0 0 1 12 0", 6, 6, 18, 12, false, false, false, true},
        {"M6 12a1 1 0 0 0 12 0", 6, 12, 18, 18, false, false, false, true},
        {"M4 3H20A2 2 0 0 1 22 5V15A2 2 0 0 1 20 17H4A2 2 0 0 1 2 15V5A2 2 0 0 1 4 3Z", 2, 3, 22, 17, false, true, false, false},
        {"M8 21L16 21", 8, 21, 16, 21, false, false, true, false},
        {"M8 21L16 21 17 21", 8, 21, 17, 21, false, false, false, false},
        {"M12 8h.01", 12, 8, 12.01, 8, false, false, false, false},
        {"M9 10.5.5.5", 0.5, 0.5, 9, 10.5, false, false, false, false},
        // A quarter arc from the top of a radius-5 circle about (12, 12) to its right, clockwise.
        {"M12 7A5 5 0 0 1 17 12", 12, 7, 17, 12, false, false, false, false},
        // The same end points the long way round touch the other three extremes.
        {"M12 7A5 5 0 1 0 17 12", 7, 7, 17, 17, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        auto r = checkPath(c.d);
        ASSERT_TRUE(r.ok()) << r.errors.front();
        EXPECT_NEAR(r.minX, c.minX, 1e-9);
        EXPECT_NEAR(r.minY, c.minY, 1e-9);
        EXPECT_NEAR(r.maxX, c.maxX, 1e-9);
        EXPECT_NEAR(r.maxY, c.maxY, 1e-9);
        EXPECT_EQ(r.circle, c.circle);
        EXPECT_EQ(r.roundedRect, c.rect);
        EXPECT_EQ(r.freeSegment, c.segment);
        EXPECT_EQ(r.scaledArc, c.scaled);
    }
}

// Path count of every drawing.
const std::map<std::string, std::size_t> expectedCounts = {
    {"arrow-big-up", 1}, {"at-sign", 2}, {"audio-lines", 6}, {"badge-check", 2}, {"bell", 2},
    {"book", 1}, {"bookmark", 1}, {"chart-column", 4}, {"check", 1}, {"chevron-down", 1},
    {"chevron-right", 1}, {"chevron-up", 1}, {"circle-dot", 2}, {"circle-question-mark", 3},
    {"circle-user", 3}, {"clipboard", 2}, {"code", 2}, {"copy", 2}, {"corner-down-left", 2},
    {"delete", 3}, {"ellipsis", 3}, {"eye-off", 4}, {"file-text", 5}, {"gem", 3}, {"globe", 3},
    {"grid-3x3", 5}, {"hand", 4}, {"history", 3}, {"house", 2}, {"info", 3}, {"keyboard", 9},
    {"languages", 6}, {"lock", 2}, {"log-out", 3}, {"message-square-text", 4}, {"mic", 3},
    {"monitor", 3}, {"moon", 1}, {"pen-line", 2}, {"rotate-cw", 2}, {"scan-text", 7}, {"search", 2},
    {"settings", 2}, {"share", 3}, {"shield-check", 2}, {"sliders-horizontal", 9}, {"square", 1},
    {"square-check", 2}, {"sun", 9}, {"trash-2", 5}, {"undo-2", 2}, {"user-x", 4}, {"x", 2},
};

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 20 || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

void writeContactSheet(const std::map<std::string, std::vector<std::string_view>>& drawings) {
    std::ofstream out("icon_contact_sheet.svg");
    const int columns = 8, cell = 96;
    const int rows = static_cast<int>((drawings.size() + columns - 1) / columns);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << columns * cell << "\" height=\"" << rows * cell
        << "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    int k = 0;
    for (const auto& [name, paths] : drawings) {
        int x = (k % columns) * cell + 12, y = (k / columns) * cell + 4;
        out << "<g transform=\"translate(" << x << ' ' << y << ") scale(3)\">"
            << "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" fill=\"none\" stroke=\"#ddd\" stroke-width=\".1\"/>"
            << "<g fill=\"none\" stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
        for (auto d : paths) out << "<path d=\"" << d << "\"/>";
        out << "</g></g><text x=\"" << x + 36 << "\" y=\"" << y + 88 << "\" font-size=\"10\" text-anchor=\"middle\""
            << " font-family=\"sans-serif\">" << name << "</text>\n";
        ++k;
    }
    out << "</svg>\n";
}

TEST(IconPathTableCheckTest, EveryDrawingKeepsTheConventions) {
    const auto& table = iconPathTable();
    std::map<std::string, std::vector<std::string_view>> drawings(table.begin(), table.end());

    std::set<std::string> names;
    for (const auto& [name, count] : expectedCounts) names.insert(name);
    std::set<std::string> have;
    for (const auto& [name, paths] : drawings) have.insert(name);
    EXPECT_EQ(have, names);
    EXPECT_EQ(table.size(), 53u);

    const std::string ring10 = "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z";
    std::size_t total = 0, circles = 0, rects = 0, segments = 0, ringEntries = 0;
    std::set<std::string> scaled;
    for (const auto& [name, paths] : drawings) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(validName(name));
        EXPECT_EQ(paths.size(), expectedCounts.at(name));
        EXPECT_EQ(iconPaths(name).size(), paths.size());
        total += paths.size();
        if (std::find(paths.begin(), paths.end(), ring10) != paths.end()) ++ringEntries;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            SCOPED_TRACE(::testing::Message() << "path " << p << ": " << paths[p]);
            auto r = checkPath(paths[p]);
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.errors.front());
            if (!r.ok()) continue;
            EXPECT_GE(r.minX, 1.8 - 1e-9);
            EXPECT_GE(r.minY, 1.8 - 1e-9);
            EXPECT_LE(r.maxX, 22.1 + 1e-9);
            EXPECT_LE(r.maxY, 22.1 + 1e-9);
            circles += r.circle;
            rects += r.roundedRect;
            segments += r.freeSegment;
            if (r.scaledArc) scaled.insert(name);
        }
    }
    EXPECT_EQ(total, 162u);
    EXPECT_EQ(circles, 15u);
    EXPECT_EQ(rects, 9u);
    EXPECT_EQ(segments, 4u);
    EXPECT_EQ(ringEntries, 5u);
    EXPECT_EQ(scaled, (std::set<std::string>{"book", "moon", "pen-line"}));
    // The drawer fills these by position.
    EXPECT_TRUE(checkPath(iconPaths("mic")[2]).roundedRect);
    EXPECT_EQ(iconPaths("arrow-big-up").size(), 1u);

    writeContactSheet(drawings);
}

}  // namespace
}  // namespace tavik::platform
