/*
 * Pins down the state held for one composition: how shown positions map to the engine's, what is
 * cached, what a reset clears, which key geometry applies and how capitals follow the input.
 * Several fields sit in cells that are read through borrow() and written through borrow_mut(), and
 * a conflicting borrow ends the process. The tests therefore write through short-lived
 * temporaries, so that the cell is free again by the next statement.
 */
#include "core/correction/fix_state.h"

#include <gtest/gtest.h>

#include "testing/rime/test_rime.h"

namespace tavik::core {
namespace {

assist::Extra extra_at(std::size_t pos) { return {assist::Source{assist::Source::RawLetters{}}, "x", "", pos}; }

TEST(FixState, KeysBeforeMapsShownIndicesToTheEnginesOwn) {
    FixState s;
    s.extras = {extra_at(0), extra_at(3)};
    s.hidden = {1};
    EXPECT_EQ(s.keys_before(2), 2u);  // 2 - 1 extra before it = 1, then hidden 1 <= 1 adds one
    EXPECT_EQ(s.keys_before(1), 0u);  // 1 - 1 = 0; 0 < 1
    EXPECT_EQ(s.keys_before(0), 0u);
    // Both extras lie before 50, leaving 48, and the hidden entry at 1 adds one back, giving 49.
    EXPECT_EQ(s.keys_before(50), 49u);  // beyond the list: passes through
}

TEST(FixState, ProbeCachesEveryAnswerAndNeverSendsANul) {
    testing::TestRime rime;
    rime.set_probe("zhongguo", {"中国", "", -3.5, true, 2});
    FixState s;
    auto top = s.probe("zhongguo");
    ASSERT_TRUE(top);
    // The count comes before the whole flag here, the reverse of the record given to set_probe.
    EXPECT_EQ(*top, (assist::Top{"中国", "", -3.5, 2, true}));
    EXPECT_EQ(s.probe("zhongguo"), top);
    EXPECT_EQ(rime.calls("probe"), 1);

    // Failure is remembered like success: two requests for xq raise the call count by only one,
    // from 1 to 2.
    EXPECT_FALSE(s.probe("xq"));  // the bridge fails: absent, and cached
    EXPECT_FALSE(s.probe("xq"));
    EXPECT_EQ(rime.calls("probe"), 2);

    // The explicit length 6 keeps the embedded NUL in the view; built from the bare literal, it
    // would stop after zh. The text is refused before the engine is called, so the count remains
    // 2.
    EXPECT_FALSE(s.probe(std::string_view("zh\0ong", 6)));
    EXPECT_EQ(rime.calls("probe"), 2);
    EXPECT_EQ(rime.live_strings(), 0);

    // Reset also empties the probe cache, so a text answered earlier costs a third call.
    s.reset();
    s.probe("zhongguo");
    EXPECT_EQ(rime.calls("probe"), 3);
}

TEST(FixState, ResetClearsTheCompositionAndKeepsTheSwitches) {
    FixState s;
    s.tuning = kLettersTuning;
    s.fuzzy_schema = true;
    s.shadow_level = kShadowLevelOff;
    s.hide_rule = HideRule{HideRule::Kind::LongerThan, 2};
    s.extras = {extra_at(0)};
    s.hidden = {1};
    s.hidden_texts = {"a"};
    s.cased = "Ni";
    s.typed_keys = {{U'n', assist::Point{1, 2}}};
    s.pending_label = U'n';
    s.deferred = s.awaiting_model = s.decoder_paused = true;
    *s.carried.borrow_mut() = CarriedFix{"zh", "zhong", -1, false};
    // Unlike carried, which reset clears, carried_before has to survive it, as do the word list
    // and the decode cache.
    s.carried_before = CarriedFix{"z", "zh", -2, true};
    s.english_words = {"hello"};
    s.decode_cache.borrow_mut()->rows_computed = 7;
    s.reset();
    EXPECT_FALSE(s.hide_rule);
    EXPECT_TRUE(s.extras.empty() && s.hidden.empty() && s.hidden_texts.empty() && s.cased.empty() && s.typed_keys.empty());
    EXPECT_FALSE(s.pending_label || s.deferred || s.awaiting_model || s.decoder_paused);
    EXPECT_FALSE(*s.carried.borrow());
    EXPECT_EQ(s.tuning, kLettersTuning);
    EXPECT_TRUE(s.fuzzy_schema);
    EXPECT_EQ(s.shadow_level, kShadowLevelOff);
    EXPECT_TRUE(s.carried_before);
    EXPECT_EQ(s.english_words.size(), 1u);
    EXPECT_EQ(s.decode_cache.borrow()->rows_computed, 7u);
}

TEST(FixState, LayoutIsTheReportedGeometryOrTheBuiltInGrid) {
    FixState s;
    auto keypad = s.layout(true);
    EXPECT_FALSE(keypad.measured);
    ASSERT_EQ(keypad.keys.size(), 8u);
    EXPECT_EQ(keypad.keys[0].label, U'2');
    EXPECT_EQ(keypad.keys[2].cx, 0.5);
    // EXPECT_EQ compares doubles exactly, so the literal keeps the rounding of the computed
    // centre. Rows are 1.35 apart: 0.675, about 2.025, then 3.375.
    EXPECT_EQ(keypad.keys[2].cy, 2.0250000000000004);
    EXPECT_EQ(keypad.keys[7].cy, 3.375);

    auto grid = s.layout(false);
    EXPECT_FALSE(grid.measured);
    ASSERT_EQ(grid.keys.size(), 26u);
    EXPECT_EQ(grid.keys[0].label, U'q');
    EXPECT_EQ(grid.keys[9].cx, 9.5);
    // Index 10 opens the second row, whose first centre is at 1.0 instead of 0.5, half a key
    // further in.
    EXPECT_EQ(grid.keys[10].label, U'a');
    EXPECT_EQ(grid.keys[10].cx, 1.0);
    EXPECT_EQ(grid.keys[25].label, U'm');
    EXPECT_EQ(grid.keys[25].cx, 8.0);
    EXPECT_EQ(grid.keys[25].height, 1.35);

    // The first two numbers are the key's centre, not its corner, as the cx of 10 below confirms.
    // A single reported key replaces the whole 26-key grid, with no filling in of the other
    // letters, and leaves the keypad on its built-in geometry.
    s.letter_keys = std::vector<assist::KeyRect>{{10, 20, 30, 40, U'a'}};
    auto reported = s.layout(false);
    EXPECT_TRUE(reported.measured);
    ASSERT_EQ(reported.keys.size(), 1u);
    EXPECT_EQ(reported.keys[0].cx, 10);
    EXPECT_FALSE(s.layout(true).measured);
}

// Earlier capitals are kept as far as the new input agrees with the old text, ignoring case. The
// capital flag affects only a single newly added letter: Ni then nih gives NiH, whereas Ni then ni
// has no new letter and stays Ni. Shortening NiH to ni simply drops the H.
TEST(FixState, CasedCarryKeepsTheUsersCapitals) {
    struct Case {
        const char* previous;
        const char* input;
        bool capital;
        const char* expected;
    } cases[] = {
        {"Ni", "nih", true, "NiH"},
        {"Ni", "nih", false, "Nih"},
        {"NiH", "ni", false, "Ni"},
        {"Ab", "cd", false, "cd"},
        {"Ab", "cde", true, "cde"},   // diverged: started over, more than one letter new
        {"", "n", true, "N"},
        {"Ni", "ni", true, "Ni"},
        {"Ni", "", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cased::carry(c.previous, c.input, c.capital), c.expected) << c.previous << " " << c.input;
}

TEST(FixState, ASecondBorrowWhileWritingEndsTheProcess) {
    FixState s;
    // EXPECT_DEATH runs the block in a child process, so the parent's state is untouched and can
    // be used below. The first guard needs a name: an unnamed temporary would release the cell
    // before the second borrow.
    EXPECT_DEATH(
        {
            auto writing = s.probe_cache.borrow_mut();
            auto reading = s.probe_cache.borrow();
        },
        "already borrowed");
    auto a = s.carried.borrow();
    auto b = s.carried.borrow();  // readers share
    EXPECT_FALSE(a->has_value() || b->has_value());
}

TEST(FixState, FirstOfferedFixIsAProbeOrNineKeyPrefixAtPositionZero) {
    FixState s;
    EXPECT_EQ(s.first_offered_fix(), nullptr);
    // The first two entries each miss one condition: the literal is at position 0 but is the wrong
    // kind, and the first prefix is the right kind but at position 1.
    s.extras = {{assist::Source{assist::Source::Literal{"你"}}, "你", "", 0},
                {assist::Source{assist::Source::T9Prefix{"64"}}, "你", "", 1},
                {assist::Source{assist::Source::T9Prefix{"94664"}}, "中", "", 0}};
    ASSERT_NE(s.first_offered_fix(), nullptr);
    EXPECT_EQ(*s.first_offered_fix()->source.payload(), "94664");
    EXPECT_EQ(s.first_offered_fix()->text, "中");
}

TEST(FixState, SourcesCarryTheirTexts) {
    EXPECT_EQ(assist::Source{assist::Source::T9Prefix{"64"}}.tag(), 2);
    EXPECT_EQ(*assist::Source{assist::Source::Probe{"zhong"}}.payload(), "zhong");
    EXPECT_EQ(*assist::Source{assist::Source::Literal{"你"}}.payload(), "你");
    // A source without text returns a null pointer, so callers must check payload() before
    // dereferencing it unless the kind is known.
    EXPECT_EQ(assist::Source{assist::Source::FixSession{}}.payload(), nullptr);
    EXPECT_EQ(assist::Source{assist::Source::RawLetters{}}.tag(), 3);
}

}  // namespace
}  // namespace tavik::core
