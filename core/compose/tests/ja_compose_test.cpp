/*
 * Drives a Japanese composer through its public calls with romaji keys, pad taps and control
 * actions, and checks the steps it returns. A step carries editing operations, optional candidate
 * lists and a handled flag, while the composer keeps the kana, pending romaji, segment and last
 * commit between calls, so order matters within a test. Tests either pass empty directories, which
 * leaves just the forms derived from the typed keys, or a dictionary written to a temporary
 * folder. Time comes from a test clock, so tap cycling does not depend on real delays.
 */
#include "core/compose/ja_compose.h"

#include "base/clock.h"
#include "core/compose/tests/ja_writer.h"
#include "core/typing/emoji_hints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using namespace ja_test;

const JaComposer::Dirs kNoDictionary{};

// The last SetMarked operation wins. "(none)" tells a step that leaves the marked text alone from
// one that clears it to an empty string.
std::string marked(const T9Step& step) {
    std::string out = "(none)";
    for (const auto& op : step.ops)
        if (auto m = op.get_if<T9Op::SetMarked>()) out = m->text;
    return out;
}
std::string inserted(const T9Step& step) {
    std::string out;
    for (const auto& op : step.ops)
        if (auto i = op.get_if<T9Op::Insert>()) out += i->text;
    return out;
}
std::size_t deletes(const T9Step& step) {
    std::size_t n = 0;
    for (const auto& op : step.ops) n += op.is<T9Op::DeleteBackward>();
    return n;
}
// Pending romaji is not included: after "kk" this gives っ while the second k is still in
// state().romaji.
std::string kana(JaComposer& c) { return base::encode_utf8(c.state().kana); }

// Members are built in declaration order, so the clock exists before the override that refers to
// it and outlives it on destruction.
struct Fixture : ::testing::Test {
    base::TestClock clock;
    base::ClockOverride over{clock};
    JaComposer c;

    // Splits by code point, so "nnあ" makes three key calls. Only the last step is returned;
    // operations from earlier keys are lost, and a test that needs them must call key itself.
    T9Step type(const std::string& keys, bool pad = false) {
        T9Step last;
        for (char32_t ch : base::decode_lossy(keys)) last = c.key(kNoDictionary, base::encode_utf8(ch), false, pad);
        return last;
    }
    T9Step tap(const std::string& key) { return c.key(kNoDictionary, key, true, true); }
};

using JaComposerPad = Fixture;

TEST_F(JaComposerPad, TapsCycleWithinTheToggleTime) {
    tap("か");
    clock.advance_ms(1000);
    tap("か");
    // The gap runs from the previous tap, not the first one: this tap comes 2500 ms after the
    // first and still moves き on to く.
    clock.advance_ms(1500);  // exactly the toggle time still counts
    EXPECT_EQ(marked(tap("か")), "く");
    clock.advance_ms(1501);
    EXPECT_EQ(marked(tap("か")), "くか");
    // A flick (no tap) never cycles.
    c.key(kNoDictionary, "か", false, true);
    EXPECT_EQ(kana(c), "くかか");
}

