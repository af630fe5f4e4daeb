#include "core/compose/t9_compose.h"

#include "base/clock.h"
#include "core/compose/punct_suggest.h"
#include "core/compose/t9.h"
#include "core/correction/fix_state.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "testing/compose/fake_t9_engine.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tavik::core {
namespace {

using tavik::testing::FakeT9Engine;
using Strings = std::vector<std::string>;
using Script = FakeT9Engine::Script;

// The ops of a step as short lines: "Insert 你好", "Delete", "Marked ni", "Move -1".
Strings ops(const T9Step& step) {
    Strings out;
    for (const auto& op : step.ops) {
        if (auto i = op.get_if<T9Op::Insert>()) out.push_back("Insert " + i->text);
        if (op.is<T9Op::DeleteBackward>()) out.push_back("Delete");
        if (auto m = op.get_if<T9Op::SetMarked>()) out.push_back("Marked " + m->text);
        if (auto c = op.get_if<T9Op::MoveCursor>()) out.push_back("Move " + std::to_string(c->offset));
    }
    return out;
}

T9Lists lists(Strings bar, Strings expand) { return T9Lists{std::move(bar), std::move(expand)}; }
const T9Lists kNoLists = lists({}, {});

std::vector<Candidate> cands(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<Candidate> out;
    for (const auto& [text, comment] : list) out.push_back(Candidate{text, comment});
    return out;
}

Script sc(std::string preedit, std::vector<Candidate> list, bool more = false, std::vector<Candidate> all = {},
          std::map<std::uint32_t, std::string> commits = {}, std::int64_t cost_ms = 0) {
    Script s;
    s.preedit = std::move(preedit);
    s.candidates = std::move(list);
    s.more = more;
    s.all = std::move(all);
    s.commits = std::move(commits);
    s.cost_ms = cost_ms;
    return s;
}

struct T9Fixture : ::testing::Test {
    base::TestClock clock;
    base::ClockOverride over{clock};
    FakeT9Engine engine{&clock};
    T9Composer c;

