// The assist operations against the scripted service: what goes on the wire, the "none" outcomes
// of a service that lacks the function or the action, and failures passed on unchanged.
#include "core/service/assist/assist_operations.h"

#include <functional>

#include <gtest/gtest.h>

#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using testing::ScriptedAnswer;

// Runs each operation through a signed-in service core whose transport gives scripted answers,
// then checks both the returned value and the request that was recorded. A test scripts an answer
// before it calls the operation, and reads the wire body afterwards. The operations that may be
// missing from a service share a table, so one loop puts all of them through the same failures.
// Checks made before sending are shown by the recorded request count staying the same.
class AssistOperations : public testing::ServiceTest {
protected:
    // The framework builds a new fixture for each test, so every test starts signed in, and
    // consent withdrawn in one test does not carry over by way of this object.
    AssistOperations() { sign_in(); }

    std::string assist_url() const { return url("functions/v1/keyboard_assist"); }
    void answer(ScriptedAnswer a) { transport->queue("POST", assist_url(), std::move(a)); }
    void answer_json(const std::string& json) { answer(ScriptedAnswer::json(200, json)); }

    // The one request sent, after checking what every assist request carries.
    HttpRequest only_request() {
        auto sent = transport->requests();
        // This check is non-fatal because a fatal one needs a function returning void. The guard
        // below therefore has to stop front() from being called on an empty list.
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        const HttpRequest& r = sent.front();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.url, assist_url());
        EXPECT_EQ(r.timeout_ms, 30000u);
        EXPECT_EQ(testing::header_value(r, "Content-Type"), "application/json");
        EXPECT_EQ(testing::header_value(r, "x-region"), "ap-southeast-1");
        // Equality with nullopt means the header must be absent, not merely empty.
        EXPECT_EQ(testing::header_value(r, "X-Idempotency-Key"), std::nullopt);
        return r;
    }
};

ServiceError rejected(const std::string& detail) { return ServiceError{ServiceError::Rejected{detail}}; }

// The spaces around the text are deliberate input: the body check shows that they reach the wire
// untrimmed.
const TranslateRequest kTranslate{"r1", " Hello ", "zh-Hans", std::nullopt, "zh-Hans", std::nullopt};

TEST_F(AssistOperations, TranslateSendsTheBodyAndReadsTheReply) {
    answer_json(R"({"translated_text":"你好","detected_lang":"en","request_id":"other"})");
    auto result = translate(core, kTranslate);
    ASSERT_TRUE(result.ok());
    // The id is the request's r1, not the reply's "other". Members the reply lacks come back as an
    // empty string, an empty list and false.
    EXPECT_EQ(result.value(), (TranslateResult{"r1", "en", "你好", "", {}, false}));
    EXPECT_EQ(testing::body_text(only_request()),
              R"({"action":"translate","explain_lang":"zh-Hans","request_id":"r1","target_lang":"zh-Hans","text":" Hello ","want_back_translation":false})");
}

