// The typing-state helpers: queued edits, auto-shift context, the caret in marked text, mode
// switches and the typed letter case, including clusters of several scalars.
#include "platform/keyboard/typing_state.h"

#include <gtest/gtest.h>

namespace tavik::platform {
namespace {

using Edit = QueuedTyping::Edit;

// The expected strings trace the queue step by step. "ab" loses b, then a; the third backspace
// finds nothing to remove, and the space lands on empty text.
TEST(QueuedTyping, AppliesEditsInOrderByCharacter) {
    EXPECT_EQ(QueuedTyping::contextBefore("ab", {Edit::backspace(), Edit::backspace(), Edit::backspace(), Edit::space()}),
              " ");
    EXPECT_EQ(QueuedTyping::contextBefore("x", {Edit::text("你好"), Edit::other(), Edit::backspace()}), "x你");
    // One backspace removes a whole cluster: a flag, a skin-toned thumb, e + combining accent.
    EXPECT_EQ(QueuedTyping::contextBefore("a🇨🇳", {Edit::backspace()}), "a");
    // The thumb and its skin-tone modifier are two scalars in one cluster. Removing a single
    // scalar would leave a bare thumb behind.
    EXPECT_EQ(QueuedTyping::contextBefore("a👍🏽", {Edit::backspace()}), "a");
    EXPECT_EQ(QueuedTyping::contextBefore("ae\u0301", {Edit::backspace()}), "a");
}

TEST(AutoShiftContext, WaitsForTheHostOnlyWithARememberedTextAndNoEdits) {
    // A remembered text with no host text starts the wait. Asking with no edits returns "Hi." and
    // keeps waiting, so the question can be repeated.
    AutoShiftContext ctx(std::string("Hi."));
    ctx.appeared(std::nullopt);
    EXPECT_TRUE(ctx.awaitingHost);
    EXPECT_EQ(ctx.before(std::nullopt, {}), "Hi.");
    EXPECT_TRUE(ctx.awaitingHost);
    // A pending edit ends the wait, and the edit is applied to empty text rather than to the
    // remembered "Hi.", which gives "a" and not "Hi.a".
    EXPECT_EQ(ctx.before(std::nullopt, {Edit::text("a")}), "a");
    EXPECT_FALSE(ctx.awaitingHost);
    EXPECT_EQ(ctx.lastBefore, "a");

    AutoShiftContext fresh;
    fresh.appeared(std::nullopt);  // nothing remembered: no waiting
    EXPECT_FALSE(fresh.awaitingHost);
    AutoShiftContext hosted(std::string("x"));
    hosted.appeared(std::string("y"));
    EXPECT_FALSE(hosted.awaitingHost);
    // Host text wins over the remembered "x". The queued backspace takes the trailing blank, and
    // the result becomes the new remembered text.
    EXPECT_EQ(hosted.before(std::string("Hello "), {Edit::backspace()}), "Hello");
    hosted.awaitingHost = true;
    hosted.hostCalledBack();
    // Equality covers both fields, so this checks the remembered "Hello" and the cleared flag at
    // once.
    EXPECT_EQ(hosted, AutoShiftContext(std::string("Hello")));
}

// The counter shows whether the predicate ran, which the returned bool alone cannot tell: a false
// may come from a guard or from the predicate.
TEST(AutoShiftContext, WantsAsksThePredicateOnlyWhenNothingRulesItOut) {
    int asked = 0;
    auto start = [&](std::string_view before) {
        ++asked;
        return before.empty();
    };
    EXPECT_TRUE(AutoShiftContext::wants("", true, false, false, false, start));
    EXPECT_FALSE(AutoShiftContext::wants("a", true, false, false, false, start));
    EXPECT_EQ(asked, 2);
    // Each of these calls trips one guard while `before` is empty, where the predicate would have
    // said true. The count staying at 2 proves that it was not reached.
    EXPECT_FALSE(AutoShiftContext::wants("", false, false, false, false, start));
    EXPECT_FALSE(AutoShiftContext::wants("", true, true, false, false, start));
    EXPECT_FALSE(AutoShiftContext::wants("", true, false, true, false, start));
    EXPECT_FALSE(AutoShiftContext::wants("", true, false, false, true, start));
    EXPECT_EQ(asked, 2);
}

// Each row gives the marked text, the text on both sides of the caret, the selection and the
// expected offset. In the "aa" row with "a" on each side only offset 1 fits, since offsets 0 and 2
// would need two units on one side.
TEST(MarkedCaret, FindsTheOneSplitInUtf16Units) {
    struct Case {
        const char* marked;
        const char* before;
        const char* selected;
        const char* after;
        std::optional<std::size_t> caret;
    };
    const Case cases[] = {
        {"ab", "xab", "", "", 2},
        {"aa", "a", "", "a", 1},
        {"aa", "aa", "", "aa", std::nullopt},  // three splits match
        {"ab", "xab", "b", "", std::nullopt},  // a selection
        {"", "x", "", "", std::nullopt},
        {"ab", "x", "", "y", std::nullopt},  // no split
        {"😀b", "😀", "", "b", 2},           // an astral character counts two units
        {"ni", "", "", "ni", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkedCaret::locate(c.marked, c.before, c.selected, c.after), c.caret) << c.marked << "|" << c.before;
    }
}

// For direct typing the last character of `before` decides and `composing` has no influence; for
// the other modes it is the reverse. The accented "cafe" row ends in a cluster whose first scalar
// is a plain e, so it counts as a letter.
TEST(ModeSwitchSettle, DecidesByTypingAndTheTextBefore) {
    using T = ModeSwitchSettle::Typing;
    using D = ModeSwitchSettle::Decision;
    struct Case {
        T typing;
        bool composing;
        const char* before;
        D decision;
    };
    const Case cases[] = {
        {T::direct, false, "don'", D::correctTyped}, {T::direct, true, "abc", D::correctTyped},
        {T::direct, false, "well-", D::correctTyped}, {T::direct, false, "abc ", D::nothing},
        {T::direct, false, "好。", D::nothing},       {T::direct, false, "", D::nothing},
        {T::direct, false, "cafe\u0301", D::correctTyped}, {T::direct, false, "12", D::nothing},
        {T::pinyinKeys, true, "", D::confirm},        {T::zhuyin, true, "", D::confirm},
        {T::kana, true, "", D::confirm},              {T::radicals, true, "", D::commitFirst},
        {T::t9, true, "", D::commitFirst},            {T::pinyinKeys, false, "a", D::nothing},
        {T::t9, false, "a", D::nothing},              {T::other, true, "a", D::nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModeSwitchSettle::decide(c.typing, c.composing, c.before), c.decision) << c.before;
    }
}

// "é" is one character but not ASCII, and "ab" is ASCII but two characters, so each fails a
// different half of the test for a recordable key. The last call shows that a key outside a
// composition clears the record instead of leaving it alone.
TEST(TypedCase, RecordKeepsSingleAsciiKeysOfOneComposition) {
    using K = TypedCase::Key;
    EXPECT_EQ(TypedCase::record("He", K::typed("L"), true), "HeL");
    EXPECT_EQ(TypedCase::record("He", K::typed("é"), true), "He");
    EXPECT_EQ(TypedCase::record("He", K::typed("ab"), true), "He");
    EXPECT_EQ(TypedCase::record("He", K::other(), true), "He");
    EXPECT_EQ(TypedCase::record("He", K::backspace(), true), "H");
    EXPECT_EQ(TypedCase::record("", K::backspace(), true), "");
    EXPECT_EQ(TypedCase::record("He", K::typed("l"), false), "");
}

// Matching runs from the end of both strings. For "new york" against "NewYork" the letters k, r,
// o, y pair up, the blank uses up no typed letter, and w, e, n follow. In "xé ok" the é ends
// matching, so x stays small although a typed X is left.
TEST(TypedCase, RestoreGivesTrailingLettersTheTypedCase) {
    struct Case {
        const char* text;
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"hello", "Hello", "Hello"},
        {"你好hello", "HeLLo", "你好HeLLo"},
        {"你好hello", "hello", "你好hello"},  // no capital typed
        {"help", "HELLO", "help"},            // p against O stops at once
        {"new york", "NewYork", "New York"},  // the blank is passed over
        {"a\r\nb", "AB", "A\r\nB"},          // so is the CR LF pair
        {"xé ok", "XOK", "xé OK"},            // a non-ASCII character stops matching
        {"abc", "C", "abC"},                  // typed letters run out
    };
    for (const auto& c : cases) EXPECT_EQ(TypedCase::restore(c.text, c.typed), c.result) << c.text;
}

}  // namespace
}  // namespace tavik::platform
