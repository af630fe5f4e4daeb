// Request bodies of the assist actions.
#include "core/service/assist/assist_bodies.h"

#include "base/utf8.h"
#include "core/service/assist/history_policy.h"
#include "core/service/transcribe/transcribe.h"
#include "core/service/errors.h"

namespace tavik::core {

namespace {

// Builds the JSON bodies of seven assist actions, one function for each. Functions that return a
// Result prepare their text first and refuse the request when something required is left blank, so
// a refused request never gets a body. The translate, back_translate and suggest bodies pass their
// text through unchanged and cannot fail. The compose and tidy builders also hand back a fact the
// reply reader needs later: whether a question was allowed, and the exact text that was sent.
std::string trim_cut(std::string_view text, std::size_t max) {
    // Trimming before cutting keeps leading blanks from using up the limit. The cut can still
    // leave a blank at the end: "  ab cd" with a limit of 3 gives "ab ".
    return base::prefix_scalars(base::trim_white_space(text), max);
}

Json context_items(const std::vector<std::string>& context) {
    // Starts as an array so that no context gives [] and not null. The texts are neither trimmed
    // nor filtered.
    Json items = Json::array();
    for (const auto& text : context) items.push_back(Json{{"text", text}});
    return items;
}

}  // namespace

const char* rewrite_preset_word(RewritePreset preset) {
    switch (preset) {
        case RewritePreset::Formal: return "formal";
        case RewritePreset::Casual: return "casual";
        case RewritePreset::Shorter: return "shorter";
        case RewritePreset::Fix: return "fix";
    }
    // Reached only by a value outside the enum's listed cases, which is then sent as "fix".
    return "fix";
}

const char* feedback_kind_word(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::Voice: return "voice";
        case FeedbackKind::Rewrite: return "rewrite";
        case FeedbackKind::Compose: return "compose";
        case FeedbackKind::Translate: return "translate";
    }
    // Same fallback as for the presets: an unlisted value is sent as "voice".
    return "voice";
}

Json translate_body(const TranslateRequest& request) {
    Json body = Json::object();
    body["action"] = "translate";
    body["request_id"] = request.request_id;
    body["text"] = request.text;
    body["target_lang"] = request.target_lang;
    if (request.source_lang) body["source_lang"] = *request.source_lang;
    body["explain_lang"] = request.explain_lang;
    if (request.tone) body["tone"] = *request.tone;
    // No back translation is asked for here, and read_translate_reply accepts a reply without one.
    // It is fetched by the separate back_translate action.
    body["want_back_translation"] = false;
    return body;
}

Json back_translate_body(const BackTranslateRequest& request) {
    Json body = Json::object();
    body["action"] = "back_translate";
    body["request_id"] = request.request_id;
    body["source_text"] = request.source_text;
    body["translated_text"] = request.translated_text;
    // The only member that may be left out of this body; both other languages are always sent.
    if (request.source_lang) body["source_lang"] = *request.source_lang;
    body["target_lang"] = request.target_lang;
    body["explain_lang"] = request.explain_lang;
    return body;
}

base::Result<Json, ServiceError> rewrite_body(const RewriteRequest& request) {
    std::optional<std::string> instruction;
    if (request.instruction) {
        std::string cut = trim_cut(*request.instruction, kInstructionMax);
        // A blank instruction counts as absent. An instruction of three spaces with the Formal
        // preset sends the preset alone; without a preset the check below refuses it.
        if (!cut.empty()) instruction = std::move(cut);
    }
    if (!instruction && !request.preset) return base::failure(errors::rejected("rewrite 缺少 instruction 或 preset"));

    Json body = Json::object();
    body["action"] = "rewrite";
    body["request_id"] = request.request_id;
    // The text is cut but never trimmed: its blanks may be part of what the user selected.
    body["text"] = base::prefix_scalars(request.text, kRewriteTextMax);
    // Instruction and preset do not exclude each other; when both are given, both are sent.
    if (instruction) body["instruction"] = *instruction;
    if (request.preset) body["preset"] = rewrite_preset_word(*request.preset);
    body["scene"] = field_scene_wire(request.scene);
    return body;
}

