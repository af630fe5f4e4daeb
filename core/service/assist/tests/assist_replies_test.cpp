// Reading the assist replies: good forms, missing members, wrong types (null included), positional
// arrays where the write reply allows them, and the outcomes decided after reading.
#include "core/service/assist/assist_replies.h"

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

// Takes the parsed value without checking it, so each literal passed here has to be valid JSON.
// Bare values such as null, 12 or "text" qualify, because a JSON document need not be an object.
Json j(const std::string& text) { return read_json(text).value(); }

// Builds the whole expected error, so one comparison covers the retryable flag and the exact
// detail text together.
ServiceError unavailable(bool retryable, const std::string& detail) {
    return ServiceError{ServiceError::Unavailable{retryable, detail}};
}

// The reply-format failure: retryable, "响应缺字段：" and a description.
template <class T>
void expect_malformed(const base::Result<T, ServiceError>& r, const std::string& what) {
    // ASSERT returns from this helper only, not from the calling test, so a loop over replies goes
    // on to the next one after a failure. It has to come first because error() is read right
    // below.
    ASSERT_FALSE(r.ok()) << what;
    auto u = std::get_if<ServiceError::Unavailable>(&r.error().value);
    ASSERT_TRUE(u) << what;
    EXPECT_TRUE(u->retryable) << what;
    // rfind with position 0 can match only at the very start: it gives 0 when the detail begins
    // with the prefix and npos otherwise.
    EXPECT_EQ(u->detail.rfind("响应缺字段：", 0), 0u) << what << ": " << u->detail;
    // Strictly longer than the prefix means that some description must follow it; its wording is
    // left open.
    EXPECT_GT(u->detail.size(), std::string("响应缺字段：").size()) << what;
}

// The id in the result is the argument "req", even when the reply carries its own request_id. An
// unknown kind and extra members are ignored, and blanks around the text survive.
TEST(ParseWriteResult, GoodForms) {
    struct Case {
        const char* reply;
        WriteResult want;
    };
    // In the positional form the text comes first and the citations second; a citation is note_id,
    // title, type in that order. Trailing parts may be left out, so ["n2"] gives an empty title
    // and type, the same as an object holding only note_id.
    const std::vector<Case> cases = {
        {R"({"result_text":"word"})", {"req", "word", {}}},
        {R"({"result_text":" 词 \n","kind":"x","request_id":"other","extra":[1]})", {"req", " 词 \n", {}}},
        {R"({"result_text":"t","citations":[{"note_id":"n1"},{"note_id":"n2","title":"T","type":"PERMANENT","x":null}]})",
         {"req", "t", {{"n1", "", ""}, {"n2", "T", "PERMANENT"}}}},
        {R"(["t",[["n1","T","LITERATURE"],["n2"]]])", {"req", "t", {{"n1", "T", "LITERATURE"}, {"n2", "", ""}}}},
        {R"(["t"])", {"req", "t", {}}},
    };
    for (const auto& c : cases) {
        auto r = parse_write_result("req", j(c.reply));
        // A failed parse has no value to compare, so this ends the whole test instead of moving on
        // to the next reply.
        ASSERT_TRUE(r.ok()) << c.reply;
        EXPECT_EQ(r.value(), c.want) << c.reply;
    }
}

// An optional member may be absent but not null: "citations":null fails although a reply without
// citations is good. Positional arrays are bounded on both sides: [] lacks the text, a third
// element is too many, and so is a fourth part in a citation.
TEST(ParseWriteResult, MalformedReplies) {
    for (const char* reply : {
             R"({"citations":[]})", R"({"result_text":null})", R"({"result_text":5})",
             R"({"result_text":"a","citations":null})", R"({"result_text":"a","citations":{}})",
             R"({"result_text":"a","citations":[{"title":"T"}]})", R"({"result_text":"a","citations":[{"note_id":"n","title":null}]})",
             R"({"result_text":"a","citations":[["n","T","P","extra"]]})", R"({"result_text":"a","citations":[5]})",
             R"([])", R"(["a",[],"extra"])", R"("text")", "12", "true", "null"}) {
        expect_malformed(parse_write_result("req", j(reply)), reply);
    }
}

// Blankness is judged after the shape has been accepted: the member is there and is a string. The
// failure therefore has its own exact text and is not retryable, unlike the format failure.
TEST(ParseWriteResult, BlankTextIsNotRetryable) {
    for (const char* reply : {R"({"result_text":"  \n"})", R"({"result_text":""})", R"({"result_text":"\u3000"})"}) {
        auto r = parse_write_result("req", j(reply));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), unavailable(false, "result_text 为空")) << reply;
    }
}

