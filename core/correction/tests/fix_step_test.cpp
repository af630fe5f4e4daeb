#include <gtest/gtest.h>

#include "core/correction/fix_state.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/interface/records.h"
#include "testing/rime/test_rime.h"

namespace tavik::core {
namespace {

using Entry = testing::TestRime::Entry;
using Top = testing::TestRime::Top;

std::vector<std::string> texts(const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.text);
    return out;
}

std::vector<std::size_t> positions(const std::vector<assist::Extra>& extras) {
    std::vector<std::size_t> out;
    for (const auto& e : extras) out.push_back(e.pos);
    return out;
}

// The step over TestRime: each call replaces the engine's input and runs the step on the result.
class Step : public ::testing::Test {
protected:
    Step() {
        rime_.set_current_schema("tavik_pinyin");
        state_.clock_source = &clock_;
        state_.shadow_level = kShadowLevelOff;
    }
    ~Step() override {
        EXPECT_EQ(rime_.live_strings(), 0);
        EXPECT_EQ(rime_.live_contexts(), 0);
    }
    KeyOutcome type(const std::string& input, bool capital = false) {
        std::int64_t elapsed = 0;
        rime_.table().set_input(input.c_str(), &elapsed);
        state_.shift_letter = capital;
        return state_.step(outcome_from_bridge(true, 0));
    }
    // One key into the engine at its caret, a capital sent as the key methods send it.
    KeyOutcome press(char c) {
        const bool capital = c >= 'A' && c <= 'Z';
        std::int64_t elapsed = 0;
        rime_.table().process_key(static_cast<std::uint32_t>(capital ? c + 32 : c), 0, &elapsed);
        state_.shift_letter = capital;
        return state_.step(outcome_from_bridge(true, 0));
    }
    // Types `letters` one at a time, capitals as the key methods send them (lower case, flagged).
    KeyOutcome type_keys(const std::string& letters) {
        std::string input;
        KeyOutcome out;
        for (char c : letters) {
            const bool capital = c >= 'A' && c <= 'Z';
            input += capital ? static_cast<char>(c + 32) : c;
            out = type(input, capital);
        }
        return out;
    }

    testing::TestRime rime_;
    base::TestClock clock_;
    FixState state_;
};

TEST_F(Step, TouchesFollowTheRawInput) {
    state_.pending_touch = {4.0, 1.0};
    state_.pending_label = U'n';
    type("n");
    ASSERT_EQ(state_.typed_keys.size(), 1u);
    EXPECT_EQ(state_.typed_keys[0].second, (assist::Point{4.0, 1.0}));
    EXPECT_FALSE(state_.pending_label);

    // A long-press alternative: the appended character is not the pending label.
    state_.pending_touch = {5.0, 1.0};
    state_.pending_label = U'u';
    type("ni");
    EXPECT_FALSE(state_.typed_keys[1].second);
    EXPECT_FALSE(state_.pending_label);

    // Two new characters at once: no touch for either.
    state_.pending_label = U'h';
    type("niha");
    ASSERT_EQ(state_.typed_keys.size(), 4u);
    EXPECT_FALSE(state_.typed_keys[2].second);
    EXPECT_FALSE(state_.typed_keys[3].second);

    // BackSpace keeps the touches of what remains.
    type("nih");
    ASSERT_EQ(state_.typed_keys.size(), 3u);
    EXPECT_EQ(state_.typed_keys[0].second, (assist::Point{4.0, 1.0}));
}

TEST_F(Step, NothingComposingEndsTheCompositionsRecords) {
    type("ni");
    state_.probe("ni");
    *state_.carried.borrow_mut() = CarriedFix{"n", "ni", -1, false};
    KeyOutcome out = type("");
    EXPECT_TRUE(state_.typed_keys.empty());
    EXPECT_TRUE(state_.probe_cache.borrow()->empty());
    EXPECT_FALSE(*state_.carried.borrow());
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(out.context.input_length, 0u);
}

TEST_F(Step, ACaretInsideTheInputLeavesTheListAlone) {
    rime_.add_candidates("tavik_pinyin", "nihao", {{"你好", ""}, {"拟好", ""}});
    state_.fix_ready = true;
    rime_.set_fix("nihao", {"你号", "", 0});
    rime_.caret_override = 2;
    KeyOutcome out = type("nihao");
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"你好", "拟好"}));
    EXPECT_TRUE(state_.extras.empty());
    EXPECT_EQ(rime_.calls("fix_suggest"), 0);
}