base::Result<ComposeBody, ServiceError> compose_request_body(const ComposeRequest& request) {
    std::string instruction = trim_cut(request.instruction, kInstructionMax);
    if (instruction.empty()) return base::failure(errors::rejected("compose 缺少 instruction"));

    ComposeBody out;
    // Must agree with the branches below, which send "allow_question" under the same condition.
    // With a clarification present this is false even if allow_question is set, and
    // read_compose_reply then refuses a question or an answer.
    out.question_allowed = request.allow_question && !request.clarification;

    Json body = Json::object();
    body["action"] = "compose";
    body["request_id"] = request.request_id;
    body["instruction"] = instruction;
    // An empty context is left out here, while the suggest body sends it as an empty array.
    if (!request.context.empty()) body["context"] = context_items(request.context);
    body["scene"] = field_scene_wire(request.scene);
    if (request.clarification) {
        std::string question = trim_cut(request.clarification->question, kClarificationMax);
        std::string answer = trim_cut(request.clarification->answer, kClarificationMax);
        // Tested after trimming, so a question or answer made only of blanks refuses the whole
        // request; the clarification is not quietly left out.
        if (question.empty() || answer.empty()) {
            return base::failure(errors::rejected("compose 的 clarification 缺问或答"));
        }
        body["clarification"] = Json{{"question", question}, {"answer", answer}};
    } else if (request.allow_question) {
        body["allow_question"] = true;
    }
    out.body = std::move(body);
    return out;
}

Json suggest_request_body(const SuggestRequest& request) {
    Json segment = Json::object();
    // read_suggest_reply compares this id with the one in the reply, so both must come from the
    // same request.
    segment["segment_id"] = request.segment.segment_id;
    segment["capture_id"] = request.segment.capture_id;
    segment["text"] = request.segment.text;
    if (request.segment.author) segment["author"] = *request.segment.author;

    Json body = Json::object();
    body["action"] = "suggest";
    body["request_id"] = request.request_id;
    body["segment"] = std::move(segment);
    body["context"] = context_items(request.context);
    if (request.draft) body["draft"] = *request.draft;
    if (request.tone) body["tone"] = *request.tone;
    body["explain_lang"] = request.explain_lang;
    if (request.reply_lang) body["reply_lang"] = *request.reply_lang;
    return body;
}

base::Result<RetidyBody, ServiceError> retidy_body(const RetidyRequest& request) {
    RetidyBody out;
    // Kept beside the body because read_retidy_reply compares the tidied text with what was really
    // sent, not with the longer original.
    out.text = trim_cut(request.text, kRetidyTextMax);
    if (out.text.empty()) return base::failure(errors::rejected("tidy 原话为空"));
    if (request.tidy == TidyLevel::Off) return base::failure(errors::rejected("tidy 缺少整理程度"));

    Json body = Json::object();
    body["action"] = "tidy";
    body["request_id"] = request.request_id;
    body["text"] = out.text;
    // Off was refused above, so 2 stands for every level other than Light.
    body["tidy"] = request.tidy == TidyLevel::Light ? 1 : 2;
    // The same personal-terms list as transcription sends.
    if (auto terms = terms_json(request.terms)) {
        // terms_json gives JSON as text; it is parsed so that the body holds the value itself and
        // not a quoted string. If there are no terms or parsing fails, the member is left out and
        // the request still goes ahead.
        if (auto parsed = read_json(*terms)) body["terms"] = std::move(parsed).value();
    }
    out.body = std::move(body);
    return out;
}

base::Result<Json, ServiceError> feedback_body(const FeedbackRequest& request) {
    // Checked before the original, so when both are blank the error names the result.
    std::string result = trim_cut(request.result, kFeedbackTextMax);
    if (result.empty()) return base::failure(errors::rejected("feedback 结果为空"));
    std::string original = trim_cut(request.original, kFeedbackTextMax);
    if (original.empty()) return base::failure(errors::rejected("feedback 原文为空"));

    Json body = Json::object();
    body["action"] = "feedback";
    body["request_id"] = request.request_id;
    body["kind"] = feedback_kind_word(request.kind);
    body["original"] = original;
    body["result"] = result;
    if (request.corrected) {
        std::string corrected = trim_cut(*request.corrected, kFeedbackTextMax);
        // A blank correction is treated like a missing one and does not refuse the feedback. The
        // note below follows the same rule with its own limit.
        if (!corrected.empty()) body["corrected"] = corrected;
    }
    if (request.note) {
        std::string note = trim_cut(*request.note, kFeedbackNoteMax);
        if (!note.empty()) body["note"] = note;
    }
    return body;
}

}  // namespace tavik::core