    T9Step type(const std::string& keys, const std::string& before = "") {
        T9Step last;
        for (char k : keys) last = c.key(engine, std::string(1, k), true, before);
        return last;
    }
    // 64426 offers 你好, 你 and 米; picking 你 leaves 426, which offers 好.
    void script_nihao() {
        engine.script("64426", sc("64426", cands({{"你好", "ni hao"}, {"你", "ni"}, {"米", "mi"}}), false, {}, {{1, ""}}));
        engine.script("NI'426", sc("NI'426", cands({{"你好", "ni hao"}, {"你", "ni"}, {"米好", "mi hao"}}), false, {},
                                   {{1, ""}}));
        engine.script("426", sc("426", cands({{"好", "hao"}})));
        engine.set_reading("你好", "64426", "ni hao");
        engine.set_reading("好", "426", "hao");
    }
};

using T9Keys = T9Fixture;

TEST_F(T9Keys, KeysItDoesNotTake) {
    struct Case {
        std::string text;
        bool accepts;
    };
    for (const Case& k : std::vector<Case>{{"6", false}, {"1", true}, {"a", true}, {"23", true}, {"", true}, {"0", true}}) {
        const T9Step step = c.key(engine, k.text, k.accepts, "");
        EXPECT_FALSE(step.handled) << k.text;
        EXPECT_TRUE(step.ops.empty() && !step.chrome && !step.lists) << k.text;
    }
    EXPECT_TRUE(engine.calls().empty());
    EXPECT_FALSE(c.is_composing());
}

TEST_F(T9Keys, TypingReplaysTheWholeCodeAndRenders) {
    script_nihao();
    type("6442");
    engine.forget_calls();
    const T9Step step = type("6");
    EXPECT_TRUE(step.handled);
    EXPECT_EQ(ops(step), Strings{"Marked ni hao"});
    ASSERT_TRUE(step.chrome);
    EXPECT_TRUE(step.chrome->composing);
    EXPECT_EQ(step.chrome->choices, (Strings{"mi", "ni", "m", "n"}));
    EXPECT_EQ(step.chrome->highlight, std::nullopt);
    EXPECT_EQ(step.chrome->caret, std::nullopt);
    EXPECT_EQ(step.lists, lists({"你好", "你", "米"}, {"你好", "你", "米"}));
    EXPECT_TRUE(step.notes.empty());
    EXPECT_TRUE(step.parts);
    EXPECT_EQ(engine.calls(),
              (Strings{"set_t9_continues 0", "replace_input 64426", "first_pending_fix", "t9_reading 你好 64426"}));
}

TEST_F(T9Keys, LockPartialPickAndCommit) {
    script_nihao();
    type("64426");
    // Locking ni keeps ni hao and drops mi hao.
    T9Step step = c.lock(engine, "ni");
    EXPECT_EQ(engine.input(), "NI'426");
    EXPECT_EQ(step.lists, lists({"你好", "你"}, {"你好", "你"}));
    EXPECT_EQ(c.lock(engine, "zz").ops, std::vector<T9Op>{});  // not on the pinyin row

    // 你 covers ni only: it is recorded, the rest replayed with the continuation flag set.
    engine.forget_calls();
    step = c.pick(engine, 1);
    EXPECT_EQ(engine.calls_named("select_candidate"), Strings{"select_candidate 1"});
    EXPECT_EQ(engine.calls_named("set_t9_continues"), Strings{"set_t9_continues 1"});
    EXPECT_EQ(engine.input(), "426");
    EXPECT_EQ(ops(step), Strings{"Marked 你hao"});
    const auto s = c.state();
    ASSERT_EQ(s.chosen.size(), 1u);
    EXPECT_EQ(s.chosen[0], (t9_compose::Chosen{"你", "64", {"ni"}}));
    EXPECT_EQ(s.code, "426");
    EXPECT_TRUE(s.locked.empty());

    // 好 finishes the input: the engine commits it, the whole phrase is taught, everything goes in.
    engine.forget_calls();
    step = c.pick(engine, 0);
    EXPECT_EQ(ops(step), Strings{"Insert 你好"});
    EXPECT_EQ(step.notes, Strings{"九宫格补教：2 段，0 ms"});
    EXPECT_EQ(step.chrome, T9Chrome{});
    EXPECT_EQ(step.lists, kNoLists);
    EXPECT_EQ(engine.calls(), (Strings{"select_candidate 0", "teach NI''426 你好", "clear"}));
    EXPECT_FALSE(c.is_composing());
}

TEST_F(T9Keys, CommitWhenTheEngineGivesNothingOrTeachingFails) {
    struct Case {
        bool teach_ok;
        std::optional<std::string> space_commit;
        Strings notes;
        std::string inserted;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, {"九宫格补教：2 段，0 ms"}, "你好"},
        {false, std::nullopt, {"九宫格补教未成：2 段，0 ms"}, "你好"},
        {true, "", {"九宫格选字引擎没给上屏的字，按所点的字上屏", "九宫格补教：2 段，0 ms"}, "你好"},
        {true, "好的", {"九宫格补教：2 段，0 ms"}, "你好的"},
    };
    for (const Case& k : cases) {
        c.reset();
        script_nihao();
        engine.script("426", sc("426", cands({{"好", "hao"}}), false, {}, {{0, ""}}));  // select keeps composing
        engine.set_teach_result(k.teach_ok);
        engine.set_space_commit(k.space_commit);
        type("64426");
        c.pick(engine, 1);
        engine.forget_calls();
        const T9Step step = c.pick(engine, 0);
        EXPECT_EQ(step.notes, k.notes);
        EXPECT_EQ(ops(step), Strings{"Insert " + k.inserted});
        // The space key made the engine commit; the taught phrase is what went in.
        EXPECT_EQ(engine.calls_named("process_key"), Strings{"process_key 32 0"});
        EXPECT_EQ(engine.calls_named("teach"), Strings{"teach 64'426 " + k.inserted});
    }
}

TEST_F(T9Keys, SentenceCandidateIsNeverSelected) {
    // A sentence counts one digit per character: 你好 over 64 covers it all, over 64426 a part.
    engine.script("64", sc("64", cands({{"你好", "☯"}, {"你", "ni"}})));
    engine.script("64426", sc("64426", cands({{"你好", "☯"}})));
    type("64");
    T9Step step = c.pick(engine, 0);
    EXPECT_EQ(ops(step), Strings{"Insert 你好"});
    c.reset();
    type("64426");
    step = c.pick(engine, 0);
    EXPECT_EQ(c.state().chosen, (std::vector<t9_compose::Chosen>{{"你好", "64", {}}}));
    EXPECT_EQ(c.state().code, "426");
    EXPECT_TRUE(engine.calls_named("select_candidate").empty());
    EXPECT_TRUE(engine.calls_named("teach").empty());
}

