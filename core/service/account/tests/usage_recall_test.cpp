// Keyboard usage rows and batches, and recall spaces.
#include "core/service/account/usage.h"

#include <gmock/gmock.h>

#include "core/service/account/recall.h"
#include "core/service/errors.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::ScriptedAnswer;

// Checks how keyboard usage is read, reported and cleared, and how recall spaces are listed and
// switched. The two readers differ on purpose in the tables: a bad usage row is dropped and the
// rest survive, while one bad recall space fails the whole list. Network tests queue a scripted
// answer for a URL, call the function and then look at the result and the recorded request. This
// helper turns literal JSON into a value for the parsers, so its text must be valid JSON.
Json parse(const std::string& text) { return base::parse_json_strict(text).value(); }

TEST(UsageRowsTest, EachElementAcceptedOrDropped) {
    const std::optional<UsageRow> dropped;
    // An element is an object or an array in the order day, kind, count, chars, voice_seconds. The
    // array needs at least the first two and at most five, while an object may carry unknown keys.
    // Missing or null numbers become 0, but a wrong one drops the element instead of defaulting.
    // Numbers must be written as plain integers, so 1.0, 1e3 and -0.0 are out. A count of
    // 4294967295 fits and 4294967296 does not, while chars takes the full 64-bit range.
    struct Case {
        std::string element;
        std::optional<UsageRow> row;
    } cases[] = {
        {R"({"day":"2024-05-01","kind":"voice","count":3,"chars":40,"voice_seconds":12,"x":true})",
         UsageRow{"2024-05-01", UsageKind::Voice, 3, 40, 12}},
        {R"({"day":"2024-05-01","kind":"write"})", UsageRow{"2024-05-01", UsageKind::Write, 0, 0, 0}},
        {R"({"day":"2024-05-01","kind":"reply","count":null,"chars":null,"voice_seconds":null})",
         UsageRow{"2024-05-01", UsageKind::Reply, 0, 0, 0}},
        {R"({"day":"2024-13-45","kind":"translate","count":4294967295,"chars":18446744073709551615})",
         UsageRow{"2024-13-45", UsageKind::Translate, 4294967295u, 18446744073709551615ull, 0}},
        {R"(["2024-05-01","write"])", UsageRow{"2024-05-01", UsageKind::Write, 0, 0, 0}},
        {R"(["2024-05-01","voice",1,2,3])", UsageRow{"2024-05-01", UsageKind::Voice, 1, 2, 3}},
        {R"(["2024-05-01","voice",null,2])", UsageRow{"2024-05-01", UsageKind::Voice, 0, 2, 0}},
        {R"(["2024-05-01"])", dropped},
        {R"(["2024-05-01","voice",1,2,3,4])", dropped},
        {R"({"day":"2024-05-01","kind":"Voice"})", dropped},
        {R"({"day":"2024-05-01","kind":" voice"})", dropped},
        {R"({"day":"2024-1-5","kind":"voice"})", dropped},
        {R"({"day":"2025-3-01","kind":"voice"})", dropped},
        {R"({"day":"2024/05/01","kind":"voice"})", dropped},
        {R"({"kind":"voice"})", dropped},
        {R"({"day":20240501,"kind":"voice"})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","count":4294967296})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","count":1.0})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","count":1e3})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","count":"12"})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","count":-1})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","chars":true})", dropped},
        {R"({"day":"2024-05-01","kind":"voice","voice_seconds":-0.0})", dropped},
        {R"("2024-05-01")", dropped},
        {"null", dropped},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_usage_row(parse(c.element)), c.row) << c.element;

    // Two rows for one day, the second with a capital V: one row survives, order kept.
    EXPECT_THAT(parse_usage_rows(parse(
                    R"([{"day":"2024-05-01","kind":"voice","count":1},{"day":"2024-05-01","kind":"Voice","count":2},)"
                    R"(["2024-05-02","reply",5]])")),
                ElementsAre(UsageRow{"2024-05-01", UsageKind::Voice, 1, 0, 0},
                            UsageRow{"2024-05-02", UsageKind::Reply, 5, 0, 0}));
    // A single row outside an array is not taken as a list of one; anything but an array gives no
    // rows.
    EXPECT_THAT(parse_usage_rows(parse(R"({"day":"2024-05-01","kind":"voice"})")), IsEmpty());
    EXPECT_THAT(parse_usage_rows(parse("null")), IsEmpty());
}

