#include "core/compose/handwriting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/typing/emoji_hints.h"
#include "testing/compose/fake_word_model.h"
#include "testing/temp_container.h"

namespace tavik::core::handwriting {
namespace {

using testing::EmptyConverter;
using testing::FakeWordModel;
using testing::ScriptedConverter;
using Cands = std::vector<HandwritingCandidate>;

InkStroke line(std::vector<std::pair<float, float>> points) {
    InkStroke s;
    for (auto [x, y] : points) {
        s.xs.push_back(x);
        s.ys.push_back(y);
    }
    return s;
}

// A small closed loop of `points` points (six make a ring) centred at (50, 37), radius 3.
InkStroke loop(int points) {
    std::vector<std::pair<float, float>> p;
    for (int k = 0; k < points; ++k) {
        const double a = k * M_PI / 3;
        p.emplace_back(static_cast<float>(50 + 3 * std::cos(a)), static_cast<float>(37 + 3 * std::sin(a)));
    }
    return line(p);
}

// One character in the box x 10..40, y 10..40 (pad 100 high): a bar and a stem.
const InkStroke kBar = line({{10, 20}, {40, 20}});
const InkStroke kStem = line({{25, 10}, {25, 40}});
// A second character over the first: it starts in the upper half, the last stroke in the lower.
const InkStroke kSlash = line({{10, 12}, {40, 38}});
const InkStroke kRise = line({{10, 40}, {40, 10}});

HandwritingPiece piece(std::vector<std::uint32_t> strokes, std::uint32_t group, std::uint32_t start,
                       std::uint32_t end, bool mark = false, bool ring = false) {
    return HandwritingPiece{std::move(strokes), group, start, end, mark, ring};
}

TEST(HandwritingPieces, GroupAndCutTheInk) {
    auto shifted = [](InkStroke s, float dx) {
        for (float& x : s.xs) x += dx;
        return s;
    };
    std::vector<InkStroke> sixteen(16, line({{10, 10}, {40, 40}}));
    struct Case {
        const char* name;
        std::vector<InkStroke> strokes;
        std::vector<std::uint32_t> breaks;
        std::vector<HandwritingPiece> expected;
    };
    const std::vector<Case> cases = {
        {"no strokes", {}, {}, {}},
        {"strokes without points", {InkStroke{}, InkStroke{{1, 2}, {}}}, {}, {}},
        {"side by side, right one first", {shifted(kBar, 50), shifted(kStem, 50), kBar, kStem}, {},
         {piece({2, 3}, 0, 0, 2), piece({0, 1}, 1, 0, 2)}},
        {"a stroke that overlaps nothing joins the character beside it",
         {line({{10, 10}, {10, 40}}), line({{25, 10}, {40, 40}})}, {}, {piece({0, 1}, 0, 0, 2)}},
        {"a dot in the lower right is a mark of its own", {kBar, kStem, line({{45, 36}, {47, 38}})}, {},
         {piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true)}},
        {"a six-point loop is a ring", {kBar, kStem, loop(6)}, {},
         {piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true, true)}},
        {"five points are only a mark", {kBar, kStem, loop(5)}, {},
         {piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true)}},
        {"two characters written over each other", {kBar, kStem, kSlash, kRise}, {},
         {piece({0, 1}, 0, 0, 2), piece({0, 1, 2, 3}, 0, 0, 4), piece({2, 3}, 0, 2, 4)}},
        {"a break at the cut leaves no whole group", {kBar, kStem, kSlash, kRise}, {2},
         {piece({0, 1}, 0, 0, 2), piece({2, 3}, 0, 2, 4)}},
        {"pieces between breaks are whole segments even when small", {kBar, kStem}, {1},
         {piece({0}, 0, 0, 1), piece({1}, 0, 1, 2)}},
        {"a break on a group's first stroke or on no stroke changes nothing",
         {shifted(kBar, 50), shifted(kStem, 50), kBar, kStem}, {0, 2, 99},
         {piece({2, 3}, 0, 0, 2), piece({0, 1}, 1, 0, 2)}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(c.strokes, 100, c.breaks), c.expected) << c.name;

