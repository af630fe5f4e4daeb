// The chat segmenter.
#include "platform/relay/segmenter.h"

#include "base/unicode.h"
#include "base/whitespace.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

namespace tavik::platform {

namespace {

// y grows upwards, so the top of a line is its larger coordinate and rows are read by falling top.
double top(const TextBlock& b) { return b.y + b.height; }
double right(const TextBlock& b) { return b.x + b.width; }
double centre(const TextBlock& b) { return b.y + 0.5 * b.height; }

std::string_view trimmed(const TextBlock& b) { return base::trim_whitespace(b.text); }
std::size_t characters(std::string_view text) { return base::grapheme_count(text); }

// Vertical gap from the bottom of `upper` to the top of `lower`.
double gapBetween(const TextBlock& upper, const TextBlock& lower) { return upper.y - top(lower); }

// Narrower than isCJK: kana, hangul, punctuation and full-width forms are left out. It decides
// whether a single character may stand as a message.
bool isHan(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x2FFFF); }

}  // namespace

// Counts CJK punctuation and full-width forms as well, so a line that ends in "，" is joined to the
// next without a space.
bool Segmenter::isCJK(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

namespace {

template <class Pred>
bool anyScalar(std::string_view text, Pred pred) {
    for (char32_t c : base::decode_lossy(text))
        if (pred(c)) return true;
    return false;
}

const icu::RegexPattern& timestampRegex() {
    // Compiled on first use and kept for the life of the process; the initialisation of a local
    // static is thread-safe, and the matchers made from it share it read-only.
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        auto* p = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(Segmenter::timestampPattern()),
                                             UREGEX_CASE_INSENSITIVE, parse, status);
        if (U_FAILURE(status) || !p) std::abort();  // a fixed literal: a failure is a programming error
        return p;
    }();
    return *pattern;
}

}  // namespace

// The whole line must be a date with an optional time, or a time alone: "昨天 下午3:20", "12:05 pm"
// and "Monday" match, while "昨天见" does not. A message that is just "今天" matches too.
const char* Segmenter::timestampPattern() {
    return R"(^(?:(?:昨天|前天|今天|星期[一二三四五六日天]|周[一二三四五六日天]|\d{1,2}月\d{1,2}日|\d{4}年\d{1,2}月\d{1,2}日|\d{4}[/.-]\d{1,2}[/.-]\d{1,2}|\d{1,2}[/-]\d{1,2}|yesterday|today|monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|wed|thu|fri|sat|sun),?\s*(?:(?:凌晨|早上|上午|中午|下午|晚上)\s*)?(?:\d{1,2}[:：]\d{2}(?:\s?[ap]\.?m\.?)?)?|(?:(?:凌晨|早上|上午|中午|下午|晚上)\s*)?\d{1,2}[:：]\d{2}(?:\s?[ap]\.?m\.?)?)$)";
}

// Entries must be in lower case, because isChatChrome looks up the lowered line and compares it
// whole.
const std::vector<std::string_view>& Segmenter::chromeTexts() {
    static const std::vector<std::string_view> texts = {
        "按住说话", "按住 说话", "发送", "发消息", "输入消息", "以下为新消息", "以下是新消息", "新消息", "消息已撤回",
        "对方正在输入", "对方正在输入...", "对方正在输入…", "正在输入", "已读", "未读", "送达", "已送达", "查看更多消息",
        "加载更多", "message", "imessage", "text message", "delivered", "read", "type a message", "hold to talk",
        "new messages", "unread messages", "加入对话", "发布你的回复", "发表评论", "添加评论", "写评论", "说点什么",
        "说点什么...", "写下你的评论", "add a comment", "add a comment...", "join the conversation", "post your reply",
        "reply", "write a comment"};
    return texts;
}

std::u32string Segmenter::lettersAndDigits(std::string_view text) {
    std::u32string out;
    for (char32_t c : base::decode_lossy(text))
        if (base::is_alphabetic(c) || base::is_numeric(c)) out.push_back(c);
    return out;
}

bool Segmenter::hasNonHanScalar(std::string_view text) {
    return anyScalar(text, [](char32_t c) { return !isHan(c); });
}

bool Segmenter::hasNonCJKScalar(std::string_view text) {
    return anyScalar(text, [](char32_t c) { return !Segmenter::isCJK(c); });
}

