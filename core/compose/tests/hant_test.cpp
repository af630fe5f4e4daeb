#include "core/compose/hant.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "core/compose/text_converter.h"
#include "testing/compose/fake_word_model.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::core::hant {
namespace {

using testing::EmptyConverter;
using testing::FakeWordModel;
using testing::ScriptedConverter;
using Words = std::vector<std::string>;

std::vector<std::string> texts(const WordModel& m, const std::vector<Follower>& ranked) {
    Words out;
    for (const auto& f : ranked) out.emplace_back(m.word(f.id));
    return out;
}

TEST(Followers, LongestKnownTailWithFollowers) {
    // Only 丁戊 and 戊 are words of "甲乙丙丁戊". Scores worked by hand: with 丁戊 (back-off 1000)
    // 天 = ln(0.5e^-0.1 + 0.5e^-2) = -0.65, 地 = ln(0.5e^-4 + 0.5e^-3) = -3.38, the two context
    // words ln(0.5e^-10 + 0.5e^-9) in byte order; with 戊 (back-off 0) 地 = -0.69, 天 = -2.
    FakeWordModel both({{"丁戊", 9000, 1000}, {"戊", 9000}, {"天", 2000}, {"地", 3000}});
    both.follow("丁戊", "天", 100);
    both.follow("戊", "地", 50);
    FakeWordModel reserved({{"丁戊", 9000, 1000}, {"戊", 9000}, {"天", 2000}, {"地", 3000}});
    reserved.follow_id(reserved.id("丁戊"), 0, 10);
    reserved.follow_id(reserved.id("丁戊"), 1, 10);
    reserved.follow("戊", "地", 50);
    EXPECT_EQ(texts(both, rank_followers(both, "甲乙丙丁戊")), (Words{"天", "地", "丁戊", "戊"}));
    EXPECT_EQ(texts(reserved, rank_followers(reserved, "甲乙丙丁戊")), (Words{"地", "天", "丁戊", "戊"}));
    EXPECT_TRUE(rank_followers(both, "甲乙丙").empty());
    EXPECT_TRUE(rank_followers(both, "").empty());
}

TEST(Followers, CheapestTwentyFourThenTheTopUnigrams) {
    // 甲 has 30 followers f1..f30 costing 100·k, each of unigram cost 8000; 乙 (1000) and 丙 (2000)
    // are the most frequent words. f_k scores ln(0.5e^(-0.1k) + 0.5e^-8): 乙 (-1) falls between f3
    // and f4, 丙 (-2) between f13 and f14; f25..f30 come back only as unigrams (-8), before 甲
    // (-8, later in byte order).
    std::vector<FakeWordModel::Word> words = {{"甲", 8000}, {"乙", 1000}, {"丙", 2000}};
    Words f;
    for (char32_t c = 0x5000; c < 0x5000 + 30; ++c) {
        f.push_back(base::encode_utf8(c));
        words.push_back({f.back(), 8000});
    }
    FakeWordModel m(words);
    for (std::size_t k = 0; k < 30; ++k) m.follow("甲", f[k], static_cast<std::uint16_t>(100 * (k + 1)));

    Words expected = {f[0], f[1], f[2], "乙"};
    for (std::size_t k = 3; k < 13; ++k) expected.push_back(f[k]);
    expected.push_back("丙");
    for (std::size_t k = 13; k < 30; ++k) expected.push_back(f[k]);
    expected.push_back("甲");
    EXPECT_EQ(texts(m, rank_followers(m, "甲")), expected);

    const Words offered = predict_next("甲", "", TextForm::Simplified, {&m, nullptr});
    EXPECT_EQ(offered, Words(expected.begin(), expected.begin() + 12));  // never more than 12
}

TEST(Followers, OfferedWordsAndTheirForm) {
    // Followers of 甲: 2 (a digit), 台, 臺; then 甲 and ％ as unigrams.
    FakeWordModel m({{"甲", 5000}, {"台", 5000}, {"臺", 5000}, {"2", 5000}, {"％", 5000}});
    m.follow("甲", "2", 50);
    m.follow("甲", "台", 100);
    m.follow("甲", "臺", 200);
    ScriptedConverter scripted;
    scripted.map_lines("tavik_s2twp.json", {{"台", "臺"}});
    EXPECT_EQ(predict_next("甲", "", TextForm::Simplified, {&m, &scripted}), (Words{"台", "臺", "甲"}));
    EXPECT_EQ(predict_next("甲", "", TextForm::Taiwan, {&m, &scripted}), (Words{"臺", "甲"}));
    EXPECT_EQ(scripted.calls().back(), (std::pair<std::string, std::string>{"tavik_s2twp.json", "台\n臺\n甲"}));
    // No converter for s2hk.json: the words stay as they are.
    EXPECT_EQ(predict_next("甲", "", TextForm::HongKong, {&m, &scripted}), (Words{"台", "臺", "甲"}));
    EXPECT_TRUE(predict_next("甲", "", TextForm::Simplified, {nullptr, &scripted}).empty());  // no model yet
}

TEST(Followers, CommittedTextThroughNoneScriptedAndEmptyConverters) {
    FakeWordModel m({{"我", 5000}, {"们", 5000}, {"好", 100}});
    m.follow("们", "好", 10);
    ScriptedConverter scripted;
    scripted.map_lines("t2s.json", {{"我們", "我们"}});
    EmptyConverter empty;
    struct Case {
        const char* name;
        const TextConverter* converter;
        std::string committed;
        Words expected;
    };
    const std::vector<Case> cases = {
        {"none: the text as committed", nullptr, "我们", {"好", "们", "我"}},
        {"none: a Traditional text finds nothing", nullptr, "我們", {}},
        {"scripted", &scripted, "我們", {"好", "们", "我"}},
        {"answers nothing", &empty, "我们", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(predict_next(c.committed, "", TextForm::Simplified, {&m, c.converter}), c.expected) << c.name;
}

class BridgeConversion : public tavik::testing::TempContainerTest {};

TEST_F(BridgeConversion, ExistsOnlyWithAnEngineAndTheFile) {
    const auto dir = temp_.root();
    BridgeConverter converter(dir.string());
    EXPECT_FALSE(converter.has("t2s.json"));  // the stub bridge: no component
    std::filesystem::create_directories(dir / "opencc");
    std::ofstream(dir / "opencc" / "t2s.json") << "{}";
    EXPECT_FALSE(converter.has("t2s.json"));

    tavik::testing::TestRime rime;
    const std::string path = (dir / "opencc" / "t2s.json").string();
    rime.set_opencc(path, "我們", "我们");
    EXPECT_TRUE(converter.has("t2s.json"));
    EXPECT_FALSE(converter.has("s2hk.json"));
    EXPECT_EQ(converter.convert("t2s.json", "我們"), "我们");

    FakeWordModel m({{"我", 5000}, {"们", 5000}, {"好", 100}});
    m.follow("们", "好", 10);
    // Without a converter in the context, the conversion files under the user directory are used.
    EXPECT_EQ(predict_next("我們", dir.string(), TextForm::Simplified, {&m, nullptr}), (Words{"好", "们", "我"}));
}

}  // namespace
}  // namespace tavik::core::hant
