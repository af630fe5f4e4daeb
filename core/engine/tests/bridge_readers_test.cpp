/*
 * Checks the functions that turn the bridge's raw C answers into the engine's own types: strings,
 * start-up, current schema, context, key outcome, phrase teaching and text conversion. Fixture
 * tests prepare a TestRime standing in for the engine with a schema, candidates, forced failures
 * or overrides, call a reader and compare the result. Its call counters show whether a bridge
 * function was reached at all. The last suite needs no engine and runs a pure function over a
 * table.
 */
#include "core/engine/bridge_readers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/rime/test_rime.h"

namespace tavik::core {
namespace {

using testing::TestRime;

class BridgeReaders : public ::testing::Test {
protected:
    // Runs after every fixture test, so a reader that keeps a bridge string or context, on a
    // failing path too, fails the test that used it.
    void TearDown() override {
        EXPECT_EQ(rime_.live_strings(), 0);
        EXPECT_EQ(rime_.live_contexts(), 0);
        EXPECT_EQ(rime_.bad_releases(), 0);
    }
    // Composes `input` in the main session of `schema`.
    void compose(const std::string& schema, const std::string& input) {
        rime_.set_current_schema(schema);
        std::int64_t elapsed = 0;
        // A failed ASSERT returns only from this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(rime().set_input(input.c_str(), &elapsed), 1);
    }
    // GoogleTest builds a new fixture object for each test, so overrides and forced failures do
    // not carry over to the next one.
    TestRime rime_;
};

TEST_F(BridgeReaders, StringsAndErrors) {
    EXPECT_EQ(take_rime_string(nullptr), "");
    // 0xFF never occurs in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The literal is
    // split because "b" would otherwise be read as another hex digit of the escape.
    compose("tavik_pinyin", "a\xFF" "b");
    EXPECT_EQ(take_rime_string(rime().input()), "a\xEF\xBF\xBD" "b");

    // A missing error text and an empty one both give the same fixed message.
    rime_.set_last_error(std::nullopt);
    EXPECT_EQ(rime_last_error(), "librime 调用失败");
    rime_.set_last_error("");
    EXPECT_EQ(rime_last_error(), "librime 调用失败");
    rime_.set_last_error("方案坏了");
    EXPECT_EQ(rime_last_error(), "方案坏了");
}

TEST_F(BridgeReaders, Startup) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL. Each bad path is tried as the first and as the
    // third argument.
    for (const std::string& dir : {"/s\0x"s, "\0"s}) {
        auto r = rime_startup(dir, "/u", "/p");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "路径含空字节");
        EXPECT_FALSE(rime_startup("/s", "/u", dir));
    }
    // Still zero calls: the paths are refused before the bridge is reached, where a C string would
    // have been cut short.
    EXPECT_EQ(rime_.calls("startup"), 0);

    rime_.fail("startup");
    rime_.set_last_error("");
    auto failed = rime_startup("/s", "/u", "/p");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "librime 调用失败");

    rime_.fail("startup", false);
    EXPECT_TRUE(rime_startup("/s", "/u", "/p"));
    EXPECT_EQ(rime_.startup_dirs(), (std::vector<std::string>{"/s", "/u", "/p"}));
}

TEST_F(BridgeReaders, CurrentSchema) {
    EXPECT_EQ(rime_current_schema(), "");
    rime_.set_current_schema("tavik_t9");
    EXPECT_EQ(rime_current_schema(), "tavik_t9");
    // The schema is still set to tavik_t9, so the empty answer comes from the failed call alone.
    rime_.fail("current_schema");
    EXPECT_EQ(rime_current_schema(), "");
}

TEST_F(BridgeReaders, PreeditAsShown) {
    struct Case {
        const char* schema;
        const char* preedit;
        const char* shown;
    };
    const Case cases[] = {
        {"tavik_zhuyin", "lI R", "ㄐㄧˇ"},
        {"tavik_pinyin", "lI R", "lI R"},
        {"tavik_cangjie", "hqi", "竹手戈"},
        {"tavik_quick", "h q", "竹 手"},
        {"tavik_zhuyin", "azAKPT1", "ㄅㄞㄟㄩˉ˙1"},
        {"", "abc", "abc"},
    };
    for (const Case& c : cases) {
        compose(c.schema, "x");
        rime_.preedit_override = c.preedit;
        EXPECT_EQ(rime_context(HEAD_CANDIDATES).preedit, c.shown) << c.schema << " " << c.preedit;
    }
    // An empty preedit never asks for the schema.
    compose("tavik_zhuyin", "x");
    rime_.preedit_override = "";
    const int before = rime_.calls("current_schema");
    EXPECT_EQ(rime_context(HEAD_CANDIDATES).preedit, "");
    EXPECT_EQ(rime_.calls("current_schema"), before);
}