TEST(UsageFormsTest, DaysAndRequestIds) {
    // A day is checked for shape only, ten characters with digits and dashes in place, so no
    // calendar is consulted and month 00 passes.
    EXPECT_TRUE(is_usage_day("0000-00-00"));
    EXPECT_FALSE(is_usage_day("2024-05-011"));
    EXPECT_FALSE(is_usage_day("2024-05-0a"));
    // 64 characters is the longest id accepted; the loop below covers 65, the empty id and
    // characters outside ASCII letters, digits, dash and underscore.
    EXPECT_TRUE(is_usage_request_id(std::string(64, 'a')));
    EXPECT_TRUE(is_usage_request_id("A-z_9"));
    for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a.b"), std::string("a b"),
                            std::string("\xC3\xA9")})
        EXPECT_FALSE(is_usage_request_id(bad)) << bad;
}

class UsageTest : public testing::ServiceTest {
protected:
    // Usage calls are made for an account, so every test in this fixture starts signed in.
    UsageTest() { sign_in("u1"); }
    std::string rpc(const std::string& name) const { return url("rest/v1/rpc/" + name); }
    // Chars and voice_seconds stay 0, so the count alone decides whether this is a zero row. The
    // day is not checked, which lets tests build rows with bad days.
    static UsageRow row(std::string day, std::uint32_t count) { return UsageRow{std::move(day), UsageKind::Voice, count, 0, 0}; }
};

TEST_F(UsageTest, ReadingARange) {
    // Each end of the range is checked before anything is sent. Here the month has one digit, and
    // on the next call the day does.
    EXPECT_EQ(keyboard_usage(core, "2024-1-05", "2024-01-31").error(), errors::rejected("日期不是 yyyy-MM-dd"));
    EXPECT_EQ(keyboard_usage(core, "2024-01-01", "2024-01-3").error(), errors::rejected("日期不是 yyyy-MM-dd"));
    EXPECT_THAT(transport->requests(), IsEmpty());

    // The impossible date 2024-13-99 has the right shape, so it passes both as an argument and in
    // the answer. The row with day "x" is dropped without failing the read.
    transport->queue("POST", rpc("get_my_keyboard_usage"),
                     ScriptedAnswer::json(200, R"([{"day":"2024-13-99","kind":"voice","count":2},{"day":"x","kind":"voice"}])"));
    auto r = keyboard_usage(core, "2024-13-99", "2024-01-31");
    ASSERT_TRUE(r.ok());
    // Two layers are unwrapped: the Result says whether the call worked, the optional inside it
    // whether the server offers usage at all.
    ASSERT_TRUE(*r);
    EXPECT_THAT(**r, ElementsAre(UsageRow{"2024-13-99", UsageKind::Voice, 2, 0, 0}));
    const HttpRequest req = transport->requests().at(0);
    EXPECT_EQ(testing::body_text(req), R"({"p_from":"2024-13-99","p_to":"2024-01-31"})");
    EXPECT_EQ(req.timeout_ms, 15000u);
    // rfind with position 0 matches only at the start, so this is a prefix test, and a missing
    // header becomes "" and fails it.
    EXPECT_EQ(testing::header_value(req, "Authorization").value_or("").rfind("Bearer ", 0), 0u);

    // A 200 whose body is not an array still means usage was read and is empty.
    transport->queue("POST", rpc("get_my_keyboard_usage"), ScriptedAnswer::json(200, R"({"rows":[]})"));
    EXPECT_EQ(keyboard_usage(core, "2024-01-01", "2024-01-31").value(), std::optional<std::vector<UsageRow>>{std::vector<UsageRow>{}});
    transport->queue("POST", rpc("get_my_keyboard_usage"), ScriptedAnswer::json(200, "null"));
    EXPECT_EQ(keyboard_usage(core, "2024-01-01", "2024-01-31").value(), std::optional<std::vector<UsageRow>>{std::vector<UsageRow>{}});
    // A 404 gives none rather than an empty list, so a caller can tell an absent function from an
    // account without usage.
    transport->queue("POST", rpc("get_my_keyboard_usage"), ScriptedAnswer::json(404, "{}"));
    EXPECT_EQ(keyboard_usage(core, "2024-01-01", "2024-01-31").value(), std::nullopt);
    transport->queue("POST", rpc("get_my_keyboard_usage"), ScriptedAnswer::offline());
    EXPECT_EQ(keyboard_usage(core, "2024-01-01", "2024-01-31").error(), errors::offline());
}