// Only translated_text is required. The other members fall back to an empty string, an empty list
// or false, and the id comes from the argument rather than from the "zz" in the reply.
TEST(TranslateReply, DefaultsAndStrictTypes) {
    auto only = read_translate_reply("r1", j(R"({"translated_text":"cat","request_id":"zz","more":{}})"));
    ASSERT_TRUE(only.ok());
    EXPECT_EQ(only.value(), (TranslateResult{"r1", "", "cat", "", {}, false}));

    auto full = read_translate_reply(
        "r1", j(R"({"detected_lang":"zh","translated_text":"cat","back_translation":"猫","diff_notes":["a","b"],"truncated":true})"));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value(), (TranslateResult{"r1", "zh", "cat", "猫", {"a", "b"}, true}));

    // Nothing is coerced: the string "true" is not a boolean, and null does not stand for an
    // absent member. The positional array fails too, although the write reply accepts one.
    for (const char* reply : {R"({})", R"({"translated_text":null})", R"({"translated_text":"c","detected_lang":null})",
                              R"({"translated_text":"c","diff_notes":[1]})", R"({"translated_text":"c","truncated":"true"})",
                              R"(["zh","cat"])", "null"}) {
        expect_malformed(read_translate_reply("r1", j(reply)), reply);
    }

    // Back translation has no required member, so {} is a good, empty result. A member that is
    // present must still have the right type, as the null diff_notes below shows.
    auto back = read_back_translate_reply("b1", j("{}"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), (BackTranslateResult{"b1", "", {}, false}));
    expect_malformed(read_back_translate_reply("b1", j(R"({"diff_notes":null})")), "diff_notes null");
}

// Each expectation is a full Result, so successes and failures share one table. The allowed column
// is the last argument of read_compose_reply, and it governs answers as well as questions: the
// same answer passes with true and fails with false.
TEST(ComposeReply, KindsAndTheQuestionRule) {
    const WriteResult text{"c1", "正文", {}};
    struct Case {
        const char* reply;
        bool allowed;
        base::Result<ComposeReply, ServiceError> want;
    };
    // These two failures are retryable, whereas an unknown kind and a blank result_text, at the
    // end of the table, are not.
    const ServiceError bad_answer = unavailable(true, "compose 回了不该有的回答");
    const ServiceError bad_question = unavailable(true, "compose 回了不该有或不合规的追问");
    // An absent or null kind and the positional form all read as a draft. Kinds are matched by
    // case, so "Draft" is unknown. A question needs a non-blank question and two or three options
    // that stay non-blank once trimmed: " 周一 " becomes "周一", while one option, four options or a "
    // " among them fail. A missing question gives this same failure, not the format one.
    const std::vector<Case> cases = {
        {R"({"result_text":"正文"})", false, ComposeReply{ComposeReply::Draft{text}}},
        {R"({"kind":null,"result_text":"正文"})", false, ComposeReply{ComposeReply::Draft{text}}},
        {R"({"kind":"draft","result_text":"正文","request_id":"x"})", true, ComposeReply{ComposeReply::Draft{text}}},
        {R"(["正文"])", true, ComposeReply{ComposeReply::Draft{text}}},
        {R"({"kind":"answer","result_text":"正文"})", true, ComposeReply{ComposeReply::Answer{text}}},
        {R"({"kind":"answer","result_text":"正文"})", false, base::failure(bad_answer)},
        {R"({"kind":"question","question":" 哪天？ ","options":[" 周一 ","周二"]})", true,
         ComposeReply{ComposeReply::Question{"c1", "哪天？", {"周一", "周二"}}}},
        {R"({"kind":"question","question":"Q","options":["a","b","c"],"request_id":"x"})", true,
         ComposeReply{ComposeReply::Question{"c1", "Q", {"a", "b", "c"}}}},
        {R"({"kind":"question","question":"Q","options":["a","b"]})", false, base::failure(bad_question)},
        {R"({"kind":"question","question":"Q","options":["a"]})", true, base::failure(bad_question)},
        {R"({"kind":"question","question":"Q","options":["a","b","c","d"]})", true, base::failure(bad_question)},
        {R"({"kind":"question","question":"Q","options":["a","  "]})", true, base::failure(bad_question)},
        {R"({"kind":"question","question":" \n","options":["a","b"]})", true, base::failure(bad_question)},
        {R"({"kind":"question","options":["a","b"]})", true, base::failure(bad_question)},
        {R"({"kind":"Draft","result_text":"正文"})", true, base::failure(unavailable(false, "compose 回包 kind 不认识：Draft"))},
        {R"({"kind":"answer","result_text":" "})", true, base::failure(unavailable(false, "result_text 为空"))},
    };
    for (const auto& c : cases) EXPECT_EQ(read_compose_reply("c1", j(c.reply), c.allowed), c.want) << c.reply;

    // Questions are allowed here, so the allowed flag cannot be what makes these fail. The
    // question and options members are type-checked for drafts too: a null there spoils a reply
    // that would otherwise be a good draft.
    for (const char* reply : {R"({"kind":"draft","result_text":"t","options":null})", R"({"kind":5,"result_text":"t"})",
                              R"({"kind":"draft"})", R"({"result_text":"t","question":null})",
                              R"({"kind":"question","question":"Q","options":["a",null]})", R"("draft")"}) {
        expect_malformed(read_compose_reply("c1", j(reply), true), reply);
    }
}