TEST_F(JaComposerPad, UndoAndModifier) {
    tap("た");
    tap("た");
    EXPECT_EQ(kana(c), "ち");
    // While a toggle is running, Undo steps back through the cycle instead of deleting: ち returns
    // to た.
    EXPECT_EQ(marked(c.control(kNoDictionary, KanaControl::Undo, "")), "た");
    EXPECT_EQ(marked(c.control(kNoDictionary, KanaControl::Undo, "")), "っ");  // backwards from the first: the last
    c.reset();
    tap("た");
    tap("た");
    tap("た");  // つ
    std::vector<std::string> seen;
    // The modifier cycle for つ has three members, so the third press is back at the start.
    for (int i = 0; i < 3; ++i) seen.push_back(marked(c.control(kNoDictionary, KanaControl::Modifier, "")));
    EXPECT_EQ(seen, (std::vector<std::string>{"っ", "づ", "つ"}));
    c.reset();
    c.key(kNoDictionary, "サ", false, true);  // not composable
    EXPECT_FALSE(c.is_composing());
    type("sa");
    c.reset();
    type("a");
    EXPECT_EQ(marked(c.control(kNoDictionary, KanaControl::Modifier, "")), "ぁ");
    // Advance ends a toggle: the next tap of the same key is a new kana.
    c.reset();
    tap("か");
    // The clock does not move between the two taps, so without Advance the second would turn か
    // into き. With nothing composing, Advance moves the cursor one place instead.
    EXPECT_TRUE(c.control(kNoDictionary, KanaControl::Advance, "").ops.empty());
    EXPECT_EQ(marked(tap("か")), "かか");
    c.reset();
    const T9Step idle = c.control(kNoDictionary, KanaControl::Advance, "");
    ASSERT_EQ(idle.ops.size(), 1u);
    EXPECT_EQ(idle.ops[0].get_if<T9Op::MoveCursor>()->offset, 1);
}

using JaComposerKeys = Fixture;

TEST_F(JaComposerKeys, RomajiAndKanaPaths) {
    struct Case {
        std::string keys;
        bool pad;
        std::string kana, romaji;
        bool composing;
    };
    // In "nnあ" both n's are used up by ん, whereas in "kk" the first k becomes っ and the second
    // stays pending. An upper-case K composes like a lower-case one.
    const std::vector<Case> cases = {
        {"nnあ", false, "んあ", "", true},
        {"kk", false, "っ", "k", true},
        {"z.", false, "…", "", true},
        {"Ka", false, "か", "", true},
        {"a-", false, "あー", "", true},
        {"a-", true, "", "", false},  // on the pad "-" is a symbol: it commits
        {"5", false, "", "", false},
    };
    for (const auto& k : cases) {
        c.reset();
        type(k.keys, k.pad);
        EXPECT_EQ(kana(c), k.kana) << k.keys;
        EXPECT_EQ(c.state().romaji, k.romaji) << k.keys;
        EXPECT_EQ(c.is_composing(), k.composing) << k.keys;
    }
    c.reset();
    type("z");
    // A step can carry operations and still be unhandled: the pending z is inserted, but the dot
    // itself is left to the caller. Off the pad the same two keys give ….
    const T9Step dot = c.key(kNoDictionary, ".", false, true);  // pad: not composable, commits "z"
    EXPECT_FALSE(dot.handled);
    EXPECT_EQ(inserted(dot), "z");
}

TEST_F(JaComposerKeys, CandidatesWithoutDictionary) {
    const T9Step step = type("Ka");
    ASSERT_TRUE(step.lists);
    // hiragana, katakana, the raw keys, their full-width form, half-width katakana
    EXPECT_EQ(step.lists->expand, (std::vector<std::string>{"か", "カ", "Ka", "Ｋａ", "ｶ"}));
    ASSERT_TRUE(step.chrome);
    EXPECT_TRUE(step.chrome->composing);
    // Pending n is part of the reading, pending k only of the hiragana form.
    c.reset();
    EXPECT_EQ(type("kan").lists->expand, (std::vector<std::string>{"かん", "カン", "kan", "ｋａｎ", "ｶﾝ"}));
    c.reset();
    EXPECT_EQ(type("kak").lists->expand, (std::vector<std::string>{"かk", "カk", "kak", "ｋａｋ", "ｶk"}));
    c.reset();
    EXPECT_EQ(type("abc").lists->expand.size(), 5u);
}