TEST_F(UsageTest, ReportChecksBeforeSending) {
    // Zero rows are removed before any check. That is why neither the day "bad" nor the empty
    // request id matters: nothing is left to send, and the batch counts as recorded.
    const std::vector<UsageRow> zeros{row("bad", 0), UsageRow{"2024-05-01", UsageKind::Write, 0, 0, 0}};
    EXPECT_EQ(report_keyboard_usage(core, "", zeros).value(), UsageReportOutcome::Recorded);
    EXPECT_EQ(report_keyboard_usage(core, "x.y", {}).value(), UsageReportOutcome::Recorded);
    EXPECT_EQ(report_keyboard_usage(core, std::string(65, 'a'), {row("2024-05-01", 1)}).value(), UsageReportOutcome::Invalid);
    EXPECT_EQ(report_keyboard_usage(core, "a.b", {row("2024-05-01", 1)}).value(), UsageReportOutcome::Invalid);
    EXPECT_EQ(report_keyboard_usage(core, "a b", {row("2024-05-01", 1)}).value(), UsageReportOutcome::Invalid);
    // One bad day refuses the whole batch, unlike reading, where only the bad row goes.
    EXPECT_EQ(report_keyboard_usage(core, "b1", {row("2024-05-01", 1), row("2025-3-01", 1)}).value(),
              UsageReportOutcome::Invalid);
    // One row over the limit of 4000 is refused whole; it is neither cut down nor split.
    std::vector<UsageRow> many(4001, row("2024-05-01", 1));
    EXPECT_EQ(report_keyboard_usage(core, "b1", many).value(), UsageReportOutcome::Invalid);
    EXPECT_THAT(transport->requests(), IsEmpty());

    // Exactly 4000 kept rows (zero rows removed first) with a 64-byte id go out.
    many.resize(4000);
    // The vector now holds 4001 rows, but this zero row is removed before the limit and the day
    // are checked, which leaves 4000.
    many.push_back(row("not a day", 0));
    transport->queue("POST", rpc("report_my_keyboard_usage"), ScriptedAnswer::json(200, "null"));
    EXPECT_EQ(report_keyboard_usage(core, std::string(64, 'b'), many).value(), UsageReportOutcome::Recorded);
    EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(UsageTest, ReportBodyAndAnswers) {
    // The middle row has all three numbers at 0 and must vanish from the body. The last has a
    // count of 1 and the largest 64-bit chars value, which has to be written out digit for digit.
    const std::vector<UsageRow> rows{UsageRow{"2024-05-02", UsageKind::Translate, 2, 30, 0},
                                     UsageRow{"2024-05-01", UsageKind::Voice, 0, 0, 0},
                                     UsageRow{"2024-05-01", UsageKind::Write, 1, 18446744073709551615ull, 7}};
    // On a 200 the body carries no verdict, so even false means recorded.
    transport->queue("POST", rpc("report_my_keyboard_usage"), ScriptedAnswer::json(200, "false"));
    EXPECT_EQ(report_keyboard_usage(core, "batch-1", rows).value(), UsageReportOutcome::Recorded);
    // Rows keep the caller's order, with 05-02 before 05-01, while the keys inside each object
    // come out alphabetically. The comparison is on text, so a change in key order fails it.
    EXPECT_EQ(testing::body_text(transport->requests().at(0)),
              R"({"p_entries":[{"chars":30,"count":2,"day":"2024-05-02","kind":"translate","voice_seconds":0},)"
              R"({"chars":18446744073709551615,"count":1,"day":"2024-05-01","kind":"write","voice_seconds":7}],)"
              R"("p_request_id":"batch-1"})");

    using R = base::Result<UsageReportOutcome, ServiceError>;
    // A 400 is sorted by the code in its body: PGRST202 joins 404 as unsupported, 22023 means the
    // batch is invalid, and P0001 becomes an unavailable error. A code without its own rule, such
    // as 22024, is rejected with the status and code in the message.
    struct Case {
        ScriptedAnswer answer;
        R expected;
    } cases[] = {
        {ScriptedAnswer::json(200, ""), UsageReportOutcome::Recorded},
        {ScriptedAnswer::json(200, "{}"), UsageReportOutcome::Recorded},
        {ScriptedAnswer::json(404, ""), UsageReportOutcome::Unsupported},
        {ScriptedAnswer::json(400, R"({"code":"PGRST202"})"), UsageReportOutcome::Unsupported},
        {ScriptedAnswer::json(400, R"({"code":"22023"})"), UsageReportOutcome::Invalid},
        {ScriptedAnswer::json(400, R"({"code":"P0001"})"), base::failure(errors::unavailable(true, "keyboard_usage_rate_limited"))},
        {ScriptedAnswer::json(400, R"({"code":"22024"})"), base::failure(errors::rejected("HTTP 400 22024"))},
        {ScriptedAnswer::offline(), base::failure(errors::offline())},
    };
    for (auto& c : cases) {
        transport->queue("POST", rpc("report_my_keyboard_usage"), c.answer);
        EXPECT_EQ(report_keyboard_usage(core, "batch-1", rows), c.expected);
    }
}

TEST_F(UsageTest, Clearing) {
    using R = base::Result<bool, ServiceError>;
    const R not_ok = base::failure(errors::unavailable(true, "delete_my_keyboard_usage 回包不是 ok"));
    // Success needs a real true, either under "ok" or as the only array element. A bare true, the
    // string "true" and [true,true] are errors even with status 200. A 404 is not an error but
    // false, meaning nothing was cleared.
    struct Case {
        ScriptedAnswer answer;
        R expected;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"ok":true,"n":3})"), true},
        {ScriptedAnswer::json(200, "[true]"), true},
        {ScriptedAnswer::json(404, ""), false},
        {ScriptedAnswer::json(200, R"({"ok":false})"), not_ok},
        {ScriptedAnswer::json(200, R"({"ok":"true"})"), not_ok},
        {ScriptedAnswer::json(200, "{}"), not_ok},
        {ScriptedAnswer::json(200, "true"), not_ok},
        {ScriptedAnswer::json(200, "[true,true]"), not_ok},
    };
    for (auto& c : cases) {
        transport->queue("POST", rpc("delete_my_keyboard_usage"), c.answer);
        EXPECT_EQ(clear_keyboard_usage(core), c.expected);
    }
    // The function takes no arguments, yet an empty JSON object is still sent.
    EXPECT_EQ(testing::body_text(transport->requests().at(0)), "{}");
}