TEST_F(Step, ACapitalThenPinyinOffersOneMixedEntry) {
    rime_.add_candidates("tavik_pinyin", "txu", {{"特需", ""}, {"图", ""}, {"天下无双", ""}});
    rime_.set_probe("xu", {"需", "xu", -3, true, 1});
    KeyOutcome out = type_keys("Txu");
    EXPECT_EQ(state_.cased, "Txu");
    EXPECT_EQ(cased::pieces("Txu"), (std::vector<cased::Piece>{{cased::Piece::Kind::Capital, "T"},
                                                                {cased::Piece::Kind::Pinyin, "xu"}}));
    // Longer than the probe's one character: hidden.
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"T需", "图"}));
    EXPECT_EQ(state_.hidden, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(state_.hide_rule, (HideRule{HideRule::Kind::LongerThan, 1}));
    ASSERT_EQ(state_.extras.size(), 1u);
    EXPECT_EQ(state_.extras[0], (assist::Extra{{assist::Source::Literal{"T需"}}, "T需", "", 0}));
    EXPECT_EQ(out.context.highlighted, 0);

    // Taken: the preedit head and the entry are committed as text and the input cleared.
    auto taken = state_.take_extra(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->commit, "T需");
    EXPECT_EQ(taken->context.input_length, 0u);
    EXPECT_EQ(rime_.calls("clear"), 1);
    EXPECT_TRUE(state_.cased.empty());
}

TEST_F(Step, TheCommittedEntryKeepsTheConvertedHead) {
    rime_.add_candidates("tavik_pinyin", "women", {{"我们", ""}});
    rime_.add_candidates("tavik_pinyin", "txu", {{"图", ""}});
    rime_.set_probe("xu", {"需", "xu", -3, true, 1});
    for (char c : std::string("womenTxu")) press(c);
    std::int64_t elapsed = 0;
    rime_.table().select_candidate(0, &elapsed);  // 我们, then txu
    KeyOutcome out = state_.step(outcome_from_bridge(true, 0));
    EXPECT_EQ(out.context.preedit, "我们txu");
    ASSERT_FALSE(state_.extras.empty());
    EXPECT_EQ(*state_.extras[0].source.payload(), "我们T需");
}

TEST_F(Step, CapitalsOnlyHideEveryEngineCandidate) {
    rime_.add_candidates("tavik_pinyin", "vip", {{"VIP", ""}, {"维", ""}});
    rime_.more = true;
    KeyOutcome out = type_keys("VIP");
    EXPECT_EQ(cased::pieces("VIP").size(), 1u);
    // The tail as typed equals the joined text and is not repeated.
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"VIP", "ＶＩＰ"}));
    EXPECT_EQ(state_.hidden, (std::vector<std::size_t>{0, 1}));
    EXPECT_FALSE(out.context.more);
    EXPECT_EQ(state_.hide_rule, (HideRule{HideRule::Kind::All, 0}));
    EXPECT_EQ(positions(state_.extras), (std::vector<std::size_t>{0, 1}));

    // Capital pieces and a pinyin piece between them.
    rime_.add_candidates("tavik_pinyin", "vipdan", {{"维", ""}});
    out = type_keys("VIPdanK");
    EXPECT_EQ(cased::pieces("VIPdanK"),
              (std::vector<cased::Piece>{{cased::Piece::Kind::Capital, "VIP"},
                                         {cased::Piece::Kind::Pinyin, "dan"},
                                         {cased::Piece::Kind::Capital, "K"}}));
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"VIPdanK", "VIP", "ＶＩＰｄａｎＫ"}));
    // After a capital only i, u and v stay in its piece.
    EXPECT_EQ(cased::pieces("Xiu"), (std::vector<cased::Piece>{{cased::Piece::Kind::Capital, "Xiu"}}));
    EXPECT_EQ(cased::pieces("ab"), (std::vector<cased::Piece>{{cased::Piece::Kind::Pinyin, "ab"}}));
}

