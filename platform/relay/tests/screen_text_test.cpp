// Screen text records: JSON forms, authors, clipboard snapshots, the keyboard cut and whitespace.
#include "platform/relay/screen_text.h"

#include "relay_fixture.h"

#include <cmath>
#include <fstream>

namespace tavik::platform {
namespace {

using Side = SegmentSnapshot::Side;

// Broken JSON and a well-formed but invalid record both end as an empty optional, so the tests can
// treat every rejection alike.
std::optional<SegmentSnapshot> snapshotFrom(const std::string& text) {
    auto json = base::parse_json_strict(text);
    if (!json) return std::nullopt;
    auto s = SegmentSnapshot::fromJson(json.value());
    if (!s) return std::nullopt;
    return s.value();
}

TEST(ScreenTextTest, StrippingWhitespaceRemovesEverySpaceAndBreak) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a b\nc\td", "abcd"},
        {"", ""},
        {" \n\t\r\v\f", ""},
        {"x\u00A0y\u3000z\u2028w\u2029v\u0085u\u2003", "xyzwvu"},
        {"e \u0301", "e\u0301"},      // the mark stays and attaches to the kept letter
        {"a\u200Bb", "a\u200Bb"},     // a zero-width space is a format character, not whitespace
    };
    // The table goes beyond ASCII, with the no-break space, the ideographic space and the Unicode
    // line and paragraph separators, so a check of single bytes would not pass.
    for (const auto& c : cases) EXPECT_EQ(strippingWhitespace(c.in), c.out) << c.in;
}

TEST(ScreenTextTest, SnapshotJsonWritesFieldsInOrderAndReadsStrictly) {
    // The last field, missingBefore, is unset and must be left out of the JSON rather than written
    // as null.
    SegmentSnapshot s{"cap-0", "cap", "你好", "小王", Side::me, std::nullopt};
    EXPECT_EQ(base::to_json_ordered(s.toJson()).value(),
              R"({"segmentId":"cap-0","captureId":"cap","text":"你好","author":"小王","side":"me"})");
    EXPECT_EQ(snapshotFrom(R"({"segmentId":"cap-0","captureId":"cap","text":"你好","author":"小王","side":"me"})"), s);

    // Reading does not depend on key order, ignores an unknown key and takes a null author as no
    // author.
    auto noSide = snapshotFrom(R"({"text":"t","captureId":"c","segmentId":"c-1","author":null,"extra":1})");
    ASSERT_TRUE(noSide);
    EXPECT_EQ(noSide->side, std::nullopt);
    EXPECT_EQ(noSide->author, std::nullopt);
    auto missing = snapshotFrom(R"({"segmentId":"c-1","captureId":"c","text":"t","missingBefore":false})");
    ASSERT_TRUE(missing);
    // An explicit false stays distinct from an absent value.
    EXPECT_EQ(missing->missingBefore, std::optional<bool>(false));

    // In turn: an unknown side, a side in the wrong case, no text, text that is a number, and a
    // number in place of a boolean.
    for (const char* bad : {R"({"segmentId":"c-1","captureId":"c","text":"t","side":"left"})",
                            R"({"segmentId":"c-1","captureId":"c","text":"t","side":"Me"})",
                            R"({"segmentId":"c-1","captureId":"c"})",
                            R"({"segmentId":"c-1","captureId":"c","text":3})",
                            R"({"segmentId":"c-1","captureId":"c","text":"t","missingBefore":1})"})
        EXPECT_FALSE(snapshotFrom(bad)) << bad;

    TextBlock b{"行", 0.1, 0.2, 0.3, 0.04, std::nullopt};
    EXPECT_EQ(base::to_json_ordered(b.toJson()).value(), R"({"text":"行","x":0.1,"y":0.2,"width":0.3,"height":0.04})");
    // Whole numbers are accepted for the coordinates and the confidence.
    auto json = base::parse_json_strict(R"({"text":"行","x":0,"y":1,"width":0.5,"height":0.25,"confidence":1})");
    EXPECT_EQ(TextBlock::fromJson(json.value()).value(), (TextBlock{"行", 0, 1, 0.5, 0.25, 1.0}));
}