// Unlike UsageTest, this fixture does not sign in, because SettingASwitch first checks the
// signed-out refusals. Tests that need an account call sign_in themselves.
class RecallTest : public testing::ServiceTest {
protected:
    std::string list_url() const { return url("rest/v1/rpc/my_keyboard_recall_spaces"); }
    // The on_conflict columns identify a row by user and workspace, so writing the same pair again
    // updates that row instead of adding one.
    std::string upsert_url() const { return url("rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id"); }
};

TEST_F(RecallTest, ReadingTheList) {
    sign_in("u1");
    transport->queue("POST", list_url(),
                     ScriptedAnswer::json(200, R"([{"workspace_id":"w1","name":"我的","is_personal":true,"owner_enabled":true,)"
                                               R"("member_enabled":false,"effective":false,"extra":1},)"
                                               R"(["w2","Team",false,false,true,false]])"));
    auto r = recall_spaces(core);
    ASSERT_TRUE(r.ok());
    // The array form follows the field order workspace_id, name, is_personal, owner_enabled,
    // member_enabled, effective. The first space shows that effective is taken from the answer and
    // kept apart from the two enabled flags.
    EXPECT_THAT(r->value(), ElementsAre(RecallSpace{"w1", "我的", true, true, false, false},
                                        RecallSpace{"w2", "Team", false, false, true, false}));
    EXPECT_EQ(testing::body_text(transport->requests().at(0)), "{}");

    transport->queue("POST", list_url(), ScriptedAnswer::json(200, "[]"));
    EXPECT_EQ(recall_spaces(core).value(), std::optional<std::vector<RecallSpace>>{std::vector<RecallSpace>{}});
    transport->queue("POST", list_url(), ScriptedAnswer::json(404, ""));
    EXPECT_EQ(recall_spaces(core).value(), std::nullopt);

    // No field has a default here: a missing effective, a quoted boolean or an array of five fails
    // the whole read, as does a body that is not an array. A wrong guess would show a switch in a
    // state the server never reported.
    for (const char* bad : {
             R"([{"workspace_id":"w1","name":"n","is_personal":true,"owner_enabled":true,"member_enabled":true}])",
             R"([{"workspace_id":"w1","name":"n","is_personal":"true","owner_enabled":true,"member_enabled":true,"effective":true}])",
             R"([["w2","Team",false,false,true]])",
             R"({"workspace_id":"w1"})",
             R"(null)",
         }) {
        transport->queue("POST", list_url(), ScriptedAnswer::json(200, bad));
        auto failed = recall_spaces(core);
        ASSERT_FALSE(failed.ok()) << bad;
        // The pointer refers into failed, so it must not be used after this pass of the loop.
        const auto* u = std::get_if<ServiceError::Unavailable>(&failed.error().value);
        ASSERT_TRUE(u) << bad;
        EXPECT_TRUE(u->retryable);
        // Only the start of the message is fixed; what follows may differ from case to case.
        EXPECT_THAT(u->detail, StartsWith("响应缺字段：")) << bad;
    }
}