TEST_F(Step, ACapitalAlreadyConvertedLeavesTheCorrections) {
    rime_.add_candidates("tavik_pinyin", "txu", {{"T恤", ""}, {"图", ""}});
    state_.fix_ready = true;
    rime_.preedit_override = "T恤";  // no letters after the last converted character
    rime_.set_fix("txu", {"", "", 0});
    KeyOutcome out = type_keys("Txu");
    EXPECT_TRUE(state_.extras.empty());  // an empty fix-session text gives no top
    EXPECT_EQ(rime_.calls("fix_suggest"), 1);  // T and Tx had no candidates
    rime_.set_fix("txu", {"特需", "te xu", -4});
    out = type("txu");
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"特需", "T恤", "图"}));
    EXPECT_EQ(state_.extras[0].source, (assist::Source{assist::Source::FixSession{}}));
}

// zan is whole syllables, zanm is not; the decoder suggests 站 below a fix-session top.
TEST_F(Step, FurtherCorrectionsLandAfterTheOffset) {
    struct Case {
        std::string input;
        std::string probe_input;
        double probe_weight;
        std::size_t index;
    };
    for (const Case& c : {Case{"zan", "zhan", -23, 4}, Case{"zanm", "zhanm", -30, 2}}) {
        SCOPED_TRACE(c.input);
        state_.reset();
        state_.tuning = kLettersTuning;
        state_.fix_ready = true;
        rime_.add_candidates("tavik_pinyin", c.input, {{"咱", ""}, {"赞", ""}, {"暂", ""}, {"攒", ""}, {"簪", ""}});
        rime_.set_main_top(c.input, {"咱", "", -40, true, 1});
        rime_.set_probe(c.probe_input, {"站", "", c.probe_weight, true, 1});
        rime_.set_fix(c.input, {"赞", "", 100});
        KeyOutcome out = type(c.input);
        ASSERT_EQ(state_.extras.size(), 2u);
        EXPECT_EQ(state_.extras[0].text, "赞");
        EXPECT_EQ(state_.extras[1], (assist::Extra{{assist::Source::Probe{c.probe_input}}, "站", "", c.index}));
        EXPECT_EQ(out.context.candidates[c.index].text, "站");
        EXPECT_EQ(out.context.candidates[0].text, "赞");

        // The same text as the pinned top is not shown twice.
        rime_.set_fix(c.input, {"站", "", 100});
        out = type(c.input);
        EXPECT_EQ(state_.extras.size(), 1u);
        EXPECT_EQ(std::count(out.context.candidates.begin(), out.context.candidates.end(), Candidate{"站", ""}), 1);
    }
}

TEST_F(Step, NineKeyPrefixRule) {
    rime_.set_current_schema("tavik_t9");
    state_.tuning = kT9Tuning;
    state_.decoder_paused = true;  // the prefix rule alone
    // Spelled in two words of at least five letters and ending in 6: skipped without a probe.
    rime_.add_candidates("tavik_t9", "64426", {{"你好", "ni hao"}, {"拟好", "ni hao"}});
    type("64426");
    EXPECT_EQ(rime_.calls("probe"), 0);
    EXPECT_TRUE(state_.extras.empty());

    // Ending in 4 it goes on: the prefix 6442 reads 你好, which is pinned and hidden below.
    rime_.add_candidates("tavik_t9", "64424", {{"你好", "ni hao"}, {"你还", "ni hai"}, {"泥", "ni"}});
    rime_.set_probe("6442", {"你好", "ni ha", -5, true, 1});
    rime_.set_main_top("64424", {"", "", -20, true, 1});
    KeyOutcome out = type("64424");
    EXPECT_EQ(rime_.calls("probe"), 1);
    ASSERT_EQ(state_.extras.size(), 1u);
    EXPECT_EQ(state_.extras[0], (assist::Extra{{assist::Source::T9Prefix{"6442"}}, "你好", "ni ha", 0}));
    EXPECT_EQ(state_.hidden, (std::vector<std::size_t>{0}));
    EXPECT_EQ(state_.hidden_texts, (std::vector<std::string>{"你好"}));
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"你好", "你还", "泥"}));
    ASSERT_NE(state_.first_offered_fix(), nullptr);

    // Below the main top's threshold but within the floor: a further correction at 1 + 0 offset.
    rime_.set_main_top("64424", {"泥", "", -1, true, 1});
    out = type("64424");
    ASSERT_EQ(state_.extras.size(), 1u);
    EXPECT_EQ(state_.extras[0].pos, 2u);  // no top: 0 + 3 (ni hai is whole syllables), held to the list's end
    // Committing the nine-key prefix commits nothing and keeps the probe cache.
    auto taken = state_.take_extra(2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->commit, "");
    EXPECT_EQ(taken->elapsed_us, 0);
    EXPECT_FALSE(state_.probe_cache.borrow()->empty());
}