TEST_F(T9Keys, Backspace) {
    EXPECT_EQ(ops(c.backspace(engine)), Strings{"Delete"});
    EXPECT_TRUE(engine.calls().empty());

    // Emptying the digits brings back the last chosen entry with its locked syllable.
    script_nihao();
    type("64426");
    c.lock(engine, "ni");
    c.pick(engine, 1);
    c.backspace(engine);
    c.backspace(engine);
    const T9Step step = c.backspace(engine);
    auto s = c.state();
    EXPECT_EQ(s.code, "64");
    EXPECT_EQ(s.locked, Strings{"ni"});
    EXPECT_TRUE(s.chosen.empty());
    EXPECT_EQ(engine.input(), "NI'");
    EXPECT_EQ(engine.t9_continues(), false);
    EXPECT_TRUE(step.chrome && step.chrome->composing);

    // An empty code renders an empty preedit, empty lists and no composing.
    c.backspace(engine);
    engine.forget_calls();
    const T9Step empty = c.backspace(engine);
    EXPECT_EQ(ops(empty), Strings{"Marked "});
    EXPECT_EQ(empty.lists, kNoLists);
    ASSERT_TRUE(empty.chrome);
    EXPECT_FALSE(empty.chrome->composing);
    EXPECT_TRUE(empty.notes.empty());
    EXPECT_EQ(engine.calls(), (Strings{"clear", "snapshot", "first_pending_fix"}));
    EXPECT_FALSE(c.is_composing());
}

TEST_F(T9Keys, IdleSpaceAndReturn) {
    EXPECT_EQ(ops(c.space(engine)), Strings{"Insert  "});
    const T9Step enter = c.enter(engine);
    EXPECT_EQ(ops(enter), (Strings{"Marked ", "Insert \n"}));
    EXPECT_EQ(enter.chrome, T9Chrome{});
    EXPECT_EQ(enter.lists, kNoLists);
    EXPECT_EQ(engine.calls(), Strings{"clear"});
}

TEST_F(T9Keys, SpaceCommitsTheFirstCandidateOrTheChosen) {
    script_nihao();
    type("64426");
    EXPECT_EQ(ops(c.space(engine)), Strings{"Insert 你好"});
    // With no candidates left for the rest, the chosen characters go in alone.
    engine.script("426", sc("426", {}));
    type("64426");
    c.pick(engine, 1);
    const T9Step step = c.enter(engine);
    EXPECT_EQ(ops(step), Strings{"Insert 你"});
    EXPECT_EQ(engine.calls_named("teach"), Strings{"teach 64 你"});  // a whole first pick teaches nothing
}

TEST_F(T9Keys, ResetDropsTheComposition) {
    T9Step idle = c.reset();
    EXPECT_EQ(ops(idle), Strings{"Marked "});
    EXPECT_TRUE(idle.notes.empty());
    EXPECT_FALSE(idle.lists);
    script_nihao();
    type("64426");
    c.pick(engine, 1);
    engine.forget_calls();
    const T9Step step = c.reset();
    EXPECT_EQ(step.notes, Strings{"组字中被重置（换了输入框），丢弃已选 1 字、未选 3 位"});
    EXPECT_EQ(ops(step), Strings{"Marked "});
    EXPECT_TRUE(engine.calls().empty());
    EXPECT_FALSE(c.is_composing());
}

TEST_F(T9Keys, LockOrderStateThenEngineThenCorrection) {
    if (!base::lock_order_checked()) GTEST_SKIP() << "lock order is checked in debug builds only";
    std::vector<std::pair<std::string, std::string>> violations;
    auto previous = base::set_lock_order_handler(
        [&](std::string_view taking, std::string_view held) { violations.emplace_back(taking, held); });
    script_nihao();
    type("64426");
    c.pick(engine, 1);
    c.pick(engine, 0);
    EXPECT_TRUE(violations.empty());
    {
        base::NamedMutex engine_lock{"引擎锁"}, state_lock{t9_compose::kStateLock};
        std::lock_guard a(engine_lock), b(state_lock);
    }
    base::set_lock_order_handler(previous);
    EXPECT_EQ(violations, (std::vector<std::pair<std::string, std::string>>{{"九宫格状态", "引擎锁"}}));
}

using T9Caret = T9Fixture;