TEST(ScreenTextTest, RequestAuthorAndClipboard) {
    // An empty author is still an author and is returned as it is. Only an absent one falls back
    // to a word for the side, and without a side there is nothing to return.
    EXPECT_EQ((SegmentSnapshot{"a", "b", "t", "", Side::me, {}}).requestAuthor(), "");
    EXPECT_EQ((SegmentSnapshot{"a", "b", "t", {}, Side::me, {}}).requestAuthor(), "我");
    EXPECT_EQ((SegmentSnapshot{"a", "b", "t", {}, Side::other, {}}).requestAuthor(), "对方");
    EXPECT_EQ((SegmentSnapshot{"a", "b", "t", {}, {}, {}}).requestAuthor(), std::nullopt);

    auto one = SegmentSnapshot::clipboard("  两边有空格 ");
    auto two = SegmentSnapshot::clipboard("x");
    // Clipboard text keeps its outer blanks.
    EXPECT_EQ(one.text, "  两边有空格 ");
    EXPECT_EQ(one.captureId.rfind("clipboard-", 0), 0u);
    // The prefix has 10 characters, followed by 36, the length of a UUID in text form.
    EXPECT_EQ(one.captureId.size(), 10u + 36u);
    EXPECT_EQ(one.segmentId, one.captureId + "-0");
    EXPECT_EQ(one.side, Side::other);
    EXPECT_EQ(one.author, std::nullopt);
    EXPECT_NE(one.captureId, two.captureId);
}

TEST(ScreenTextTest, KeyboardCut) {
    const double now = 1000;
    const struct {
        double top;
        std::optional<double> hiddenAt;
        std::optional<double> cut;
    } cases[] = {
        {0.5, std::nullopt, 0.5},
        {0.3, std::nullopt, std::nullopt},
        {0.95, std::nullopt, std::nullopt},
        {0.31, std::nullopt, 0.69},
        {0.6, now - 5, 0.4},          // at exactly the grace the cut still holds
        {0.6, now - 5.01, std::nullopt},
        {0.6, now + 30, 0.4},          // hidden "later": still cut
        {std::nan(""), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The frame gives the keyboard's top edge measured downwards, while the cut is measured
        // upwards from the bottom, so a top of 0.31 gives 1 - 0.31 = 0.69. The limits 0.3 and 0.95
        // themselves give no cut. Hiding is judged against the time passed in: 5 seconds ago still
        // cuts, 5.01 does not.
        auto cut = KeyboardFrame{c.top, 0, c.hiddenAt}.cutY(now);
        // This has to be an assertion that stops the test, because the next step reads both
        // optionals.
        ASSERT_EQ(cut.has_value(), c.cut.has_value()) << c.top;
        if (cut) {
            EXPECT_NEAR(*cut, *c.cut, 1e-12);
        }
    }
}

// Needs the relay fixture because the frame is stored as a file in the container.
class KeyboardFrameFileTest : public RelayTest {};

TEST_F(KeyboardFrameFileTest, WrittenAndReadThroughTheContainer) {
    EXPECT_EQ(KeyboardFrame::read(), std::nullopt);
    // Without a file there is no cut, rather than a default one.
    EXPECT_EQ(KeyboardFrame::currentCutY(0), std::nullopt);
    KeyboardFrame::write({0.55, 10, std::nullopt});
    EXPECT_EQ(KeyboardFrame::read(), (KeyboardFrame{0.55, 10, std::nullopt}));
    // One second after it was shown the keyboard is still up, and the cut is 1 - 0.55.
    EXPECT_NEAR(*KeyboardFrame::currentCutY(11), 0.45, 1e-12);

    std::ofstream(root() / "keyboard-frame.json") << R"({"top":0.5})";  // shownAt is required
    EXPECT_EQ(KeyboardFrame::currentCutY(11), std::nullopt);
    // A null hiddenAt reads the same as a missing one: the keyboard is still shown.
    std::ofstream(root() / "keyboard-frame.json", std::ios::trunc) << R"({"top":0.5,"shownAt":3,"hiddenAt":null})";
    EXPECT_EQ(KeyboardFrame::read(), (KeyboardFrame{0.5, 3, std::nullopt}));
}

}  // namespace
}  // namespace tavik::platform