TEST_F(Step, FourConsonantsWaitForSettle) {
    state_.tuning = kLettersTuning;
    rime_.add_candidates("tavik_pinyin", "zgrm", {{"z", ""}});
    type("zgrm");
    EXPECT_TRUE(state_.deferred);
    EXPECT_EQ(rime_.calls("probe"), 0);  // no abbreviation probe on the key path
    state_.settling = true;
    type("zgrm");
    state_.settling = false;
    EXPECT_FALSE(state_.deferred);
    EXPECT_GT(rime_.calls("probe"), 0);
}

TEST_F(Step, TheRawEnglishWordLeadsAndPushesTheRestDown) {
    state_.english_words = {"hello"};
    state_.fix_ready = true;
    rime_.add_candidates("tavik_pinyin", "hello", {{"和", ""}});
    rime_.set_fix("hello", {"黑了", "", 0});
    KeyOutcome out = type("hello");
    EXPECT_EQ(texts(out.context.candidates), (std::vector<std::string>{"hello", "黑了", "和"}));
    EXPECT_EQ(positions(state_.extras), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(state_.extras[1].source, (assist::Source{assist::Source::RawLetters{}}));
}

TEST_F(Step, FixSessionTimeAndTheStepsOwnAreAdded) {
    state_.fix_ready = true;
    rime_.add_candidates("tavik_pinyin", "ni", {{"你", ""}});
    rime_.set_fix("ni", {"泥", "", 0});
    rime_.set_elapsed_us(700);  // the fix session reports 700 µs
    KeyOutcome out = type("ni");
    EXPECT_EQ(out.elapsed_us, 700);
}

TEST_F(Step, AbbreviationRecordsMergeBelowTheEnginesOwnExpansion) {
    state_.tuning = kLettersTuning;
    state_.decoder_paused = true;  // the abbreviation merge alone
    EXPECT_TRUE(state_.abbrev_fix(kLettersTuning, "zg1r").empty());  // no key for 1
    rime_.add_candidates("tavik_pinyin", "zgrm", {{"这个人吗", ""}, {"中", ""}, {"在", ""}});
    // The deletion zgr converts one character per letter: -5 + 0 + 3 x 3.5 = 5.5.
    rime_.set_probe("zgr", {"中国人", "zhong guo ren", 0, true, 1});
    rime_.set_probe("zgm", {"zg吗", "", 10, true, 1});  // a Latin letter: never kept
    const auto records = state_.abbrev_fix(kLettersTuning, "zgrm");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (AbbrevRecord{5.5, "中国人", "zhong guo ren", "zgr"}));

    // The engine's own top expands the initials: 4 x 3.5 + weight.
    struct Case {
        double main_weight;
        std::size_t index;
    };
    for (const Case& c : {Case{-8, 3}, Case{-10, 2}}) {
        rime_.set_main_top("zgrm", {"这个人吗", "", c.main_weight, true, 1});
        std::int64_t elapsed = 0;
        rime_.table().set_input("zgrm", &elapsed);
        state_.settling = true;
        KeyOutcome out = state_.step(outcome_from_bridge(true, 0));
        state_.settling = false;
        ASSERT_EQ(state_.extras.size(), 1u) << c.main_weight;
        EXPECT_EQ(state_.extras[0], (assist::Extra{{assist::Source::Probe{"zgr"}}, "中国人", "zhong guo ren", c.index}));
        EXPECT_EQ(out.context.candidates[c.index].text, "中国人");
    }
    // More than 3 below the main score: not shown.
    rime_.set_main_top("zgrm", {"这个人吗", "", -4, true, 1});
    std::int64_t elapsed = 0;
    rime_.table().set_input("zgrm", &elapsed);
    state_.settling = true;
    state_.step(outcome_from_bridge(true, 0));
    EXPECT_TRUE(state_.extras.empty());
}