// A failure in the regex library answers false, so the line is kept rather than lost.
bool Segmenter::isTimestamp(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(timestampRegex().matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

bool Segmenter::isChatChrome(std::string_view text) {
    static const std::unordered_set<std::string_view> set(chromeTexts().begin(), chromeTexts().end());
    const std::string lower = base::to_lower(text);
    if (set.count(lower)) return true;
    // The trailing spaces matter: "评论 " marks an input hint, but a line that starts with "评论区" is
    // left alone.
    for (std::string_view p : {"评论 ", "回复 @", "replying to @", "reply to @", "commenting on "})
        if (lower.starts_with(p)) return true;
    // Notices contain a name, so they are searched for inside the line, with at most 16 further
    // characters: "撤回了一条消息" has 7, so lines up to 23 are dropped. A longer message that quotes the
    // phrase stays.
    const std::size_t length = characters(lower);
    for (std::string_view notice : {"撤回了一条消息", "加入了群聊", "以上是历史消息"})
        if (lower.find(notice) != std::string::npos && length <= characters(notice) + 16) return true;
    return false;
}

// Sorts by top edge, gathers lines that overlap enough in height into a row, then orders each row
// from left to right.
std::vector<std::vector<TextBlock>> Segmenter::readingRows(std::vector<TextBlock> blocks) {
    std::stable_sort(blocks.begin(), blocks.end(), [](const TextBlock& a, const TextBlock& b) { return top(a) > top(b); });
    std::vector<std::vector<TextBlock>> rows;
    for (auto& b : blocks) {
        if (!rows.empty()) {
            // Compared with the row's first block, not its latest, so a chain of slightly lower
            // blocks cannot pull the row down the screen.
            const TextBlock& first = rows.back().front();
            const double overlap = std::min(top(b), top(first)) - std::max(b.y, first.y);
            // Measured against the smaller height, so a small line beside a tall one can still
            // share its row. Blocks that do not overlap give a negative value.
            if (overlap > rowOverlap * std::min(b.height, first.height)) {
                rows.back().push_back(std::move(b));
                continue;
            }
        }
        rows.push_back({std::move(b)});
    }
    for (auto& row : rows)
        std::stable_sort(row.begin(), row.end(), [](const TextBlock& a, const TextBlock& b) { return a.x < b.x; });
    return rows;
}

std::vector<TextBlock> Segmenter::readingOrder(std::vector<TextBlock> blocks) {
    std::vector<TextBlock> out;
    out.reserve(blocks.size());
    for (auto& row : readingRows(std::move(blocks)))
        for (auto& b : row) out.push_back(std::move(b));
    return out;
}

std::string Segmenter::plainText(const std::vector<TextBlock>& blocks) {
    std::string out;
    for (const auto& b : readingOrder(blocks)) {
        if (!out.empty()) out += '\n';
        out += b.text;
    }
    return out;
}

// Drops what cannot be a message by position, content, confidence and wording. The cheap tests on
// position come first, and kept blocks stay untrimmed and in their input order.
std::vector<TextBlock> Segmenter::filterLines(const std::vector<TextBlock>& blocks, std::optional<double> cut) {
    std::vector<TextBlock> kept;
    for (const auto& b : blocks) {
        const double c = centre(b);
        if (c > topBand) continue;
        // The fixed bottom band applies only without a keyboard; with one, the cut plus its margin
        // takes over as the lower limit.
        if (!cut && c < bottomBand) continue;
        if (cut && *cut + keyboardMargin > c) continue;
        const std::string_view text = trimmed(b);
        if (lettersAndDigits(text).empty()) continue;
        // A missing confidence does not count as doubtful.
        const bool doubtful = b.confidence && *b.confidence < lowConfidence;
        const std::size_t length = characters(text);
        if (length < 2) {
            // A single Han character such as "好" is a full reply and stays when it was read well;
            // a lone "a" or "1" goes.
            if (hasNonHanScalar(text) || doubtful) continue;
        } else {
            if (doubtful && length <= 3) continue;
            if (isTimestamp(text) || isChatChrome(text)) continue;
        }
        kept.push_back(b);
    }
    return kept;
}

std::optional<double> Segmenter::edgeCluster(const std::vector<double>& sorted) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        std::size_t end = i + 1;
        while (end < sorted.size() && std::fabs(sorted[end] - sorted[i]) <= edgeTolerance) ++end;
        if (end - i >= 2) {
            double sum = 0;
            for (std::size_t k = i; k < end; ++k) sum += sorted[k];
            return sum / static_cast<double>(end - i);
        }
    }
    return std::nullopt;
}