    // On a low pad the mark size comes from the median height, the upper one of an even count:
    // heights 30 and 2 give 0.3 * 30 = 9 > 2 (the lower one would give 0.3 * max(2, 5) = 1.5).
    EXPECT_EQ(pieces({kBar, kStem, line({{45, 36}, {47, 38}})}, 10),
              (std::vector<HandwritingPiece>{piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true)}));
}

TEST(HandwritingPieces, FifteenOverlapCutsKeepFourteenSpreadEvenly) {
    // Sixteen strokes each filling the box: every position 1..15 could be a cut. The spread keeps
    // indices floor(k * 15/14) for k = 0..13, that is positions 1..14; 15 is dropped.
    const std::vector<InkStroke> strokes(16, line({{10, 10}, {40, 40}}));
    const auto out = pieces(strokes, 100);
    EXPECT_EQ(out.size(), 120u);  // every pair of the 16 cuts 0, 1..14, 16
    for (const auto& p : out) {
        EXPECT_NE(p.start, 15u);
        EXPECT_NE(p.end, 15u);
    }
    EXPECT_EQ(out.back(), piece({14, 15}, 0, 14, 16));
}

TEST(HandwritingPunctuation, MarksGoFirstAndOtherPiecesLosePunctuation) {
    using G = std::vector<HandwritingGuess>;
    struct Case {
        const char* name;
        HandwritingPiece piece;
        G guesses, expected;
    };
    const std::vector<Case> cases = {
        {"mark without 、 among the guesses", piece({0}, 0, 0, 1, true), G{{"一", -1.0f}, {"，", -3.0f}},
         G{{"、", -0.5f}, {"，", -0.6f}, {"一", -1.0f}}},
        {"mark whose 、 the recogniser liked best", piece({0}, 0, 0, 1, true), G{{"、", -0.25f}, {"·", -2.0f}},
         G{{"、", 0.25f}, {"，", 0.15f}, {"·", -0.25f}}},
        {"ring: only 。 on top, other punctuation raised to the top score", piece({0}, 0, 0, 1, true, true),
         G{{"〇", -0.5f}, {"、", -1.0f}, {"。", -3.0f}, {"，", -0.75f}},
         G{{"。", 0.0f}, {"、", -0.5f}, {"，", -0.5f}, {"〇", -0.5f}}},
        {"mark with no guesses: the top counts as 0", piece({0}, 0, 0, 1, true), G{}, G{{"、", 0.5f}, {"，", 0.4f}}},
        {"not a mark", piece({0}, 0, 0, 1), G{{"一", -1.0f}, {"。", -0.5f}, {".", -0.2f}, {"：", -3.0f}},
         G{{"一", -1.0f}}},
    };
    for (const auto& c : cases) {
        const G got = adjust_punctuation(c.piece, c.guesses);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " " << i;
            EXPECT_FLOAT_EQ(got[i].score, c.expected[i].score) << c.name << " " << i;
        }
    }
}