TEST_F(T9Caret, MovesClampAndRender) {
    engine.script("6464942", sc("6464942", cands({{"你你", "ni ni"}, {"你", "ni"}}), false, {}, {{1, ""}}));
    engine.script("64942", sc("64942", cands({{"你下", "ni xia"}})));
    engine.script("64", sc("64", cands({{"你", "ni"}})));
    engine.set_reading("你下", "64942", "ni xia");
    engine.set_reading("你", "64", "ni");
    type("6464942");
    c.pick(engine, 1);  // 你 chosen, 64942 left
    EXPECT_FALSE(c.move_caret(engine, 5).handled);  // already at the end

    // The caret after two of five digits: the spelling before it, a blank, the rest.
    const T9Step step = c.move_caret(engine, -3);
    EXPECT_TRUE(step.handled);
    EXPECT_EQ(engine.input(), "64");
    ASSERT_TRUE(step.chrome);
    EXPECT_EQ(step.chrome->pinyin, "你ni xia");
    EXPECT_EQ(step.chrome->caret, 3u);  // 你 is one UTF-16 unit, ni two
    EXPECT_EQ(c.move_caret(engine, -100).chrome->caret, 1u);
    EXPECT_EQ(c.state().caret, 0u);

    // Moving into the preedit needs no chosen characters; `at` counts letters and separators.
    c.reset();
    type("64942");
    EXPECT_EQ(c.state().chrome.pinyin, "ni xia");
    struct Case {
        std::uint32_t at;
        bool handled;
        std::optional<std::size_t> caret;
    };
    for (const Case& k : std::vector<Case>{{2, true, 2}, {3, false, 2}, {100, true, std::nullopt}, {0, true, 0}}) {
        EXPECT_EQ(c.move_caret_to_marked(engine, k.at).handled, k.handled) << k.at;
        EXPECT_EQ(c.state().caret, k.caret) << k.at;
    }
    // Space with the caret inside picks the first candidate of the part before it.
    c.move_caret(engine, 2);
    EXPECT_EQ(c.state().caret, 2u);
    c.space(engine);
    EXPECT_EQ(c.state().chosen, (std::vector<t9_compose::Chosen>{{"你", "64", {}}}));
    EXPECT_EQ(c.state().caret, std::nullopt);
}

TEST_F(T9Caret, TypingAtTheCaretTrimsLockedSyllables) {
    script_nihao();
    type("64426");
    c.lock(engine, "ni");
    c.move_caret(engine, -4);  // one digit before the caret: ni no longer fits
    EXPECT_TRUE(c.state().locked.empty());
    type("4");
    EXPECT_EQ(c.state().code, "644426");
    EXPECT_EQ(c.state().caret, 2u);
    EXPECT_EQ(engine.input(), "64");
}

using T9Rows = T9Fixture;

TEST_F(T9Rows, CycleStepsThroughTheFrozenRow) {
    type("64");
    const Strings row = {"mi", "ni", "m", "n", "o"};
    ASSERT_EQ(c.state().chrome.choices, row);
    for (std::size_t i = 0; i <= row.size(); ++i) {
        const T9Step step = c.cycle(engine);
        EXPECT_EQ(c.state().locked, Strings{row[i % row.size()]}) << i;
        ASSERT_TRUE(step.chrome);
        EXPECT_EQ(step.chrome->choices, row);
        EXPECT_EQ(step.chrome->highlight, row[i % row.size()]);
    }
    // A tap on the row replaces the syllable the cycle locked and ends the cycle.
    c.lock(engine, "ni");
    EXPECT_EQ(c.state().locked, Strings{"ni"});
    EXPECT_EQ(c.state().cycle, std::nullopt);
    c.reset();
    EXPECT_TRUE(c.cycle(engine).ops.empty());  // nothing typed
}

TEST_F(T9Rows, FewSurvivorsFetchTheBiggerPage) {
    std::vector<Candidate> all;
    for (int i = 0; i < 20; ++i) all.push_back({i % 2 ? "米" + std::to_string(i) : "你" + std::to_string(i), i % 2 ? "mi" : "ni"});
    engine.script("64", sc("64", {all.begin(), all.begin() + 8}, true, all));
    engine.script("NI'", sc("NI'", {all[1], all[0], all[3], all[5], all[7], all[2]}, true, all));
    type("64");
    EXPECT_TRUE(engine.calls_named("candidates").empty());  // eight on the bar already
    engine.forget_calls();
    const T9Step step = c.lock(engine, "ni");
    EXPECT_EQ(engine.calls_named("candidates"), Strings{"candidates 300"});
    ASSERT_TRUE(step.lists);
    EXPECT_EQ(step.lists->expand.size(), 10u);
    EXPECT_EQ(step.lists->bar, (Strings{"你0", "你2", "你4", "你6", "你8"}));
    EXPECT_FALSE(step.more);
    // Indices are the page's: the second survivor is engine candidate 2.
    c.pick(engine, 1);
    EXPECT_EQ(engine.calls_named("select_candidate"), Strings{"select_candidate 2"});
}