TEST_F(BridgeReaders, CaretsAreClampedAndCountedInShownUnits) {
    struct Case {
        const char* schema;
        const char* preedit;
        std::optional<std::int32_t> preedit_caret;
        std::int32_t caret;
        std::int32_t input_length;
        std::uint32_t want_caret;
        std::uint32_t want_length;
        std::int32_t want_preedit_caret;
    };
    // The reported preedit caret is a byte offset, the wanted one counts UTF-16 units of the shown
    // text. In "😀a" byte 5 is the end: 2 units for the emoji plus 1 gives 3. In "lI Rab" 5 bytes
    // hold four signs and a dropped space, so 4. A raw caret at the end of the input gives -1:
    // with length -4 the length becomes 0, caret 3 is clamped to 0, and that is the end.
    const Case cases[] = {
        {"tavik_pinyin", "ni hao", std::nullopt, 2, 5, 2, 5, -1},  // not reported
        {"tavik_pinyin", "ni hao", 3, 5, 5, 5, 5, -1},             // caret at the end
        {"tavik_pinyin", "ni hao", 3, 2, 5, 2, 5, 3},
        {"tavik_pinyin", "你好", 4, 1, 5, 1, 5, 1},                // inside 好: only 你 counts
        {"tavik_pinyin", "😀a", 5, 1, 5, 1, 5, 3},                 // above U+FFFF counts 2
        {"tavik_pinyin", "ab", 99, 0, 5, 0, 5, 2},                 // cut at the text's length
        {"tavik_pinyin", "ab", 1, 3, -4, 0, 0, -1},                // negative length
        {"tavik_pinyin", "ab", 1, 9, 5, 5, 5, -1},                 // caret beyond: clamped, at the end
        {"tavik_pinyin", "ab", 1, -2, 5, 0, 5, 1},
        // Under zhuyin the dropped spaces do not count: "l I R" shows as ㄐㄧˇ.
        {"tavik_zhuyin", "lI R", 3, 2, 3, 2, 3, 2},
        {"tavik_zhuyin", "lI Rab", 5, 3, 5, 3, 5, 4},
    };
    for (const Case& c : cases) {
        // "nihao" only opens a composition; the caret and length under test come from the
        // overrides below.
        compose(c.schema, "nihao");
        rime_.preedit_override = c.preedit;
        rime_.preedit_caret = c.preedit_caret;
        rime_.caret_override = c.caret;
        rime_.input_length_override = c.input_length;
        const InputContext context = rime_context(HEAD_CANDIDATES);
        EXPECT_EQ(context.caret, c.want_caret) << c.preedit;
        EXPECT_EQ(context.input_length, c.want_length) << c.preedit;
        EXPECT_EQ(context.preedit_caret, c.want_preedit_caret) << c.preedit;
    }
}

TEST_F(BridgeReaders, CandidatesAndFailure) {
    rime_.add_candidates("tavik_pinyin", "ni", {{"你", "ni"}, {"泥", ""}, {"尼", ""}});
    compose("tavik_pinyin", "ni");
    rime_.more = true;
    // Three candidates are stored and two requested, so the list is cut after 泥, whose empty
    // comment stays empty.
    InputContext context = rime_context(2);
    EXPECT_EQ(context.candidates, (std::vector<Candidate>{{"你", "ni"}, {"泥", ""}}));
    EXPECT_TRUE(context.more);
    EXPECT_EQ(context.commit_preview, "你");
    EXPECT_EQ(context.highlighted, 0);

    rime_.fail("context");
    // Counted before the failing read, since the contract allows a release only after a successful
    // tavik_rime_context.
    const int frees = rime_.calls("context_free");
    context = rime_context(HEAD_CANDIDATES);
    EXPECT_EQ(context, (InputContext{"", "", 0, 0, 0, -1, {}, false}));
    EXPECT_EQ(rime_.calls("context_free"), frees);  // a failed context is not released
}

TEST_F(BridgeReaders, OutcomeAndMainTop) {
    rime_.add_candidates("tavik_pinyin", "ni", {{"你", ""}});
    compose("tavik_pinyin", "ni");
    std::int64_t elapsed = 0;
    // The space commits 你, so the outcome carries that text and a context whose input is empty
    // again. The accepted flag and the time are passed through as given.
    ASSERT_EQ(rime().process_key(' ', 0, &elapsed), 1);
    KeyOutcome outcome = outcome_from_bridge(true, 17);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.elapsed_us, 17);
    EXPECT_EQ(outcome.commit, "你");
    EXPECT_EQ(outcome.context.input_length, 0u);

    compose("tavik_pinyin", "ni");
    // Nothing was set for "ni" yet, so the reader answers its "no top" value although a
    // composition is open.
    EXPECT_EQ(rime_main_top(), (assist::Top{"", "", -1e300, 0, false}));
    // The entry has an empty text, yet 你 is expected: the text then comes from the composition.
    // Its comment is dropped, as tavik_rime_main_top has no out-value for one.
    rime_.set_main_top("ni", {"", "ignored", -3.5, true, 4});
    EXPECT_EQ(rime_main_top(), (assist::Top{"你", "", -3.5, 4, true}));
}