TEST_F(JaComposerKeys, SpaceEnterBackspaceAndPick) {
    // Idle space: an ideographic space.
    EXPECT_EQ(inserted(c.space(kNoDictionary)), "　");
    EXPECT_FALSE(c.enter(kNoDictionary).handled);
    EXPECT_FALSE(c.backspace(kNoDictionary).handled);

    type("kana");
    // The first space highlights candidate 0, the hiragana, and the next one moves to candidate 1,
    // the katakana.
    const T9Step first = c.space(kNoDictionary);
    ASSERT_TRUE(first.chrome && first.chrome->highlight);
    EXPECT_EQ(*first.chrome->highlight, "かな");
    EXPECT_EQ(marked(c.space(kNoDictionary)), "カナ");
    // Backspace while selected only cancels the selection; the next one deletes.
    EXPECT_EQ(marked(c.backspace(kNoDictionary)), "かな");
    EXPECT_EQ(marked(c.backspace(kNoDictionary)), "か");
    // An index equal to the list size is one past the end; such a pick must do nothing and keep
    // the composition.
    const auto count = static_cast<std::uint32_t>(c.state().cands.size());
    EXPECT_TRUE(c.pick(kNoDictionary, count).ops.empty());
    EXPECT_EQ(kana(c), "か");
    EXPECT_EQ(inserted(c.pick(kNoDictionary, 1)), "カ");
    EXPECT_FALSE(c.is_composing());
}

TEST_F(JaComposerKeys, FaceMarksAndUndoOfACommit) {
    type("ka");
    const T9Step faces = c.key(kNoDictionary, "^^", false, false);
    EXPECT_EQ(inserted(faces), "か");  // the composition is committed first
    ASSERT_TRUE(faces.lists);
    EXPECT_EQ(faces.lists->expand.size(), 16u);
    EXPECT_EQ(faces.lists->bar.size(), 5u);
    EXPECT_TRUE(c.has_predictions());

    c.reset();
    type("kana");
    EXPECT_EQ(inserted(c.enter(kNoDictionary)), "かな");
    // The last argument is the text before the cursor. It ends with the committed かな, so Undo
    // deletes those two characters and marks them again.
    const T9Step undo = c.control(kNoDictionary, KanaControl::Undo, "あいかな");
    EXPECT_EQ(deletes(undo), 2u);
    EXPECT_EQ(marked(undo), "かな");
    EXPECT_TRUE(c.is_composing());

    c.reset();
    type("kana");
    c.enter(kNoDictionary);
    // ほか does not end with the committed かな, so nothing is deleted and the remembered commit is
    // dropped.
    EXPECT_TRUE(c.control(kNoDictionary, KanaControl::Undo, "ほか").ops.empty());
    EXPECT_FALSE(c.state().last_commit);
}

TEST_F(JaComposerKeys, UndoDeletesWholeEmoji) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("ja_emoji_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A destructor does the cleanup because a failed ASSERT returns from the test early.
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{dir};
    write_file(dir / "ja.tsv", "いいね\t👍🏽\n");
    emoji_hints_register("ja", (dir / "ja.tsv").string());
    type("iine");
    const T9Step commit = c.enter(kNoDictionary);
    ASSERT_TRUE(commit.lists);
    ASSERT_FALSE(commit.lists->expand.empty());
    EXPECT_EQ(commit.lists->expand[0], "👍🏽");
    EXPECT_EQ(inserted(c.pick(kNoDictionary, 0)), "👍🏽");
    // Two scalars, one character for the host: one deletion.
    EXPECT_EQ(deletes(c.control(kNoDictionary, KanaControl::Undo, "いいね👍🏽")), 1u);
    // Points the "ja" hints away from the folder that is about to be removed.
    emoji_hints_register("ja", (dir / "none.tsv").string());
}