TEST_F(T9Rows, MoreRefillsFromTheEngine) {
    std::vector<Candidate> all;
    for (int i = 0; i < 12; ++i) all.push_back({"你" + std::to_string(i), "ni"});
    engine.script("64", sc("64", {all.begin(), all.begin() + 6}, true, all));
    type("64");
    T9Step step = c.more(engine, 10);
    ASSERT_TRUE(step.lists);
    EXPECT_EQ(step.lists->expand.size(), 10u);
    EXPECT_TRUE(step.more);
    EXPECT_FALSE(c.more(engine, 4).lists);  // no more than on the bar
}

using T9Punct = T9Fixture;

TEST_F(T9Punct, CommaKeyIdleShowsOffersThenTheFixedMarks) {
    const T9Step step = c.key(engine, "，", true, "你去吗");
    ASSERT_TRUE(step.lists);
    const Strings& labels = step.lists->bar;
    EXPECT_EQ(step.lists->expand, labels);
    ASSERT_GE(labels.size(), 9u);
    EXPECT_EQ(Strings(labels.begin(), labels.begin() + 3), (Strings{"？", "。", "，"}));
    for (const char* mark : {"，", "。", "？", "！", "……", "、", "：", "；", "～"})
        EXPECT_EQ(std::count(labels.begin(), labels.end(), mark), 1) << mark;
    EXPECT_EQ(ops(step), Strings{"Marked ？"});
    ASSERT_TRUE(step.chrome);
    EXPECT_TRUE(step.chrome->composing);
    EXPECT_TRUE(c.is_composing());

    // Any key first inserts the first offer, even one the composer does not take.
    const T9Step next = c.key(engine, "a", false, "");
    EXPECT_EQ(ops(next), Strings{"Insert ？"});
    EXPECT_FALSE(next.handled);
    EXPECT_FALSE(c.is_composing());

    // Backspace drops the offers without inserting anything.
    c.key(engine, "，", true, "你去吗");
    const T9Step back = c.backspace(engine);
    EXPECT_EQ(ops(back), Strings{"Marked "});
    EXPECT_EQ(back.lists, kNoLists);
}

TEST_F(T9Punct, OfferPicksDeleteAndMoveTheCaret) {
    c.key(engine, "，", true, "你去吗  ");
    T9Step step = c.pick(engine, 0);  // the question mark replaces the two blanks
    EXPECT_EQ(ops(step), (Strings{"Marked ", "Delete", "Delete", "Insert ？"}));
    EXPECT_EQ(step.lists, kNoLists);
    const T9Step shown = c.key(engine, "，", true, "你好");
    const auto offers = c.state().offers;
    const auto pair = std::find_if(offers.begin(), offers.end(), [](const PunctOffer& o) { return o.cursor_back == 1; });
    ASSERT_NE(pair, offers.end());
    step = c.pick(engine, static_cast<std::uint32_t>(pair - offers.begin()));
    EXPECT_EQ(ops(step), (Strings{"Insert " + pair->text, "Move -1"}));
    EXPECT_TRUE(c.pick(engine, 0).ops.empty());  // nothing showing, nothing composing
    EXPECT_TRUE(shown.handled);
}

TEST_F(T9Punct, CommaKeyCommitsTheFirstCandidateIntoBefore) {
    engine.script("62", sc("62", cands({{"吗", "ma"}})));
    engine.set_reading("吗", "62", "ma");
    type("62");
    const T9Step step = c.key(engine, "，", true, "你去ma");
    EXPECT_EQ(ops(step), (Strings{"Insert 吗", "Marked ？"}));
}