TEST_F(BridgeReaders, TeachPhrase) {
    rime_.set_current_schema("tavik_pinyin");
    // 你 and 好 are second in their lists, so a phrase cannot be taught by taking the first
    // candidate each time.
    rime_.add_candidates("tavik_pinyin", "ni", {{"泥", ""}, {"你", ""}});
    rime_.add_candidates("tavik_pinyin", "hao", {{"号", ""}, {"好", ""}});
    // 你 comes first and also begins the phrase 你好; choosing it would take more than one selection.
    rime_.add_candidates("tavik_pinyin", "nihao", {{"你", ""}, {"你好", ""}, {"拟好", ""}});
    rime_.add_candidates("tavik_pinyin", "ha", {{"哈", ""}});
    rime_.add_candidates("tavik_pinyin", "a", {{"x", ""}});

    // Longest matching candidate: 你好 in one selection.
    EXPECT_TRUE(rime_teach_phrase("nihao", "你好"));
    EXPECT_EQ(rime_.calls("select_candidate"), 1);
    EXPECT_EQ(rime_.calls("clear"), 1);
    // A commit that is not the whole phrase.
    EXPECT_FALSE(rime_teach_phrase("nihao", "你好吗"));
    // Two selections: 你 from ni, then 哈 from ha.
    const int selected = rime_.calls("select_candidate");
    // No list is stored for "niha" itself: the first selection uses up "ni" and leaves "ha" for
    // the second.
    EXPECT_TRUE(rime_teach_phrase("niha", "你哈"));
    EXPECT_EQ(rime_.calls("select_candidate") - selected, 2);
    EXPECT_FALSE(rime_teach_phrase("nihao", "他们"));  // nothing matches
    // The explicit length 6 keeps the NUL and the letters after it in the string.
    EXPECT_FALSE(rime_teach_phrase(std::string("ni\0hao", 6), "你好"));
    EXPECT_FALSE(rime_teach_phrase("zzz", "你"));      // no candidates at all

    // Gives up after 64 selections even though every one matched.
    const int before = rime_.calls("select_candidate");
    // Each selection spends one "a" and yields one "x". With 70 letters and 100 wanted characters
    // neither runs out by the 64th selection, so the limit alone ends the loop.
    EXPECT_FALSE(rime_teach_phrase(std::string(70, 'a'), std::string(100, 'x')));
    EXPECT_EQ(rime_.calls("select_candidate") - before, 64);
    // Giving up also clears the composition, so no half-taught input stays in the main session.
    EXPECT_TRUE(rime_.input().empty());
}

TEST_F(BridgeReaders, OpenccConvert) {
    // The reader is given a directory and a file name and must build this path, with "opencc"
    // between them.
    rime_.set_opencc("/u/opencc/t2s.json", "漢字", "汉字");
    EXPECT_EQ(opencc_convert("/u", "t2s.json", "漢字"), "汉字");
    EXPECT_EQ(opencc_convert("/u", "s2tw.json", "漢字"), "");
    const int calls = rime_.calls("opencc_convert");
    // 漢 and 字 take 3 bytes each, so 7 keeps the NUL between them. The unchanged call count below
    // shows that neither a text nor a directory with a NUL reaches the bridge.
    EXPECT_EQ(opencc_convert("/u", "t2s.json", std::string("漢\0字", 7)), "");
    EXPECT_EQ(opencc_convert(std::string("/u\0", 3), "t2s.json", "漢字"), "");
    EXPECT_EQ(rime_.calls("opencc_convert"), calls);
}

TEST(PreeditToCaret, Cases) {
    struct Case {
        const char* preedit;
        std::size_t at;
        std::size_t input_length;
        std::optional<std::uint32_t> caret;
    };
    // "ni hao" has 5 letters without its space, which matches an input length of 5, and position 3
    // has two letters before it, so the caret is 2. With length 6 the counts disagree and there is
    // no caret. The apostrophe in "ni'hao" does count, giving 3, and position 99 is cut to the
    // end, 5. A preedit that already holds a converted character, such as 你hao, gives none.
    const Case cases[] = {
        {"ni hao", 3, 5, 2u},   {"ni hao", 3, 6, std::nullopt}, {"ni hao", 3, 0, std::nullopt},
        {"ni hao", 99, 5, 5u},  {"ni'hao", 3, 6, 3u},          {"你hao", 1, 3, std::nullopt},
        {"ni hao", 0, 5, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(preedit_to_caret(c.preedit, c.at, c.input_length), c.caret) << c.preedit;
}

}  // namespace
}  // namespace tavik::core