// The engine's own third and eighth candidates decide the index, not the list with the pinned
// correction already in it.
TEST_F(Step, AbbreviationIndexLooksPastAPinnedCorrection) {
    struct Case {
        std::string input;
        std::vector<Entry> engine;
        std::string pinned;
        std::size_t index;
    };
    // The engine's third expands the initials: index 3, though the pin pushes it to the fourth place.
    const Case third{"zgrm", {{"中", ""}, {"在", ""}, {"这个人吗", ""}, {"z", ""}}, "自改", 3};
    // Only the engine's fourth does: index 2, though a pin of four characters leads the list.
    const Case fourth{"zgrn", {{"中", ""}, {"在", ""}, {"z", ""}, {"这个人呢", ""}}, "这个人们", 2};
    state_.tuning = kLettersTuning;
    state_.decoder_paused = true;
    state_.fix_ready = true;
    rime_.set_probe("zgr", {"中国人", "zhong guo ren", 0, true, 1});  // the deletion of the last letter: 5.5
    for (const Case& c : {third, fourth}) {
        SCOPED_TRACE(c.input);
        rime_.add_candidates("tavik_pinyin", c.input, c.engine);
        rime_.set_fix(c.input, {c.pinned, "", 0});
        rime_.set_main_top(c.input, {"这个人吗", "", -8, true, 1});  // main score 6
        state_.settling = true;
        const KeyOutcome out = type(c.input);
        state_.settling = false;
        ASSERT_EQ(state_.extras.size(), 2u);
        EXPECT_EQ(state_.extras[0].text, c.pinned);
        EXPECT_EQ(state_.extras[0].pos, 0u);
        EXPECT_EQ(state_.extras[1], (assist::Extra{{assist::Source::Probe{"zgr"}}, "中国人", "zhong guo ren", c.index}));
        EXPECT_EQ(out.context.candidates.at(c.index).text, "中国人");
    }
}

TEST_F(Step, AbbreviationVariantsFromKeyCentres) {
    // No touches: z stands at its key's centre on the built-in grid, where s and x are one key away
    // (log-probability -0.5 x (1 / 0.45)^2 = -2.4691358 below z). xgrm and the swap gzrm read the
    // same phrase: only the better is kept, and the deletion zgr comes second.
    rime_.set_probe("xgrm", {"新关人们", "", -1, true, 1});
    rime_.set_probe("gzrm", {"新关人们", "", 0, true, 1});
    rime_.set_probe("zgr", {"中国人", "", 0, true, 1});
    const auto records = state_.abbrev_fix(kLettersTuning, "zgrm");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].input, "xgrm");
    EXPECT_NEAR(records[0].score, -2.4691358 - 1 + 4 * 3.5, 1e-6);
    EXPECT_EQ(records[1], (AbbrevRecord{5.5, "中国人", "", "zgr"}));
    EXPECT_GT(rime_.calls("probe"), 0);
    EXPECT_TRUE(state_.probe_cache.borrow()->contains("sgrm"));  // the other neighbour was asked too
}

TEST_F(Step, AbbreviationProbesPastTheBudgetComeFromTheCache) {
    // Each probe takes 7.5 ms: the deletions grm and zrm are asked, and at 15 ms the rest is cut.
    rime_.charge_probes(&clock_, 7500);
    rime_.set_probe("zgr", {"中国人", "", 0, true, 1});
    EXPECT_TRUE(state_.abbrev_fix(kLettersTuning, "zgrm").empty());
    EXPECT_EQ(rime_.calls("probe"), 2);

    // What the cache holds is still served.
    state_.probe_cache.borrow_mut()->clear();
    state_.probe("zgr");
    const auto records = state_.abbrev_fix(kLettersTuning, "zgrm");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].input, "zgr");
    EXPECT_EQ(rime_.calls("probe"), 5);
}

// ---- the shown list and commits ----