Segmenter::Edges Segmenter::bubbleEdges(const std::vector<TextBlock>& blocks) {
    std::vector<double> lefts, rights;
    for (const auto& b : blocks) {
        // Lines of one or two characters do not help to set the edges; assignSides later measures
        // them against the result.
        if (characters(trimmed(b)) <= 2) continue;
        if (b.x < leftColumnBand) lefts.push_back(b.x);
        if (right(b) > rightColumnBand) rights.push_back(right(b));
    }
    std::sort(lefts.begin(), lefts.end());
    // Falling order makes edgeCluster start at the rightmost line, as the rising order above
    // starts at the leftmost.
    std::sort(rights.begin(), rights.end(), std::greater<>());
    return {edgeCluster(lefts), edgeCluster(rights)};
}

double Segmenter::medianHeight(std::vector<double> heights) {
    if (heights.empty()) return authorDefaultMedian;
    std::sort(heights.begin(), heights.end());
    // With an even count this takes the upper of the two middle values: index 2 of 4.
    return heights[heights.size() / 2];
}

double Segmenter::lineGap(const std::vector<TextBlock>& blocks) {
    if (blocks.empty()) return defaultLineGap;
    std::vector<double> heights;
    for (const auto& b : blocks) heights.push_back(b.height);
    std::sort(heights.begin(), heights.end());
    return gapFactor * heights[heights.size() / 2];
}

// Goes from the strongest sign to the weakest: the bubble edges, then the line above, then
// centring. Lines that fit none are kept without a side for completeSides.
std::vector<Segmenter::Line> Segmenter::assignSides(const std::vector<TextBlock>& blocks, const Edges& edges, double gap) {
    std::vector<Line> lines;
    for (const auto& b : readingOrder(blocks)) {
        const double r = right(b);
        const bool isShort = characters(trimmed(b)) <= 2;
        const bool leftMatch = edges.left && std::fabs(b.x - *edges.left) <= edgeTolerance;
        const bool rightMatch = edges.right && std::fabs(r - *edges.right) <= edgeTolerance;
        if (isShort) {
            // Short text that ends left of the left edge, or starts right of the right one, lies
            // outside the bubble columns and is no message.
            if (edges.left && r < *edges.left - edgeTolerance) continue;
            if (edges.right && b.x > *edges.right + edgeTolerance) continue;
        }
        std::optional<Side> side;
        if (leftMatch && rightMatch) {
            // A line that touches both edges goes to the side with the smaller margin: x 0.20 and
            // right 0.95 leave 0.05 on the right, so it is `me`.
            side = 1 - r < b.x ? Side::me : Side::other;
        } else if (leftMatch) {
            side = Side::other;
        } else if (rightMatch) {
            side = Side::me;
        } else if (!lines.empty() && gapBetween(lines.back().block, b) <= gap &&
                   std::fabs(lines.back().block.x - b.x) <= edgeTolerance) {
            // A close line with the same left edge continues the one above. If that one has no
            // side yet, this one stays open as well.
            side = lines.back().side;
        } else if (std::fabs(b.x - (1 - r)) < centreTolerance) {
            // Tested last, so a line that reaches a bubble edge is not taken for a centred notice.
            continue;  // centred: time stamps and notices
        }
        lines.push_back({b, side});
    }
    return lines;
}

void Segmenter::completeSides(std::vector<Line>& lines, double gap) {
    // Runs from the bottom up so that a known side can travel through several open lines above it.
    // The decrement in the condition lets the unsigned index stop at 0.
    for (std::size_t k = lines.size(); k-- > 0;) {
        Line& line = lines[k];
        if (line.side) continue;
        if (k + 1 < lines.size() && lines[k + 1].side && gapBetween(line.block, lines[k + 1].block) <= gap &&
            std::fabs(line.block.x - lines[k + 1].block.x) <= edgeTolerance) {
            line.side = lines[k + 1].side;
        } else {
            // With no usable neighbour the narrower margin decides, so every line has a side after
            // this loop.
            line.side = 1 - right(line.block) < line.block.x ? Side::me : Side::other;
        }
    }
    // Runs downwards once all sides are set: close lines with the same left edge belong to one
    // bubble, so the upper line's side wins and carries on to the next.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const Line& previous = lines[k - 1];
        if (lines[k].side != previous.side && gapBetween(previous.block, lines[k].block) <= gap &&
            std::fabs(previous.block.x - lines[k].block.x) <= edgeTolerance)
            lines[k].side = previous.side;
    }
}