// A first candidate that covers only part of the input used to stay chosen while the offers
// showed, and the next key's clear dropped it: every chosen character now reaches the field first.
TEST_F(T9Punct, CommaKeyAfterAPartialPickInsertsEverything) {
    struct Case {
        std::vector<Candidate> rest;  // what the engine offers for 426
        std::string inserted;
        std::string first_offer;
        Strings teach;
    };
    const std::vector<Case> cases = {
        // The inserted text counts as before: 吗 asks a question.
        {cands({{"好吗", "hao"}}), "你好吗", "？", {"teach 64'426 你好吗"}},
        // Nothing for the rest: 你 alone.
        {{}, "你", suggest_punctuation("前你", false, PunctField::Text).at(0).label, {"teach 64 你"}},
    };
    for (const Case& k : cases) {
        c.reset();
        engine.script("64426", sc("64426", cands({{"你", "ni"}, {"你好", "ni hao"}}), false, {}, {{0, ""}}));
        engine.script("426", sc("426", k.rest));
        type("64426");  // the first candidate covers ni only
        engine.forget_calls();
        const std::string shown = c.state().chrome.pinyin;
        T9Step step = c.key(engine, "，", true, "前" + shown);
        Strings inserts;
        for (const auto& op : ops(step))
            if (op.starts_with("Insert ")) inserts.push_back(op);
        EXPECT_EQ(inserts, Strings{"Insert " + k.inserted}) << k.inserted;
        EXPECT_EQ(ops(step).back(), "Marked " + k.first_offer);
        EXPECT_EQ(engine.calls_named("teach"), k.teach);
        EXPECT_TRUE(c.state().chosen.empty() && c.state().code.empty());
        const std::string first = c.state().offers.at(0).text;
        step = c.key(engine, "6", true, "");
        EXPECT_EQ(ops(step).front(), "Insert " + first);
    }
}

using T9Replay = T9Fixture;

TEST_F(T9Replay, LongCodesAreNotReplayed) {
    script_nihao();
    type("64426");
    c.pick(engine, 1);
    type(std::string(60, '6'));
    EXPECT_EQ(c.state().code.size(), 63u);
    type("6");  // 64 digits still replay
    engine.forget_calls();
    const T9Step step = type("6");
    EXPECT_TRUE(engine.calls_named("replace_input").empty());
    EXPECT_EQ(ops(step), Strings{"Insert 你"});
    EXPECT_EQ(step.notes, Strings{"九宫格输入超过 64 位，收掉这段拼音（已选 1 字照样上屏）"});
    EXPECT_EQ(step.lists, kNoLists);
    EXPECT_FALSE(c.is_composing());
}

TEST_F(T9Replay, SlowReplaysNoteOncePerSecondAndBailAbove250) {
    struct Case {
        std::string key;
        std::int64_t cost_ms;
        std::int64_t wait_ms;  // before the key
        Strings notes;
    };
    const std::vector<Case> cases = {
        {"2", 50, 0, {}},
        {"3", 60, 0, {"九宫格回放 60 ms（2 位）"}},
        {"4", 70, 0, {}},  // within the second of the last note
        {"5", 250, 870, {}},  // begins exactly 1.0 s after the noted replay: not more than a second
        {"6", 90, 1, {"九宫格回放 90 ms（5 位）"}},
    };
    std::string code;
    for (const Case& k : cases) {
        code += k.key;
        engine.script(code, sc(code, cands({{"啊", "a"}}), false, {}, {}, k.cost_ms));
        clock.advance_ms(k.wait_ms);
        EXPECT_EQ(type(k.key).notes, k.notes) << code;
    }
    engine.script(code + "7", sc(code + "7", {}, false, {}, {}, 300));
    const T9Step step = type("7");
    EXPECT_EQ(step.notes, (Strings{"九宫格组字中没有候选：6 位，锁定 0 段，引擎给了 0 个候选，预编辑非空",
                                   "九宫格回放慢：300 ms（6 位），收掉这段拼音（已选 0 字照样上屏）"}));
    ASSERT_EQ(ops(step).size(), 2u);  // the render's preedit, then the bail clears it
    EXPECT_EQ(ops(step).back(), "Marked ");
    EXPECT_FALSE(c.is_composing());
}

// The readings table loads on its first use, which can take longer than a replay may: that is not
// the replay's time, so the first key of a session is not dropped as a slow replay.
TEST_F(T9Replay, TheReadingsTablesFirstLoadIsNotTheReplaysTime) {
    const auto table = t9::Readings::parse("哦\to\n");
    engine.set_readings_table(&*table, 300);
    engine.script("6", sc("6", cands({{"哦", "o"}})));
    const T9Step step = type("6");
    EXPECT_TRUE(step.handled);
    EXPECT_EQ(step.notes, Strings{});
    EXPECT_TRUE(c.is_composing());
    EXPECT_EQ(step.chrome->pinyin, "o");
}