TEST(HandwritingCandidates, CutChoice) {
    const std::vector<HandwritingPiece> overlapped = {piece({0, 1}, 0, 0, 2), piece({0, 1, 2, 3}, 0, 0, 4),
                                                      piece({2, 3}, 0, 2, 4)};
    using Lists = std::vector<GuessList>;
    struct Case {
        const char* name;
        std::vector<HandwritingPiece> pieces;
        Lists guesses;
        HandwritingResult expected;
    };
    const std::vector<Case> cases = {
        {"two overlapped characters beat the whole", overlapped,
         Lists{{{"木", -0.5f}}, {{"林", -2.0f}}, {{"水", -0.5f}}},
         {{{0, 1}, {2, 3}}, {{"木水", 2}, {"木", 1}}, {0, 1}}},
        {"the whole beats a weaker cutting", overlapped, Lists{{{"木", -1.0f}}, {{"林", -0.5f}}, {{"水", -1.0f}}},
         {{{0, 1, 2, 3}}, {{"林", 1}}, {}}},
        {"a tie keeps the piece met first", overlapped, Lists{{{"木", -0.5f}}, {{"林", -1.0f}}, {{"水", -0.5f}}},
         {{{0, 1, 2, 3}}, {{"林", 1}}, {}}},
        {"a mark piece offers 、 first", {piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true)},
         Lists{{{"好", -0.5f}}, {{"o", -0.1f}}},
         {{{0, 1}, {2}}, {{"好、", 2}, {"好，", 2}, {"好o", 2}, {"好", 1}}, {}}},
        {"a ring offers 。 first", {piece({0, 1}, 0, 0, 2), piece({2}, 1, 0, 1, true, true)},
         Lists{{{"好", -0.5f}}, {{"o", -0.1f}}},
         {{{0, 1}, {2}}, {{"好。", 2}, {"好o", 2}, {"好", 1}}, {}}},
        {"a piece with nothing but punctuation is never chosen", {piece({0}, 0, 0, 1), piece({1, 2}, 1, 0, 2)},
         Lists{{{"。", -0.1f}, {",", -0.2f}}, {{"好", -0.5f}}},
         {{{1, 2}}, {{"好", 1}}, {}}},
        {"pieces beyond the guess lists are ignored",
         {piece({0}, 0, 0, 1), piece({1}, 1, 0, 1), piece({2}, 2, 0, 1)}, Lists{{{"一", -1.0f}}, {{"二", -1.0f}}},
         {{{0}, {1}}, {{"一二", 2}, {"一", 1}}, {}}},
        {"a piece that does not move forward is skipped", {piece({0}, 0, 1, 1), piece({0}, 0, 0, 1)},
         Lists{{{"一", -1.0f}}, {{"二", -1.0f}}}, {{{0}}, {{"二", 1}}, {}}},
        {"no pieces", {}, Lists{{{"一", -1.0f}}}, {}},
    };
    for (const auto& c : cases) {
        const auto got = candidates(c.pieces, c.guesses, TextForm::Simplified, LanguageContext{});
        EXPECT_EQ(got.segments, c.expected.segments) << c.name;
        EXPECT_EQ(got.candidates, c.expected.candidates) << c.name;
        EXPECT_EQ(got.faded, c.expected.faded) << c.name;
    }
}

// Costs chosen so every score below is worked out by hand in the comments.
FakeWordModel weather_model() {
    FakeWordModel m({{"天", 3000, 500}, {"气", 3000}, {"天气", 1000}, {"好", 2000}});
    m.follow("天", "气", 500);
    return m;
}