// A sender's name is a short, low line close above a normal one, both on the other party's side.
// The last line has no successor and so is never a name.
std::vector<bool> Segmenter::authorLines(const std::vector<Line>& lines) {
    std::vector<double> heights;
    for (const auto& l : lines)
        if (l.side == Side::other) heights.push_back(l.block.height);
    // The owner's lines are left out, since names are sought only on the other side and should be
    // measured against the text there.
    const double m = medianHeight(std::move(heights));
    std::vector<bool> flags(lines.size(), false);
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const Line& a = lines[i];
        const Line& b = lines[i + 1];
        if (a.side == Side::other && b.side == Side::other && characters(trimmed(a.block)) <= authorLongestName &&
            a.block.height < authorHeightRatio * m && b.block.height >= authorHeightRatio * m &&
            gapBetween(a.block, b.block) <= authorGapRatio * m) {
            flags[i] = true;
            ++count;
        }
    }
    if (count < 2) std::fill(flags.begin(), flags.end(), false);  // a two-person chat has no names
    return flags;
}

// `authors` must have one flag for each line. The gap is worked out anew from the lines that
// assignSides kept, so it can differ from the one in segment().
std::vector<Segmenter::Message> Segmenter::groupMessages(const std::vector<Line>& lines, const std::vector<bool>& authors) {
    std::vector<TextBlock> blocks;
    for (const auto& l : lines) blocks.push_back(l.block);
    const double gap = lineGap(blocks);
    std::vector<Message> messages;
    std::optional<std::string> pendingAuthor;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (authors[i]) {
            // The name is held for the next line instead of becoming a message. While it waits,
            // that line starts a new message even if it is close enough to the one before.
            pendingAuthor = std::string(trimmed(line.block));
            continue;
        }
        if (!pendingAuthor && !messages.empty() && messages.back().side == line.side &&
            gapBetween(messages.back().blocks.back(), line.block) <= gap) {
            messages.back().blocks.push_back(line.block);
            continue;
        }
        messages.push_back({line.side, std::move(pendingAuthor), {line.block}});
        // A moved-from optional still holds a value, so without the reset the next line would also
        // seem to have a name waiting.
        pendingAuthor.reset();
    }
    return messages;
}

std::string Segmenter::messageText(const std::vector<TextBlock>& blocks) {
    std::string text;
    for (const auto& b : blocks) {
        const std::string_view piece = base::trim_blanks(b.text);
        // Both parts must be non-empty, because the boundary lookups below need a last and a first
        // character.
        if (!text.empty() && !piece.empty()) {
            const auto lastBounds = base::grapheme_boundaries(text);
            const std::string_view last = std::string_view(text).substr(lastBounds[lastBounds.size() - 2]);
            const auto firstBounds = base::grapheme_boundaries(piece);
            const std::string_view first = piece.substr(0, firstBounds[1]);
            // A space goes in unless both characters at the seam are CJK: "你好" and "世界" join
            // directly, while "see" and "you" become "see you".
            if (hasNonCJKScalar(last) || hasNonCJKScalar(first)) text += ' ';
        }
        text += piece;
    }
    return text;
}

// The order is fixed: edges and gap come from filtered lines only, every side must be set before
// names are sought, and names must be known before lines are grouped. Input with no usable line
// gives an empty list.
std::vector<SegmentSnapshot> Segmenter::segment(const std::vector<TextBlock>& blocks, std::string_view captureId,
                                                std::optional<double> keyboardCutY) {
    const auto kept = filterLines(blocks, keyboardCutY);
    const Edges edges = bubbleEdges(kept);
    const double gap = lineGap(kept);
    auto lines = assignSides(kept, edges, gap);
    completeSides(lines, gap);
    const auto authors = authorLines(lines);
    std::vector<SegmentSnapshot> out;
    for (auto& message : groupMessages(lines, authors)) {
        SegmentSnapshot s;
        // The index is the message's place from top to bottom, so ids are unique within a capture
        // as long as captureId itself is.
        s.segmentId = std::string(captureId) + "-" + std::to_string(out.size());
        s.captureId = std::string(captureId);
        s.text = messageText(message.blocks);
        s.author = std::move(message.author);
        s.side = message.side;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace tavik::platform