TEST_F(AssistOperations, TranslateAndSuggestFailWhereOthersAnswerNone) {
    answer(ScriptedAnswer::json(404, "{}"));
    // The same 404 that makes the optional operations answer none is an error here, because these
    // two results have no none value.
    EXPECT_EQ(translate(core, kTranslate).error(), rejected("keyboard_assist 不存在（HTTP 404）"));
    answer(ScriptedAnswer::json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
    EXPECT_EQ(translate(core, kTranslate).error(), rejected("KEYBOARD_BAD_REQUEST"));
    answer(ScriptedAnswer::json(404, "{}"));
    SuggestRequest s{"s1", {"seg", "cap", "m", std::nullopt}, {}, std::nullopt, std::nullopt, "en", std::nullopt};
    EXPECT_EQ(suggest(core, s).error(), rejected("keyboard_assist 不存在（HTTP 404）"));
}

// Each optional operation, run once; `none` tells whether it answered "not offered".
struct OptionalOp {
    const char* name;
    // Erases the different result types: true means not offered, false means a real answer, and a
    // failure keeps its error.
    std::function<base::Result<bool, ServiceError>(const ServiceCore&)> none;
};

std::vector<OptionalOp> optional_ops() {
    // Works for each operation whose success holds an optional; an empty optional becomes true.
    auto is_none = [](auto result) -> base::Result<bool, ServiceError> {
        if (!result) return base::failure(std::move(result).error());
        return !result.value().has_value();
    };
    // The lambdas capture is_none by copy, since they outlive this function; a reference would
    // dangle once the list is returned.
    return {
        {"back_translate",
         [=](const ServiceCore& c) { return is_none(back_translate(c, {"b1", "猫", "cat", std::nullopt, "en", "zh"})); }},
        {"rewrite",
         [=](const ServiceCore& c) { return is_none(rewrite(c, {"w1", "t", "shorter", std::nullopt, FieldScene::Default})); }},
        {"compose",
         [=](const ServiceCore& c) { return is_none(compose(c, {"c1", "写", {}, FieldScene::Default, true, std::nullopt})); }},
        {"retidy", [=](const ServiceCore& c) { return is_none(retidy(c, {"t1", "原话", TidyLevel::Light, {}})); }},
        {"feedback",
         [](const ServiceCore& c) -> base::Result<bool, ServiceError> {
             // Feedback has no optional: its success is a plain bool where false means not
             // offered, so it is negated instead of going through is_none.
             auto r = feedback(c, {"f1", FeedbackKind::Voice, "o", "r", std::nullopt, std::nullopt});
             if (!r) return base::failure(std::move(r).error());
             return !r.value();
         }},
    };
}

TEST_F(AssistOperations, NotOfferedGivesNone) {
    for (const auto& op : optional_ops()) {
        answer(ScriptedAnswer::json(404, R"({"message":"not found"})"));
        EXPECT_EQ(op.none(core), true) << op.name << " after 404";
        answer(ScriptedAnswer::json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
        // The code together with "retryable": false is read as a service that does not know the
        // action, so it has the same outcome as the 404.
        EXPECT_EQ(op.none(core), true) << op.name << " after KEYBOARD_BAD_REQUEST";
        // Without "retryable": false the code is not passed on alone, so this is a real refusal.
        answer(ScriptedAnswer::json(400, R"({"code":"KEYBOARD_BAD_REQUEST"})"));
        // The detail now carries the HTTP status before the code, unlike the bare code that
        // translate reports for the non-retryable answer.
        EXPECT_EQ(op.none(core), base::failure(rejected("HTTP 400 KEYBOARD_BAD_REQUEST"))) << op.name;
    }
}

TEST_F(AssistOperations, FailuresPassUnchangedAndNothingIsSentWithoutConsent) {
    for (const auto& op : optional_ops()) {
        answer(ScriptedAnswer::offline());
        EXPECT_EQ(op.none(core), base::failure(ServiceError{ServiceError::Offline{}})) << op.name;
        // A 200 status with a body that is not JSON must become a retryable failure, not a none
        // outcome.
        answer(ScriptedAnswer::reply(200, "<html>"));
        auto not_json = op.none(core);
        ASSERT_FALSE(not_json.ok()) << op.name;
        auto u = std::get_if<ServiceError::Unavailable>(&not_json.error().value);
        ASSERT_TRUE(u) << op.name;
        EXPECT_TRUE(u->retryable);
        // rfind with position 0 tests for a prefix only, so the parser's own wording after it is
        // not pinned.
        EXPECT_EQ(u->detail.rfind("响应不是 JSON：", 0), 0u) << u->detail;
    }
    // Requests from the loop above are already recorded, so the check compares with this count and
    // not with zero.
    const std::size_t sent = transport->requests().size();
    // From here on each call must fail on consent alone; no answer is scripted for them.
    store->set_ai_allowed("u1", false);
    for (const auto& op : optional_ops()) {
        EXPECT_EQ(op.none(core), base::failure(ServiceError{ServiceError::ConsentRequired{ConsentScope::KeyboardAssist}}))
            << op.name;
    }
    EXPECT_EQ(translate(core, kTranslate).error(), (ServiceError{ServiceError::ConsentRequired{ConsentScope::KeyboardAssist}}));
    EXPECT_EQ(transport->requests().size(), sent);
}

TEST_F(AssistOperations, RefusedRequestsSendNothing) {
    EXPECT_EQ(rewrite(core, {"w1", "t", " ", std::nullopt, FieldScene::Default}).error(),
              rejected("rewrite 缺少 instruction 或 preset"));
    EXPECT_EQ(compose(core, {"c1", "\n", {}, FieldScene::Default, true, std::nullopt}).error(),
              rejected("compose 缺少 instruction"));
    EXPECT_EQ(retidy(core, {"t1", "words", TidyLevel::Off, {}}).error(), rejected("tidy 缺少整理程度"));
    EXPECT_EQ(feedback(core, {"f1", FeedbackKind::Voice, "o", " ", std::nullopt, std::nullopt}).error(),
              rejected("feedback 结果为空"));
    // All four were refused while their bodies were being built, so the transport has recorded
    // nothing.
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(AssistOperations, ComposeQuestionThenDraft) {
    answer_json(R"({"kind":"question","question":"写给谁？","options":["老板","同事"]})");
    auto first = compose(core, {"c1", "写一封请假信", {}, FieldScene::Chat, true, std::nullopt});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.value());
    // The question carries the id c1 from the request, as the scripted reply has none.
    EXPECT_EQ(*first.value(), (ComposeReply{ComposeReply::Question{"c1", "写给谁？", {"老板", "同事"}}}));

    // The second round may not ask again: a question now is refused as retryable.
    const ComposeRequest second{"c2", "写一封请假信", {}, FieldScene::Chat, true, Clarification{"写给谁？", "老板"}};
    answer_json(R"({"kind":"question","question":"哪天？","options":["今天","明天"]})");
    auto asked_again = compose(core, second);
    // The request says true for allowing a question, but its clarification overrides that, so a
    // well-formed question is still refused.
    EXPECT_EQ(asked_again.error(), (ServiceError{ServiceError::Unavailable{true, "compose 回了不该有或不合规的追问"}}));

    answer_json(R"({"kind":"draft","result_text":"老板您好……","citations":[{"note_id":"n1","title":"请假制度"}]})");
    auto drafted = compose(core, second);
    ASSERT_TRUE(drafted.ok());
    // The citation came without a type, which reads as an empty string and does not fail the
    // draft.
    EXPECT_EQ(*drafted.value(), (ComposeReply{ComposeReply::Draft{{"c2", "老板您好……", {{"n1", "请假制度", ""}}}}}));
    // Three requests have been sent by now, so the last one is read directly; only_request would
    // fail its count. The body has no allow_question.
    EXPECT_EQ(testing::body_text(transport->requests().back()),
              R"({"action":"compose","clarification":{"answer":"老板","question":"写给谁？"},"instruction":"写一封请假信","request_id":"c2","scene":"chat"})");
}

TEST_F(AssistOperations, RetidyAndFeedbackRoundTrips) {
    answer_json(R"({"tidy_status":"ok","tidied_text":"整理后的话。"})");
    auto tidied = retidy(core, {"t1", " 原话 ", TidyLevel::Written, {"Tavik", " "}});
    ASSERT_TRUE(tidied.ok());
    EXPECT_EQ(*tidied.value(), (RetidyResult{"t1", "整理后的话。", TidyStatus::Ok}));
    // This must come before the feedback calls, which add requests and would break the count of
    // one.
    EXPECT_EQ(testing::body_text(only_request()),
              R"({"action":"tidy","request_id":"t1","terms":["Tavik"],"text":"原话","tidy":2})");

    answer_json(R"({"ok":true})");
    EXPECT_EQ(feedback(core, {"f1", FeedbackKind::Rewrite, "o", "r", "c", std::nullopt}), true);
    answer_json(R"({"ok":"yes"})");
    // The string "yes" is not JSON true. The failure is not retryable, unlike the compose question
    // refused above.
    EXPECT_EQ(feedback(core, {"f1", FeedbackKind::Rewrite, "o", "r", "c", std::nullopt}).error(),
              (ServiceError{ServiceError::Unavailable{false, "feedback 回包 ok 不是 true"}}));
}

TEST_F(AssistOperations, RewriteAndSuggestReadTheirReplies) {
    answer_json(R"({"result_text":"  改好了 ","request_id":"nope"})");
    auto rewritten = rewrite(core, {"w1", "原文", std::nullopt, RewritePreset::Shorter, FieldScene::Search});
    ASSERT_TRUE(rewritten.ok());
    // The written text keeps its outer spaces, and the reply's own request id "nope" is ignored in
    // favour of w1.
    EXPECT_EQ(*rewritten.value(), (WriteResult{"w1", "  改好了 ", {}}));

    answer_json(R"({"segment_id":"seg","gist":"要点","suggestions":["好","行"]})");
    auto suggested = suggest(core, {"s1", {"seg", "cap", "m", "Ann"}, {"ctx"}, std::nullopt, "warm", "zh-Hans", std::nullopt});
    ASSERT_TRUE(suggested.ok());
    // The reply names only the segment, gist and suggestions; the remaining members fall back to
    // an empty list and false.
    EXPECT_EQ(suggested.value(), (SuggestResult{"s1", "seg", "要点", {"好", "行"}, {}, false}));
    EXPECT_EQ(testing::body_text(transport->requests().back()),
              R"({"action":"suggest","context":[{"text":"ctx"}],"explain_lang":"zh-Hans","request_id":"s1","segment":{"author":"Ann","capture_id":"cap","segment_id":"seg","text":"m"},"tone":"warm"})");
}

}  // namespace
}  // namespace tavik::core