TEST(HandwritingLanguageModel, SegmentsIntoModelWords) {
    const FakeWordModel m = weather_model();
    struct Case {
        const char* text;
        float score;
    };
    const std::vector<Case> cases = {
        {"", 0.0f},
        {"天", 0.6f * -3.0f},
        {"天气", 0.6f * -1.0f},    // the word 天气 (-1) beats 天 then 气 (-3 - 0.5)
        {"气天", 0.6f * -6.0f},    // 气 -3, then 天 after 气: not listed, -(3000 + 0) / 1000
        {"夭气", 0.6f * -17.0f},   // -14 for 夭, then 气 on its own unigram: no word before it
        {"天夭", 0.6f * -17.0f},   // 天 -3, then -14
        {"好天气", 0.6f * -3.0f},  // 好 -2, then 天气 after 好: -(1000 + 0) / 1000
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(lm_score(m, c.text), c.score) << c.text;
    // The text is segmented as it stands: a converter plays no part here.
}

class HandwritingRank : public tavik::testing::TempContainerTest {
protected:
    void register_emoji(const std::string& language, const std::string& lines) {
        const auto path = temp_.root() / (language + ".tsv");
        std::ofstream(path) << lines;
        emoji_hints_register(language, path.string());
    }
    void SetUp() override {
        register_emoji("zh", "一\t☝\t🥇\t1️⃣\n猫\t🐈\n");
        register_emoji("zh_Hant", "猫\t😺\n");
    }
};

TEST_F(HandwritingRank, OneCharacterOrder) {
    FakeWordModel m({{"一"}, {"二"}, {"三"}, {"四"}, {"五"}, {"一个", 100}, {"一些", 200}, {"一样", 300},
                     {"一下子", 50}, {"一二三四", 10}, {"一1", 10}});
    const std::vector<GuessList> lists = {
        {{"一", -0.1f}, {"二", -0.2f}, {"三", -0.3f}, {"四", -0.4f}, {"五", -0.5f}}};
    // Three singles, two emoji, three completions (the fourth, four-character and digit words
    // left out), then the rest.
    EXPECT_EQ(rank(lists, TextForm::Simplified, {&m, nullptr}),
              (Cands{{"一", 1}, {"二", 1}, {"三", 1}, {"☝", 1}, {"🥇", 1}, {"一下子", 1}, {"一个", 1}, {"一些", 1},
                     {"四", 1}, {"五", 1}}));
    // No model yet: the recogniser's order and no completions; emoji need no model.
    EXPECT_EQ(rank(lists, TextForm::Simplified, {}),
              (Cands{{"一", 1}, {"二", 1}, {"三", 1}, {"☝", 1}, {"🥇", 1}, {"四", 1}, {"五", 1}}));
}

TEST_F(HandwritingRank, SinglesWeighTheirUnigram) {
    // 甲 is a word of cost 5000: -1.0 + 0.12 * -5.0 = -1.6; 乙 is none: -0.5 - 1.68 = -2.18.
    FakeWordModel m({{"甲", 5000}});
    FakeWordModel empty({});
    const std::vector<GuessList> lists = {{{"乙", -0.5f}, {"甲", -1.0f}}};
    EXPECT_EQ(rank(lists, TextForm::Simplified, {&m, nullptr}), (Cands{{"甲", 1}, {"乙", 1}}));
    EXPECT_EQ(rank(lists, TextForm::Simplified, {&empty, nullptr}), (Cands{{"乙", 1}, {"甲", 1}}));
    EXPECT_EQ(rank(lists, TextForm::Simplified, {}), (Cands{{"乙", 1}, {"甲", 1}}));
}

TEST_F(HandwritingRank, FrequentWordsOutrankAHigherRecogniserSum) {
    const FakeWordModel m = weather_model();
    // 夭气 sums -1.9 against 天气's -2.0, but 天气 scores 0.6 * -1 and 夭气 0.6 * -17.
    const std::vector<GuessList> lists = {{{"天", -1.0f}, {"夭", -0.9f}}, {{"气", -1.0f}}};
    EXPECT_EQ(rank(lists, TextForm::Simplified, {&m, nullptr}),
              (Cands{{"天气", 2}, {"夭气", 2}, {"天", 1}, {"夭", 1}}));
    EXPECT_EQ(rank(lists, TextForm::Simplified, {}), (Cands{{"夭气", 2}, {"天气", 2}, {"夭", 1}, {"天", 1}}));
}

TEST_F(HandwritingRank, WholeCandidatesAtMostSixAndEachTextOnce) {
    const std::vector<GuessList> nine = {{{"一", -1}, {"二", -2}, {"三", -3}}, {{"四", -1}, {"五", -2}, {"六", -3}}};
    EXPECT_EQ(rank(nine, TextForm::Simplified, {}),
              (Cands{{"一四", 2}, {"一五", 2}, {"二四", 2}, {"一六", 2}, {"二五", 2}, {"三四", 2}, {"一", 1}, {"二", 1},
                     {"三", 1}}));
    const std::vector<GuessList> twice = {{{"甲", -1}, {"甲", -2}}, {{"乙", -1}}};
    EXPECT_EQ(rank(twice, TextForm::Simplified, {}), (Cands{{"甲乙", 2}, {"甲", 1}}));
    // The same text with other segments stays.
    const std::vector<GuessList> same = {{{"甲", -1}}, {{"", -1}}};
    EXPECT_EQ(rank(same, TextForm::Simplified, {}), (Cands{{"甲", 2}, {"甲", 1}}));
    // An empty list at a later position empties the beam; the first position's singles remain.
    EXPECT_EQ(rank({{{"甲", -1}}, {}}, TextForm::Simplified, {}), (Cands{{"甲", 1}}));
    EXPECT_TRUE(rank({}, TextForm::Simplified, {}).empty());
    EXPECT_TRUE(rank({{}, {{"乙", -1}}}, TextForm::Simplified, {}).empty());
}

TEST_F(HandwritingRank, ConvertersNoneScriptedAndEmpty) {
    FakeWordModel m({{"们", 1000}, {"我", 1000}});
    ScriptedConverter scripted;
    scripted.map_lines("t2s.json", {{"們", "们"}});
    scripted.map_lines("s2tw.json", {{"们", "們"}, {"台", "臺"}});
    EmptyConverter empty;
    const std::vector<GuessList> lists = {{{"我", -1.0f}, {"們", -0.5f}}};
    struct Case {
        const char* name;
        const TextConverter* converter;
        TextForm form;
        Cands expected;
    };
    const std::vector<Case> cases = {
        // No converter: texts stay; 們 is no model word (-2.18), 我 is one (-1.12).
        {"none", nullptr, TextForm::Taiwan, {{"我", 1}, {"們", 1}}},
        // 們 is looked up as 们 (-0.62) and written back in the Simplified form.
        {"scripted, simplified", &scripted, TextForm::Simplified, {{"们", 1}, {"我", 1}}},
        {"scripted, taiwan", &scripted, TextForm::Taiwan, {{"們", 1}, {"我", 1}}},
        {"answers nothing", &empty, TextForm::Simplified, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rank(lists, c.form, {&m, c.converter}), c.expected) << c.name;

    // Two candidates that convert alike appear once.
    const std::vector<GuessList> alike = {{{"台", -1.0f}, {"臺", -2.0f}}};
    EXPECT_EQ(rank(alike, TextForm::Taiwan, {nullptr, &scripted}), (Cands{{"臺", 1}}));
    EXPECT_EQ(scripted.calls().back(), (std::pair<std::string, std::string>{"s2tw.json", "台\n臺"}));
}

TEST_F(HandwritingRank, EmojiLanguageFollowsTheForm) {
    const std::vector<GuessList> lists = {{{"猫", -1.0f}}};
    EXPECT_EQ(rank(lists, TextForm::Simplified, {}), (Cands{{"猫", 1}, {"🐈", 1}}));
    EXPECT_EQ(rank(lists, TextForm::Taiwan, {}), (Cands{{"猫", 1}, {"😺", 1}}));
    EXPECT_EQ(rank(lists, TextForm::HongKong, {}), (Cands{{"猫", 1}, {"😺", 1}}));
}

TEST(HandwritingConverter, LinesComeBackOnePerText) {
    ScriptedConverter c;
    c.set("t2s.json", "a\nb\nc", "A\n\nC\nextra");
    c.set("t2s.json", "x\ny", "X");
    using T = std::vector<std::string>;
    EXPECT_EQ(convert_lines(&c, "t2s.json", T{"a", "b", "c"}), (T{"A", "", "C"}));
    EXPECT_EQ(convert_lines(&c, "t2s.json", T{"x", "y"}), (T{"X", ""}));
    EXPECT_EQ(convert_lines(&c, "none.json", T{"x", "y"}), (T{"x", "y"}));  // no such converter
    const auto calls = c.calls().size();
    EXPECT_TRUE(convert_lines(&c, "t2s.json", T{}).empty());
    EXPECT_EQ(c.calls().size(), calls);  // no texts, no call
}

}  // namespace
}  // namespace tavik::core::handwriting
