// The fake's own sessions, as later engine tests rely on them.
#include "testing/rime/test_rime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::testing {
namespace {

// Copies the text before handing the pointer back to the bridge, so each string is released
// exactly once and the live_strings() checks below can reach 0. A null pointer reads as "", so an
// expected "" covers both no commit and an empty one.
std::string take(char* s) {
    std::string out = s ? s : "";
    core::rime().free_string(s);
    return out;
}

TEST(TestRime, MainSessionKeys) {
    TestRime r;
    r.add_schema("tavik_pinyin", "拼音");
    r.add_candidates("tavik_pinyin", "ni", {{"你", ""}, {"泥", ""}});
    r.add_candidates("tavik_pinyin", "hao", {{"好", ""}});
    const core::RimeBridge& b = core::rime();
    std::int64_t t = 0;
    ASSERT_EQ(b.select_schema("tavik_pinyin", &t), 0);
    EXPECT_EQ(b.select_schema("unknown", &t), -1);
    EXPECT_EQ(b.process_key(' ', 0, &t), 0);  // nothing composing
    // Five keys, each reported as handled with 1, build up the input; the space above returned 0
    // because there was nothing to act on.
    for (char c : std::string("nihao")) ASSERT_EQ(b.process_key(static_cast<unsigned char>(c), 0, &t), 1);
    EXPECT_EQ(r.input(), "nihao");
    EXPECT_EQ(b.process_key(0xFF54, 0, &t), 1);  // Down: 泥
    EXPECT_EQ(b.process_key(' ', 0, &t), 1);
    // Choosing 泥 covers only "ni", so no text is ready yet. The next selection takes index 0 for
    // "hao", and only then do both pieces come out together as "泥好".
    EXPECT_EQ(take(b.commit_text()), "");  // hao still to go
    EXPECT_EQ(b.select_candidate(0, &t), 1);
    EXPECT_EQ(take(b.commit_text()), "泥好");
    EXPECT_TRUE(r.input().empty());

    // "x" is there to be deleted: BackSpace takes "nix" back to "ni".
    for (char c : std::string("nix")) b.process_key(static_cast<unsigned char>(c), 0, &t);
    EXPECT_EQ(b.process_key(0xFF08, 0, &t), 1);  // BackSpace
    EXPECT_EQ(r.input(), "ni");
    EXPECT_EQ(b.process_key(0xFF0D, 0, &t), 1);  // Return commits the raw input
    EXPECT_EQ(take(b.commit_text()), "ni");

    TavikRimeSchema* list = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(b.schema_list(&list, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].name, "拼音");
    // An unreleased schema list counts as one live context, so the count falls to 0 only after
    // schema_list_free. The name has to be read before that call.
    EXPECT_EQ(r.live_contexts(), 1);
    b.schema_list_free(list, count);
    EXPECT_EQ(r.live_contexts(), 0);
    EXPECT_EQ(r.live_strings(), 0);
    EXPECT_EQ(r.bad_releases(), 0);
}

TEST(TestRime, FixProbeAndScriptedFailures) {
    TestRime r;
    r.set_probe("nihao", {"你好", "ni hao", -2.0, true, 3});
    r.set_fix("nihap", {"你好", "nihao", -1.5});
    const core::RimeBridge& b = core::rime();
    std::int64_t t = 0;
    // Sets the whole input at once, without key events; the fix scripted for exactly "nihap" then
    // answers.
    b.set_input("nihap", &t);
    char *text = nullptr, *comment = nullptr;
    ASSERT_EQ(b.fix_suggest(&text, &comment, &t), 1);
    EXPECT_EQ(take(text), "你好");
    EXPECT_EQ(take(comment), "nihao");
    EXPECT_EQ(b.fix_weight(), -1.5);
    EXPECT_EQ(take(b.fix_commit()), "你好");

    double weight = 0;
    std::int32_t whole = 0, n = 0;
    ASSERT_EQ(b.probe("nihao", &text, &comment, &weight, &whole, &n), 0);
    EXPECT_EQ(take(text), "你好");
    EXPECT_EQ(take(comment), "ni hao");
    EXPECT_EQ(n, 3);
    // A failed probe overwrites weight, which held the result of the probe before. The text and
    // comment pointers are not taken again here, as both were already freed above.
    EXPECT_EQ(b.probe("zzz", &text, &comment, &weight, &whole, &n), -1);
    EXPECT_EQ(weight, -1e300);

    r.fail("probe_select");
    EXPECT_EQ(b.probe_select("tavik_pinyin"), -1);
    r.set_last_error(std::nullopt);
    EXPECT_EQ(b.last_error(), nullptr);
    // The failed probe for "zzz" is counted as well as the one that succeeded.
    EXPECT_EQ(r.calls("probe"), 2);
    EXPECT_EQ(r.live_strings(), 0);
}

}  // namespace
}  // namespace tavik::testing