TEST(ShownList, MergeRewritesAPageLikeTheFirst) {
    FixState s;
    s.hidden = {1, 3};
    s.extras = {{{assist::Source::RawLetters{}}, "x0", "", 0}, {{assist::Source::RawLetters{}}, "x4", "c", 4}};
    std::vector<Candidate> page{{"e0", ""}, {"e1", ""}, {"e2", ""}, {"e3", ""}, {"e4", ""}};
    s.merge_candidates(page);
    EXPECT_EQ(texts(page), (std::vector<std::string>{"x0", "e0", "e2", "e4", "x4"}));
    EXPECT_EQ(page[4].comment, "c");

    // A short page: hidden indices beyond it skipped, extras beyond it appended.
    std::vector<Candidate> short_page{{"e0", ""}, {"e1", ""}};
    s.merge_candidates(short_page);
    EXPECT_EQ(texts(short_page), (std::vector<std::string>{"x0", "e0", "x4"}));
}

TEST(ShownList, EachSourceCommitsItsWay) {
    struct Case {
        assist::Source source;
        std::string fix_text;  // what the session's commit returns
        std::string commit;
        bool measured;
        bool session_records_end;
        int clears;
    };
    const Case cases[] = {
        {{assist::Source::FixSession{}}, "赞", "赞", true, true, 0},
        {{assist::Source::FixSession{}}, "", "extra", true, true, 0},
        {{assist::Source::Probe{"zhan"}}, "站", "站", true, true, 0},
        {{assist::Source::Probe{"zhan"}}, "", "extra", true, true, 0},
        {{assist::Source::Probe{std::string("zh\0an", 5)}}, "", "extra", true, true, 0},
        {{assist::Source::T9Prefix{"6442"}}, "", "", false, false, 0},
        {{assist::Source::RawLetters{}}, "", "extra", false, false, 1},
        {{assist::Source::Literal{"我们T需"}}, "", "我们T需", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.tag()) + c.commit);
        testing::TestRime rime;
        rime.set_current_schema("tavik_pinyin");
        base::TestClock clock;
        std::int64_t elapsed = 0;
        rime.table().set_input("zan", &elapsed);
        if (!c.fix_text.empty()) {
            rime.set_fix("zan", {c.fix_text, "", 0});
            rime.set_probe("zhan", {c.fix_text, "", 0, true, 1});
        }
        rime.charge_probes(&clock, 0);
        FixState s;
        s.clock_source = &clock;
        s.typed_keys = {{U'z', std::nullopt}};
        s.cased = "Zan";
        s.probe("zan");
        s.extras = {{c.source, "extra", "", 0}};
        s.hide_rule = HideRule{};
        const KeyOutcome out = s.on_commit(s.extras[0]);
        EXPECT_EQ(out.commit, c.commit);
        EXPECT_TRUE(out.accepted);
        EXPECT_TRUE(s.extras.empty());
        EXPECT_FALSE(s.hide_rule);
        EXPECT_EQ(s.probe_cache.borrow()->empty(), c.session_records_end);
        EXPECT_EQ(s.typed_keys.empty(), c.session_records_end || c.clears == 1);
        EXPECT_EQ(s.cased.empty(), c.clears == 1);
        EXPECT_EQ(rime.calls("clear"), c.clears);
        EXPECT_EQ(rime.calls("context"), 1);
        EXPECT_EQ(rime.live_strings(), 0);
        EXPECT_EQ(out.elapsed_us, 0);  // the test clock stands still
    }
}

TEST(ShownList, SessionCommitsAreTimed) {
    // A clock that moves 1.5 s per read: the commit's time is whole seconds and microseconds.
    class Ticking final : public base::Clock {
    public:
        std::int64_t monotonic_ns() const override { return (ns_ += 1'500'000'123); }
        std::int64_t wall_ms() const override { return 0; }
        std::int64_t thread_cpu_ns() const override { return 0; }
        mutable std::int64_t ns_ = 0;
    } clock;
    testing::TestRime rime;
    FixState s;
    s.clock_source = &clock;
    const KeyOutcome out = s.on_commit({{assist::Source::Probe{"zhan"}}, "站", "", 0});
    EXPECT_EQ(out.commit, "站");  // the probe commit answered nothing
    EXPECT_EQ(out.elapsed_us, 1'500'000);
    EXPECT_EQ(elapsed_us_between(0, 3'000'000'999), 3'000'000);
    EXPECT_EQ(elapsed_us_between(5, 1), 0);
}

}  // namespace
}  // namespace tavik::core