TEST_F(T9Replay, PendingFixGivesTheReadingDigits) {
    engine.script("64942", sc("64942", cands({{"你", "ni"}, {"你下", "ni xia"}})));
    engine.set_reading("你", "64", "ni");
    engine.set_reading("你", "64942", "ni xi a");
    struct Case {
        T9PendingFix fix;
        std::string pinyin;
    };
    const std::vector<Case> cases = {
        {{2, "64", "你"}, "ni xia"},     // a prefix fix: its reading, then the rest spelled
        {{1, "64", "你"}, "ni"},         // a probe: its digits alone
        {{2, "64", "他"}, "ni xi a"},    // not the first candidate: every typed digit
    };
    for (const Case& k : cases) {
        c.reset();
        engine.set_pending_fix(k.fix);
        EXPECT_EQ(type("64942").chrome->pinyin, k.pinyin) << k.fix.kind << k.fix.text;
    }
}

TEST_F(T9Replay, SettleRendersTheCompletedProbe) {
    EXPECT_TRUE(c.settle(engine).ops.empty());
    EXPECT_TRUE(engine.calls().empty());  // nothing typed: the engine is not asked
    script_nihao();
    type("64426");
    EXPECT_TRUE(c.settle(engine).ops.empty());  // nothing was left undone
    KeyOutcome settled;
    settled.context.candidates = cands({{"你好", "ni hao"}, {"拟好", "ni hao"}});
    engine.set_settle(settled);
    const T9Step step = c.settle(engine);
    EXPECT_EQ(step.lists, lists({"你好", "拟好"}, {"你好", "拟好"}));
    EXPECT_EQ(ops(step), Strings{"Marked ni hao"});
}

TEST(T9Compose, EngineInput) {
    struct Case {
        std::string code;
        Strings locked;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"64426", {}, "64426"},      {"64426", {"ni"}, "NI'426"}, {"64426", {"ni", "hao"}, "NI'HAO'"},
        {"64'426", {"ni"}, "NI'426"}, {"6", {"n"}, "N"},          {"64", {"n"}, "64"},
        {"6", {"ni"}, "6"},          {"644", {"ni", "h"}, "NI'H"}, {"64426", {"ni", "h"}, "NI'426"},
        {"6", {"o", "n"}, "O'"},
    };
    for (const Case& k : cases) EXPECT_EQ(t9_compose::engine_input(k.code, k.locked), k.input) << k.code;
}

TEST(T9Compose, LockedFilter) {
    struct Case {
        std::string comment;
        Strings locked;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"ni hao", {"ni"}, true}, {"mi hao", {"ni"}, false}, {"ni'hao", {"n"}, true}, {"nu", {"n"}, true},
        {"hao", {"ni", "hao"}, false}, {"a ni", {"a"}, true}, {"ai", {"a"}, false}, {"", {}, true},
    };
    for (const Case& k : cases) EXPECT_EQ(t9_compose::comment_agrees(k.comment, k.locked), k.kept) << k.comment;
}

TEST(T9Compose, Separators) {
    struct Case {
        std::string reading, code, shown;
    };
    const std::vector<Case> cases = {
        {"zhong guo", "94664'486", "zhong'guo"}, {"ni hao", "64426", "ni hao"}, {"ni hao", "64'42", "ni hao"},
        {"ni hao", "'64426", "ni hao"},          {"ni", "64'", "ni'"},          {"ni hao", "64''426", "ni'hao"},
    };
    for (const Case& k : cases) EXPECT_EQ(t9_compose::apply_separators(k.reading, k.code), k.shown) << k.code;
    EXPECT_EQ(t9_compose::digits_only("64'4x2"), "6442");
}