// The conversion dictionary in a folder of the test's own.
struct JaComposerDictionary : Fixture {
    JaComposer::Dirs dirs;
    void SetUp() override {
        const fs::path base = fs::path(::testing::TempDir()) / ("ja_compose_" + std::to_string(::getpid()) + "_" +
                                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "user");
        write_file(base / "tavik_japanese.jadic", write_jadic(conversion_dictionary()));
        // The user folder comes first, then the dictionary folder that contains it, so removing
        // dict_dir in TearDown clears both.
        dirs = {(base / "user").string(), base.string()};
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dirs.dict_dir, ec);
    }
    // Goes byte by byte, so it takes ASCII romaji only. It does not reset, so "hashi" followed by
    // "wo" builds one composition.
    T9Step type_in(const std::string& romaji) {
        T9Step last;
        for (char ch : romaji) last = c.key(dirs, std::string(1, ch), false, false);
        return last;
    }
};

TEST_F(JaComposerDictionary, ConvertCommitLearnAndNextWords) {
    // Completions of はし: 梯子, never はし's own key.
    const T9Step hashi_typed = type_in("hashi");
    ASSERT_TRUE(hashi_typed.lists);
    EXPECT_NE(std::find(hashi_typed.lists->expand.begin(), hashi_typed.lists->expand.end(), "梯子"),
              hashi_typed.lists->expand.end());
    const T9Step typed = type_in("wo");
    ASSERT_TRUE(typed.lists);
    EXPECT_EQ(typed.lists->expand.front(), "橋を");
    // Space selects the first conversion; Advance/Undo resize the segment.
    EXPECT_EQ(marked(c.space(dirs)), "橋を");
    const T9Step shorter = c.control(dirs, KanaControl::Undo, "");
    EXPECT_EQ(c.state().segment, 1u);  // the first piece is 2 kana; one less
    EXPECT_EQ(marked(c.control(dirs, KanaControl::Advance, "")), "橋を");
    (void)shorter;
    EXPECT_EQ(c.state().segment, 2u);
    EXPECT_EQ(c.state().cands[0].text, "橋");
    // Pick the second segment candidate (箸, learned) for the first two kana, then the rest.
    const auto cands = c.state().cands;
    // The search runs on a copy of the candidates, because pick changes the composer's state; the
    // position found is the index pick expects.
    const auto hashi = std::find_if(cands.begin(), cands.end(), [](const auto& x) { return x.text == "箸"; });
    ASSERT_NE(hashi, cands.end());
    EXPECT_TRUE(hashi->learn);
    const T9Step partial = c.pick(dirs, static_cast<std::uint32_t>(hashi - cands.begin()));
    EXPECT_EQ(c.state().accepted, "箸");
    // The unconverted rest starts at kana 2 of はしを, so the marked text is the accepted 箸 followed
    // by を.
    EXPECT_EQ(c.state().start, 2u);
    EXPECT_EQ(marked(partial), "箸を");
    const T9Step done = c.enter(dirs);
    EXPECT_EQ(inserted(done), "箸を");
    // Next words after a particle: the grammar's short words.
    ASSERT_TRUE(done.lists);
    EXPECT_FALSE(done.lists->expand.empty());
    // Reads the record back from disk, which shows that the choice had been saved by the time
    // enter returned.
    const auto learned = ja_conv::LearnRecord::load(fs::path(dirs.user_dir) / "tavik_japanese.learn");
    EXPECT_TRUE(learned.is_learned("はし", "箸"));
    // Learned: 箸 now converts first.
    c.reset();
    EXPECT_EQ(type_in("hashi").lists->expand.front(), "箸");
}

TEST_F(JaComposerDictionary, PickedNextWordComesFirstNextTime) {
    type_in("hashi");
    const T9Step done = c.enter(dirs);
    ASSERT_TRUE(done.lists);
    const auto offers = done.lists->expand;
    const auto ga = std::find(offers.begin(), offers.end(), "が");
    ASSERT_NE(ga, offers.end());
    // With nothing composing, pick takes an index into the next words just offered. Committing the
    // same reading again must then put が first.
    c.pick(dirs, static_cast<std::uint32_t>(ga - offers.begin()));
    type_in("hashi");
    const T9Step again = c.enter(dirs);
    EXPECT_EQ(again.lists->expand.front(), "が");
}

}  // namespace
}  // namespace tavik::core
