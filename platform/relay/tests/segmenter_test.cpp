// The chat segmenter on synthetic screens: bands and cuts, filters, edges, sides, authors, joins.
#include "platform/relay/segmenter.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Side = SegmentSnapshot::Side;

// A block by its top edge.
TextBlock block(std::string text, double x, double top, double width, double height = 0.03,
                std::optional<double> confidence = std::nullopt) {
    // Blocks are stored by their bottom edge with y growing upwards, so a top of 0.50 and a height
    // of 0.03 give y = 0.47.
    return TextBlock{std::move(text), x, top - height, width, height, confidence};
}
// A block by its vertical centre.
TextBlock centred(std::string text, double centre, std::optional<double> confidence = std::nullopt) {
    // Half of the fixed height of 0.03 lies below the centre.
    return TextBlock{std::move(text), 0.05, centre - 0.015, 0.3, 0.03, confidence};
}

TEST(SegmenterTest, RowsShareMoreThanHalfTheSmallerHeight) {
    // Tops 0.01 apart overlap by 0.02 > 0.015; 0.02 apart overlap by 0.01.
    auto rows = Segmenter::readingRows({block("b", 0.5, 0.50, 0.1), block("a", 0.1, 0.51, 0.1)});
    // Stops the test here if the rows did not merge, since the next lines index into the row. The
    // blocks were passed right to left and must come back ordered by x.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].text, "a");
    EXPECT_EQ(rows[0][1].text, "b");
    EXPECT_EQ(Segmenter::readingRows({block("b", 0.5, 0.50, 0.1), block("a", 0.1, 0.52, 0.1)}).size(), 2u);
    // Rows run from the top down and each row from left to right, with every block on a line of
    // its own.
    EXPECT_EQ(Segmenter::plainText({block("c", 0.1, 0.3, 0.1), block("b", 0.6, 0.8, 0.1), block("a", 0.1, 0.8, 0.1)}),
              "a\nb\nc");
    EXPECT_EQ(Segmenter::plainText({}), "");
}