TEST_F(RecallTest, SettingASwitch) {
    // Both calls refuse before sending, so the request log is still empty.
    EXPECT_EQ(set_recall_space(core, "w1", true).error(), errors::not_signed_in());
    EXPECT_EQ(recall_spaces(core).error(), errors::not_signed_in());
    EXPECT_THAT(transport->requests(), IsEmpty());

    sign_in("u1");
    // Each call is a write followed by a read of the list, and the read's answer is what the
    // caller gets. The second pass shows that setting the same value again works the same way.
    for (int i = 0; i < 2; ++i) {
        transport->queue("POST", upsert_url(), ScriptedAnswer::reply(201, ""));
        transport->queue("POST", list_url(), ScriptedAnswer::json(200, "[]"));
        // The padded id goes out as given, as the body check below confirms; trimming it would
        // address another workspace.
        EXPECT_EQ(set_recall_space(core, " w1 ", false).value(), std::optional<std::vector<RecallSpace>>{std::vector<RecallSpace>{}});
    }
    const auto reqs = transport->requests();
    // Writes are at 0 and 2, list reads at 1 and 3.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(testing::body_text(reqs[0]), R"([{"enabled":false,"user_id":"u1","workspace_id":" w1 "}])");
    EXPECT_EQ(testing::body_text(reqs[2]), testing::body_text(reqs[0]));
    // merge-duplicates is what turns the insert into an update when the row exists; without it
    // on_conflict alone would not ask for a merge.
    EXPECT_EQ(testing::header_value(reqs[0], "Prefer"), "resolution=merge-duplicates,return=minimal");
    EXPECT_EQ(testing::header_value(reqs[0], "Content-Type"), "application/json");
    EXPECT_FALSE(testing::header_value(reqs[0], "X-Idempotency-Key"));
    EXPECT_EQ(reqs[0].timeout_ms, 15000u);

    // Not a member: the refusal comes back and the list is not read.
    transport->queue("POST", upsert_url(), ScriptedAnswer::json(403, R"({"code":"42501"})"));
    EXPECT_EQ(set_recall_space(core, "w9", true).error(), errors::rejected("42501 无权限"));
    // Missing table: none, and the list is not read.
    transport->queue("POST", upsert_url(), ScriptedAnswer::json(404, ""));
    EXPECT_EQ(set_recall_space(core, "w1", true).value(), std::nullopt);
    // Four requests from the loop plus one write for each of the two calls above; a list read
    // after either would make it more.
    EXPECT_EQ(transport->requests().size(), 6u);

    // A stored switch followed by a failing read reports the read's error.
    transport->queue("POST", upsert_url(), ScriptedAnswer::reply(201, ""));
    // An object is not a list, so the read fails although the write went through. An error from
    // this call therefore does not prove that the switch is unchanged.
    transport->queue("POST", list_url(), ScriptedAnswer::json(200, "{}"));
    EXPECT_FALSE(set_recall_space(core, "w1", true).ok());
}

}  // namespace
}  // namespace tavik::core