TEST(T9Compose, ApproximateReading) {
    const auto table = t9::Readings::parse("你\tni3 ni\n好\thao3 hao\n中\tzhong\n");
    ASSERT_TRUE(table);
    struct Case {
        std::string text, digits, reading;
    };
    const std::vector<Case> cases = {
        {"你好", "64426", "ni hao"}, {"你好", "644", "ni h"},  {"你好", "6442", "ni hao"},
        {"你好", "64436", "ni hao"}, {"你好", "99999", ""},     {"中", "94", "zh"},
        {"中", "946", "zhong"},      {"你国", "64486", ""},     {"你好", "", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(t9_compose::approximate_reading(*table, k.text, k.digits), k.reading) << k.text << " " << k.digits;
}

TEST_F(T9Replay, PreeditFallsBackToTheApproximateReadingAndSpelledSegments) {
    const auto table = t9::Readings::parse("你\tni\n好\thao\n");
    engine.set_readings_table(&*table);
    engine.script("6442", sc("6442", cands({{"你好", "ni hao"}})));
    EXPECT_EQ(type("6442").chrome->pinyin, "ni hao");
    // Without the table the engine's preedit segments are spelled.
    engine.set_readings_table(nullptr);
    engine.script("64426", sc("64'HAO", cands({{"你好", "ni hao"}})));
    engine.set_reading("你好", "64", "ni");
    EXPECT_EQ(type("6").chrome->pinyin, "ni HAO");
}

TEST(T9Compose, CorrectionSideOfTheEngine) {
    FixState fix;
    t9_compose::set_t9_continues(fix, true);
    EXPECT_TRUE(fix.decoder_paused);
    t9_compose::set_t9_continues(fix, false);
    EXPECT_FALSE(fix.decoder_paused);
    EXPECT_EQ(t9_compose::first_pending_fix(fix), std::nullopt);
    using assist::Source;
    fix.extras.push_back({Source{Source::Literal{"x"}}, "甲", "", 0});    // kind 4 is not read
    fix.extras.push_back({Source{Source::T9Prefix{"64"}}, "你", "", 1});  // not the first offered
    fix.extras.push_back({Source{Source::Probe{"6442"}}, "你好", "", 0});
    EXPECT_EQ(t9_compose::first_pending_fix(fix), (T9PendingFix{1, "6442", "你好"}));
}

// The same session over the process's engine (the external engine replaced by TestRime, whose
// candidates are those of the longest known prefix of the rest of the input) and over the scripted
// engine answering as that dictionary does: the same steps.
TEST(T9Compose, OverTheRealEngineAsOverTheFake) {
    testing::TempContainer temp;
    testing::TestRime rime;
    rime.set_current_schema("tavik_t9");
    rime.add_candidates("tavik_t9", "64", {{"你", "ni"}, {"米", "mi"}});
    rime.add_candidates("tavik_t9", "NI'", {{"你", "ni"}});
    rime.add_candidates("tavik_t9", "426", {{"好", "hao"}});
    // The readings table is the process's one, loaded from the first directory asked: the real one.
    auto started = ImeEngine::start((temp.root() / "shared").string(), (temp.root() / "user").string(), TAVIK_READINGS_DIR);
    ASSERT_TRUE(started);
    std::shared_ptr<ImeEngine> real = std::move(*started);
    real->core()->fix.shadow_level = kShadowLevelOff;
    base::TestClock clock;
    base::ClockOverride over{clock};
    real->core()->fix.clock_source = &clock;

    FakeT9Engine fake{&clock};
    fake.set_readings_table(t9::Readings::shared(TAVIK_READINGS_DIR));
    fake.script("6", sc("6", {}));
    for (const std::string prefix : {"64", "644", "6442", "64426"}) fake.script(prefix, sc(prefix, cands({{"你", "ni"}, {"米", "mi"}})));
    fake.script("NI'426", sc("NI'426", cands({{"你", "ni"}}), false, {}, {{0, ""}}));
    fake.script("426", sc("426", cands({{"好", "hao"}})));

    // Each step as its ops and its bar.
    auto session = [](auto& engine, auto&& after_partial_pick) {
        T9Composer c;
        std::vector<std::pair<Strings, Strings>> steps;
        auto note = [&](const T9Step& step) { steps.emplace_back(ops(step), step.lists ? step.lists->bar : Strings{}); };
        for (char k : std::string("64426")) note(c.key(engine, std::string(1, k), true, ""));
        note(c.lock(engine, "ni"));
        note(c.pick(engine, 0));
        after_partial_pick();
        note(c.pick(engine, 0));
        return steps;
    };
    const auto over_fake = session(fake, [] {});
    std::optional<bool> paused;
    const auto over_real = session(*real, [&] { paused = real->core()->fix.decoder_paused; });
    EXPECT_EQ(over_real, over_fake);
    ASSERT_EQ(over_fake.size(), 8u);
    EXPECT_EQ(over_fake[6], (std::pair<Strings, Strings>{{"Marked 你hao"}, {"好"}}));
    EXPECT_EQ(over_fake[7].first, Strings{"Insert 你好"});
    EXPECT_EQ(paused, true);  // the correction step saw the continuation
    real.reset();
    EXPECT_EQ(rime.live_strings(), 0);
    EXPECT_EQ(rime.live_contexts(), 0);
}

}  // namespace
}  // namespace tavik::core