TEST(SegmenterTest, FilterKeepsConversationOnly) {
    const struct {
        TextBlock block;
        std::optional<double> cut;
        bool kept;
    } cases[] = {
        {centred("在上面的标题", 0.89), std::nullopt, false},
        {centred("聊天内容", 0.88), std::nullopt, true},
        {centred("输入栏里的字", 0.085), std::nullopt, false},
        {centred("聊天内容", 0.095), std::nullopt, true},
        {centred("键盘后面", 0.46), 0.4, false},
        {centred("键盘上面", 0.48), 0.4, true},
        {centred("好", 0.5), std::nullopt, true},
        {centred("好", 0.5, 0.3), std::nullopt, false},
        {centred("A", 0.5), std::nullopt, false},
        {centred("7", 0.5), std::nullopt, false},
        {centred("。", 0.5), std::nullopt, false},
        {centred("👍👍", 0.5), std::nullopt, false},
        {centred("ok", 0.5, 0.3), std::nullopt, false},
        {centred("okay", 0.5, 0.3), std::nullopt, true},
        {centred("  好的 \n", 0.5), std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Each block is filtered alone, so its neighbours cannot affect the outcome. Position is
        // judged by the centre: 0.89 is too high and 0.085 too low. With the keyboard cut at 0.4 a
        // centre of 0.46 is still dropped, so there is a margin above the cut. Low confidence
        // removes the two-letter "ok" but not "okay", and a missing confidence does not count as
        // low.
        auto kept = Segmenter::filterLines({c.block}, c.cut);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.block.text;
        if (c.kept && !kept.empty()) {
            EXPECT_EQ(kept[0], c.block);  // passed on untrimmed
        }
    }
}

TEST(SegmenterTest, TimeStampsAndChromeAreDropped) {
    const char* stamps[] = {"12:30", "昨天 下午3:05", "Yesterday 10:45 am", "YESTERDAY 10:45 PM", "Mon", "mon",
                            "昨天", "前天", "今天", "星期一", "星期天", "周日", "周三 上午 9:05", "3月5日", "2024年3月5日",
                            "2024/3/5", "2024.03.05", "2024-3-5", "3/5", "3-5", "today", "Today 9:05",
                            "monday", "Tuesday", "wednesday", "thursday", "friday", "saturday", "Sunday", "tue",
                            "wed", "thu", "fri", "sat", "sun", "凌晨1:00", "早上 7:30", "中午12:00", "晚上 9：45",
                            "10:45 p.m.", "10:45pm", "Monday, 10:45", "3月5日 下午2:00"};
    for (const char* s : stamps) {
        // Letter case does not matter, and a full-width colon is accepted like the plain one.
        EXPECT_TRUE(Segmenter::isTimestamp(s)) << s;
        EXPECT_TRUE(Segmenter::filterLines({centred(s, 0.5)}, std::nullopt).empty()) << s;
    }
    // The whole line has to be a time stamp: a message that merely begins with a time or a weekday
    // is kept.
    for (const char* s : {"12:30 开会", "Monday meeting", "下午好", "1234:56"}) EXPECT_FALSE(Segmenter::isTimestamp(s)) << s;

    // The exact count makes any change to the list show up here, so the two have to be updated
    // together.
    EXPECT_EQ(Segmenter::chromeTexts().size(), 42u);
    for (auto text : Segmenter::chromeTexts()) {
        EXPECT_TRUE(Segmenter::isChatChrome(text)) << text;
        // Matching ignores letter case.
        EXPECT_TRUE(Segmenter::isChatChrome(base::to_upper(text))) << text;
    }
    for (const char* s : {"Reply", "REPLY", "reply to @bob nice", "Replying to @amy", "评论 小王", "回复 @小李：好",
                          "commenting on this", "张三撤回了一条消息", "\"张三丰的好朋友李四王五赵六\" 撤回了一条消息",
                          "小王邀请小李加入了群聊", "以上是历史消息"})
        EXPECT_TRUE(Segmenter::isChatChrome(s)) << s;
    // Near misses that must stay in the conversation: "Replying" without "to", a Chinese reply
    // without the blank before the name, and long lines that merely end like a system notice.
    for (const char* s : {"Replying", "回复@小李", "我们明天下午三点在公司楼下见面然后一起去吃饭吧他加入了群聊",
                          "张三丰的好朋友李四王五赵六和钱七八撤回了一条消息"})
        EXPECT_FALSE(Segmenter::isChatChrome(s)) << s;
}

TEST(SegmenterTest, BubbleEdgesClusterWithinTolerance) {
    // The left edges 0.05, 0.06 and 0.052 average 0.054. The right edges are x + width, 0.95 and
    // 0.951, averaging 0.9505. The single-character block, with edges at 0.3 and 0.8, moves
    // neither result.
    auto edges = Segmenter::bubbleEdges({block("一二三", 0.05, 0.8, 0.3), block("一二三", 0.06, 0.7, 0.3),
                                         block("一二三", 0.052, 0.6, 0.3), block("一二三", 0.65, 0.5, 0.3),
                                         block("一二三", 0.651, 0.4, 0.3), block("好", 0.3, 0.3, 0.5)});
    ASSERT_TRUE(edges.left && edges.right);
    EXPECT_NEAR(*edges.left, 0.054, 1e-12);
    EXPECT_NEAR(*edges.right, 0.9505, 1e-12);
    // One line is not enough to establish an edge.
    EXPECT_FALSE(Segmenter::bubbleEdges({block("一二三", 0.05, 0.8, 0.3)}).left);
    // The lone 0.1 is left out, and the two values close together are averaged.
    EXPECT_NEAR(*Segmenter::edgeCluster({0.1, 0.2, 0.21}), 0.205, 1e-12);
    EXPECT_EQ(Segmenter::edgeCluster({}), std::nullopt);
    // Without lines to measure, the gap falls back to a fixed value.
    EXPECT_EQ(Segmenter::lineGap({}), 0.012);
}

TEST(SegmenterTest, TwoPersonChat) {
    // Lines on the left start near 0.05 and those on the right end at 0.95. The two English lines
    // on the left are 0.63 - 0.625 = 0.005 apart and form one bubble, while the last message, at
    // 0.052, still counts as being on the left edge.
    const std::vector<TextBlock> screen = {
        block("9:41", 0.05, 0.98, 0.1),                     // status bar
        block("你好啊朋友", 0.05, 0.80, 0.40),
        block("我很好谢谢", 0.55, 0.74, 0.40),
        block("12:30", 0.45, 0.70, 0.10),                    // centred time stamp
        block("Hello there my friend", 0.05, 0.66, 0.50),
        block("how are you", 0.05, 0.625, 0.30),
        block("Fine thanks", 0.65, 0.55, 0.30),
        block("单独一条", 0.052, 0.45, 0.30),
        block("发送", 0.8, 0.06, 0.1),                       // input bar
    };
    // The identifiers are consecutive although three blocks were dropped, so numbering happens
    // after filtering.
    const std::vector<SegmentSnapshot> expected = {
        {"cap-0", "cap", "你好啊朋友", std::nullopt, Side::other, std::nullopt},
        {"cap-1", "cap", "我很好谢谢", std::nullopt, Side::me, std::nullopt},
        {"cap-2", "cap", "Hello there my friend how are you", std::nullopt, Side::other, std::nullopt},
        {"cap-3", "cap", "Fine thanks", std::nullopt, Side::me, std::nullopt},
        {"cap-4", "cap", "单独一条", std::nullopt, Side::other, std::nullopt},
    };
    EXPECT_EQ(Segmenter::segment(screen, "cap", std::nullopt), expected);
    EXPECT_TRUE(Segmenter::segment({}, "cap", std::nullopt).empty());
}

TEST(SegmenterTest, GroupChatNamesBecomeAuthors) {
    // The name lines are lower than the text, 0.02 against 0.03, and sit 0.005 above the bubble at
    // the same x. This layout occurs twice on the screen.
    const std::vector<TextBlock> screen = {
        block("小王", 0.12, 0.80, 0.08, 0.02),
        block("今天下午开会吗", 0.12, 0.775, 0.40),
        block("小李", 0.12, 0.72, 0.08, 0.02),
        block("开的，三点钟", 0.12, 0.695, 0.35),
        block("好的收到了", 0.60, 0.62, 0.35),
        block("我也去的", 0.65, 0.56, 0.30),
    };
    const auto got = Segmenter::segment(screen, "g", std::nullopt);
    // Six blocks give four messages: each name moves into the author field of the bubble below it.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "今天下午开会吗");
    EXPECT_EQ(got[0].author, "小王");
    EXPECT_EQ(got[0].side, Side::other);
    EXPECT_EQ(got[1].text, "开的，三点钟");
    EXPECT_EQ(got[1].author, "小李");
    EXPECT_EQ(got[2].side, Side::me);
    // Messages of one's own side have no name line and get no author.
    EXPECT_EQ(got[2].author, std::nullopt);
    EXPECT_EQ(got[3].segmentId, "g-3");

    // A single small line above a bubble is no name: an ordinary chat has none.
    const auto single = Segmenter::segment({screen[0], screen[1], screen[3]}, "g", std::nullopt);
    // The second name block was left out of the input, so the first one is the only candidate.
    for (const auto& s : single) EXPECT_EQ(s.author, std::nullopt);
}

TEST(SegmenterTest, LinesOfOneBubbleJoinWithABlankOnlyBesideNonCJK) {
    const struct {
        std::vector<std::string> pieces;
        std::string text;
    } cases[] = {
        {{"Hello", "world"}, "Hello world"},
        {{"你好", "世界"}, "你好世界"},
        {{"你好", "world"}, "你好 world"},
        {{"你好，", "「世界」"}, "你好，「世界」"},
        {{" 行\n", "  下一行"}, "行\n 下一行"},
        {{"一", "  "}, "一"},
    };
    for (const auto& c : cases) {
        std::vector<TextBlock> blocks;
        // All pieces share one position, so the text depends only on their order in the list.
        for (const auto& p : c.pieces) blocks.push_back(block(p, 0, 0.5, 0.1));
        // A blank is added when either neighbour is not CJK, as between 你好 and world. Full-width
        // punctuation counts as CJK, so nothing is added around it, and a piece made of blanks
        // adds nothing.
        EXPECT_EQ(Segmenter::messageText(blocks), c.text);
    }
}

}  // namespace
}  // namespace tavik::platform
