// A recognised screen of a chat turned into its messages: reading order, what is not
// conversation thrown away, sides by bubble edges, sender names in group chats, lines joined.
// Geometry in screen units (fractions of the picture, origin bottom left).
#pragma once

#include "platform/relay/screen_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

class Segmenter {
public:
    using Side = SegmentSnapshot::Side;

    static constexpr double topBand = 0.885;
    static constexpr double bottomBand = 0.09;
    static constexpr double keyboardMargin = 0.07;
    static constexpr double lowConfidence = 0.4;
    static constexpr double leftColumnBand = 0.4;
    static constexpr double rightColumnBand = 0.6;
    static constexpr double edgeTolerance = 0.03;
    static constexpr double centreTolerance = 0.06;
    static constexpr double rowOverlap = 0.5;
    static constexpr double gapFactor = 0.6;
    static constexpr double defaultLineGap = 0.012;
    static constexpr double authorHeightRatio = 0.8;
    static constexpr double authorGapRatio = 1.2;
    static constexpr double authorDefaultMedian = 0.02;
    static constexpr std::size_t authorLongestName = 20;

    struct Line {
        TextBlock block;
        std::optional<Side> side;
    };
    struct Message {
        std::optional<Side> side;
        std::optional<std::string> author;
        std::vector<TextBlock> blocks;
    };
    struct Edges {
        std::optional<double> left;   // left edge of incoming bubbles
        std::optional<double> right;  // right edge of outgoing bubbles
    };

    static std::vector<std::vector<TextBlock>> readingRows(std::vector<TextBlock> blocks);
    static std::vector<TextBlock> readingOrder(std::vector<TextBlock> blocks);
    // The texts in reading order, one block a line.
    static std::string plainText(const std::vector<TextBlock>& blocks);
    // One snapshot per message, top to bottom, with ids "<captureId>-<k>".
    static std::vector<SegmentSnapshot> segment(const std::vector<TextBlock>& blocks, std::string_view captureId,
                                                std::optional<double> keyboardCutY);

    // The steps of segment, for tests and tools.
    static std::vector<TextBlock> filterLines(const std::vector<TextBlock>& blocks, std::optional<double> keyboardCutY);
    static Edges bubbleEdges(const std::vector<TextBlock>& blocks);
    static std::optional<double> edgeCluster(const std::vector<double>& sorted);
    static double lineGap(const std::vector<TextBlock>& blocks);
    static double medianHeight(std::vector<double> heights);
    static std::vector<Line> assignSides(const std::vector<TextBlock>& blocks, const Edges& edges, double gap);
    static void completeSides(std::vector<Line>& lines, double gap);
    static std::vector<bool> authorLines(const std::vector<Line>& lines);
    static std::vector<Message> groupMessages(const std::vector<Line>& lines, const std::vector<bool>& authors);
    static std::string messageText(const std::vector<TextBlock>& blocks);

    static std::u32string lettersAndDigits(std::string_view text);
    static bool hasNonHanScalar(std::string_view text);
    static bool hasNonCJKScalar(std::string_view text);
    // CJK punctuation, kana, Han, Hangul syllables and full-width forms.
    static bool isCJK(char32_t c);
    static bool isTimestamp(std::string_view trimmed);
    static bool isChatChrome(std::string_view trimmed);
    static const std::vector<std::string_view>& chromeTexts();
    static const char* timestampPattern();
};

}  // namespace tavik::platform