// segment_id is the one required member, and it must equal the id passed as the second argument.
// The rest defaults to empty or false.
TEST(SuggestReply, ReadsAndChecksTheSegment) {
    auto only = read_suggest_reply("s1", "seg-1", j(R"({"segment_id":"seg-1"})"));
    ASSERT_TRUE(only.ok());
    EXPECT_EQ(only.value(), (SuggestResult{"s1", "seg-1", "", {}, {}, false}));

    // Gist and suggestions are kept as received: the spaces around "g" and the empty suggestion
    // survive, unlike the options of a compose question, which are trimmed.
    auto full = read_suggest_reply("s1", "seg-1", j(R"({"request_id":"x","segment_id":"seg-1","gist":" g ","suggestions":["","好"],
        "citations":[{"note_id":"n","type":"T"}],"truncated":true})"));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value(), (SuggestResult{"s1", "seg-1", " g ", {"", "好"}, {{"n", "", "T"}}, true}));

    // The ids are compared exactly, so a change of case or a trailing space makes another segment.
    // That is a Rejected error, not an Unavailable one.
    for (const char* other : {R"({"segment_id":"SEG-1"})", R"({"segment_id":"seg-1 "})"}) {
        EXPECT_EQ(read_suggest_reply("s1", "seg-1", j(other)).error(),
                  (ServiceError{ServiceError::Rejected{"回带的 segment_id 与所选不符"}}))
            << other;
    }
    // A segment_id that is missing or null counts as a format failure, not as a mismatch.
    for (const char* reply : {R"({"gist":"g"})", R"({"segment_id":null})", R"({"segment_id":"seg-1","truncated":"true"})",
                              R"({"segment_id":"seg-1","suggestions":[null]})", R"({"segment_id":"seg-1","gist":null})",
                              R"({"segment_id":"seg-1","citations":[{}]})", R"(["seg-1"])"}) {
        expect_malformed(read_suggest_reply("s1", "seg-1", j(reply)), reply);
    }
}

// The tidied text is returned only when the status is "ok" and the member is a non-blank string
// that differs from the original passed in. The comparison ignores outer blanks, so "\n原话 " counts
// as unchanged, yet a text that is returned keeps its own blanks, as " 整理后 " does.
TEST(RetidyReply, StatusAndTidiedText) {
    struct Case {
        const char* reply;
        RetidyResult want;
    };
    using S = TidyStatus;
    // A missing, mistyped or unrecognised tidy_status gives Unknown, and a mistyped tidied_text
    // gives no text. Neither fails the reply, so this reader is looser than the ones above.
    const std::vector<Case> cases = {
        {R"({"tidy_status":"ok","tidied_text":" 整理后 "})", {"t1", " 整理后 ", S::Ok}},
        {R"({"tidy_status":"ok","tidied_text":"  "})", {"t1", std::nullopt, S::Ok}},
        {R"({"tidy_status":"ok","tidied_text":"\n原话 "})", {"t1", std::nullopt, S::Ok}},
        {R"({"tidy_status":"ok","tidied_text":7})", {"t1", std::nullopt, S::Ok}},
        {R"({"tidied_text":"整理"})", {"t1", std::nullopt, S::Unknown}},
        {R"({"tidy_status":3,"tidied_text":"整理"})", {"t1", std::nullopt, S::Unknown}},
        {R"({"tidy_status":null})", {"t1", std::nullopt, S::Unknown}},
        {R"({"tidy_status":"OK","tidied_text":"整理"})", {"t1", std::nullopt, S::Unknown}},
        {R"({"tidy_status":"timeout","tidied_text":"整理"})", {"t1", std::nullopt, S::Timeout}},
        {R"({"tidy_status":"failed"})", {"t1", std::nullopt, S::Failed}},
        {R"({"tidy_status":"rejected"})", {"t1", std::nullopt, S::Rejected}},
        {R"({"tidy_status":"rate_limited"})", {"t1", std::nullopt, S::RateLimited}},
        {R"({"tidy_status":"consent_required"})", {"t1", std::nullopt, S::ConsentRequired}},
        {R"({"tidy_status":"skipped"})", {"t1", std::nullopt, S::Skipped}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_retidy_reply("t1", "原话", j(c.reply)), c.want) << c.reply;
    // Only a reply that is not an object at all is malformed here.
    for (const char* reply : {"[]", R"("ok")", "null"}) expect_malformed(read_retidy_reply("t1", "原话", j(reply)), reply);
}

// Every other reply, even an array or null, gives one fixed failure that is not retryable, so
// expect_malformed does not apply. The number 1 and the string "true" do not count as true.
TEST(FeedbackReply, OnlyOkTrue) {
    EXPECT_EQ(read_feedback_reply(j(R"({"ok":true,"id":1})")), true);
    for (const char* reply : {R"({"ok":false})", R"({"ok":"true"})", R"({"ok":1})", R"({})", R"([true])", "null"}) {
        EXPECT_EQ(read_feedback_reply(j(reply)), base::failure(unavailable(false, "feedback 回包 ok 不是 true"))) << reply;
    }
}

}  // namespace
}  // namespace tavik::core
