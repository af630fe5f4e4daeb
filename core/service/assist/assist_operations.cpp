// The assist operations: body, one gated call, strict reading of the reply.
#include "core/service/assist/assist_operations.h"

#include "core/service/assist/assist_bodies.h"
#include "core/service/assist/assist_replies.h"
#include "core/service/consent.h"
#include "core/service/executor.h"

namespace tavik::core {

namespace {

// The service's code for an action it does not know, passed on as the whole detail only when it
// marked the answer not retryable.
bool action_unknown(const ServiceError& error) {
    // get_if gives null for any other kind of error, which therefore never counts as an unknown
    // action. The detail must equal the code exactly.
    auto rejected = std::get_if<ServiceError::Rejected>(&error.value);
    return rejected && rejected->detail == "KEYBOARD_BAD_REQUEST";
}

// The reply, or none when the deployed service does not offer the action.
base::Result<std::optional<Json>, ServiceError> call_optional_action(const ServiceCore& core, const Json& body) {
    // Not unwrapped at once, because the error has to be inspected first: an unknown action
    // becomes an empty optional, and any other error goes back to the caller.
    auto reply = call_assist(core, kKeyboardAssistPath, body);
    if (!reply) {
        if (action_unknown(reply.error())) return std::optional<Json>{};
        return base::failure(std::move(reply).error());
    }
    // This may itself be an empty optional, so callers see one kind of "none" whether it came from
    // call_assist or from the unknown-action case above.
    return std::move(reply).value();
}

}  // namespace

base::Result<TranslateResult, ServiceError> translate(const ServiceCore& core, const TranslateRequest& request) {
    // Uses the same call as suggest, so there is no "none" answer for the caller to handle.
    Json reply = TAVIK_TRY(call_keyboard_assist(core, translate_body(request)));
    return read_translate_reply(request.request_id, reply);
}

base::Result<std::optional<BackTranslateResult>, ServiceError> back_translate(const ServiceCore& core,
                                                                              const BackTranslateRequest& request) {
    // Two layers are taken off in turn: TAVIK_TRY returns a failure, then the optional tells
    // whether there is a reply to read.
    auto reply = TAVIK_TRY(call_optional_action(core, back_translate_body(request)));
    if (!reply) return std::optional<BackTranslateResult>{};
    // A reply that cannot be read returns its failure from here and is never reported as none.
    return std::optional<BackTranslateResult>{TAVIK_TRY(read_back_translate_reply(request.request_id, *reply))};
}

base::Result<std::optional<WriteResult>, ServiceError> rewrite(const ServiceCore& core, const RewriteRequest& request) {
    // A request refused by the body builder returns here, before any call is made.
    Json body = TAVIK_TRY(rewrite_body(request));
    auto reply = TAVIK_TRY(call_optional_action(core, body));
    if (!reply) return std::optional<WriteResult>{};
    return std::optional<WriteResult>{TAVIK_TRY(parse_write_result(request.request_id, *reply))};
}

base::Result<std::optional<ComposeReply>, ServiceError> compose(const ServiceCore& core,
                                                                const ComposeRequest& request) {
    ComposeBody body = TAVIK_TRY(compose_request_body(request));
    auto reply = TAVIK_TRY(call_optional_action(core, body.body));
    if (!reply) return std::optional<ComposeReply>{};
    // question_allowed travels from the builder to the reader, so the reply is judged by what this
    // request really permitted.
    return std::optional<ComposeReply>{
        TAVIK_TRY(read_compose_reply(request.request_id, *reply, body.question_allowed))};
}

base::Result<SuggestResult, ServiceError> suggest(const ServiceCore& core, const SuggestRequest& request) {
    // Unlike compose, a service without the function is a failure here.
    Json reply = TAVIK_TRY(call_keyboard_assist(core, suggest_request_body(request)));
    // The segment id of the request goes along so that the reader can refuse a reply about another
    // segment.
    return read_suggest_reply(request.request_id, request.segment.segment_id, reply);
}

base::Result<std::optional<RetidyResult>, ServiceError> retidy(const ServiceCore& core, const RetidyRequest& request) {
    RetidyBody body = TAVIK_TRY(retidy_body(request));
    auto reply = TAVIK_TRY(call_optional_action(core, body.body));
    if (!reply) return std::optional<RetidyResult>{};
    // Passes the trimmed and cut text from the builder, not request.text, as the base for
    // detecting a change.
    return std::optional<RetidyResult>{TAVIK_TRY(read_retidy_reply(request.request_id, body.text, *reply))};
}

base::Result<bool, ServiceError> feedback(const ServiceCore& core, const FeedbackRequest& request) {
    Json body = TAVIK_TRY(feedback_body(request));
    auto reply = TAVIK_TRY(call_optional_action(core, body));
    // False means only that the action is not offered; a reply without a true "ok" is a failure.
    if (!reply) return false;
    return read_feedback_reply(*reply);
}

}  // namespace tavik::core
