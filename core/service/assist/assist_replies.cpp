// Readers of the keyboard_assist replies.
#include "core/service/assist/assist_replies.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/service/errors.h"
#include "core/service/transcribe/transcribe.h"

namespace tavik::core {

namespace {

using base::JsonError;
using base::JsonObjectReader;
using base::JsonRecordReader;

// Reads assist replies in two stages. Inner readers take members out of the JSON and stop at the
// first JsonError; format_checked then turns that error into a ServiceError. After that, plain
// checks on the typed values decide whether a well-formed reply is also acceptable, for example
// that its text is not blank or its segment id matches. The tidy and feedback readers inspect most
// of their members by hand instead. The request id in a result is always the caller's, never one
// taken from the reply.
template <class T>
using Read = base::Result<T, JsonError>;

// A list member: absent gives an empty list; present must read as `reader` says (null included).
template <class F>
auto list_or_empty(const Json* member, const std::string& path, F reader) -> decltype(reader(*member, path)) {
    // The result type follows from the reader, so value_type is the vector it produces and the
    // braces make an empty one.
    if (!member) return typename decltype(reader(*member, path))::value_type{};
    return reader(*member, path);
}

Read<Citation> read_citation(const Json& value, const std::string& path) {
    auto r = TAVIK_TRY(JsonRecordReader::of(value, {"note_id", "title", "type"}, 0, path));
    Citation c;
    // The only required member of a citation; a missing title or type becomes an empty string.
    c.note_id = TAVIK_TRY(r.get_string("note_id"));
    c.title = TAVIK_TRY(r.get_or<std::string>("title", std::string()));
    c.note_type = TAVIK_TRY(r.get_or<std::string>("type", std::string()));
    return c;
}

bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }

template <class T>
base::Result<T, ServiceError> format_checked(Read<T> read) {
    // Needed because the lambdas below return JsonError while their callers return ServiceError;
    // TAVIK_TRY inside a lambda leaves only the lambda.
    if (!read) return base::failure(reply_format_error(read.error()));
    return std::move(read).value();
}

}  // namespace

ServiceError reply_format_error(const JsonError& fault) {
    // Passes true, as for a reply of the wrong shape; a readable reply whose result_text is blank
    // passes false instead.
    return errors::unavailable(true, fmt::format("响应缺字段：{}", fault.message()));
}

Read<std::vector<Citation>> read_citations(const Json& value, const std::string& path) {
    auto array = TAVIK_TRY(base::JsonArrayReader::of(value, path));
    std::vector<Citation> out;
    // One bad citation fails the whole list, unlike usage rows, where a bad element is skipped.
    // The index stays below array.size(), so value[i] exists.
    for (std::size_t i = 0; i < array.size(); ++i) out.push_back(TAVIK_TRY(read_citation(value[i], array.path_of(i))));
    return out;
}

Read<std::vector<std::string>> read_text_list(const Json& value, const std::string& path) {
    auto array = TAVIK_TRY(base::JsonArrayReader::of(value, path));
    std::vector<std::string> out;
    // Equally strict: a list with one element that is not a string is refused as a whole.
    for (std::size_t i = 0; i < array.size(); ++i) out.push_back(TAVIK_TRY(array.get_string(i)));
    return out;
}

base::Result<WriteResult, ServiceError> parse_write_result(const std::string& request_id, const Json& reply) {
    auto read = [&]() -> Read<WriteResult> {
        // The record reader also takes the positional form, which is why read_compose_reply can
        // pass such a reply on to this function.
        auto r = TAVIK_TRY(JsonRecordReader::of(reply, {"result_text", "citations"}, 0));
        WriteResult out;
        out.request_id = request_id;
        out.result_text = TAVIK_TRY(r.get_string("result_text"));
        out.citations = TAVIK_TRY(list_or_empty(r.opt_any("citations"), r.path_of("citations"), read_citations));
        return out;
    };
    WriteResult result = TAVIK_TRY(format_checked(read()));
    // Only the test ignores blanks; the text is returned with its own leading and trailing blanks.
    if (blank(result.result_text)) return base::failure(errors::unavailable(false, "result_text 为空"));
    return result;
}

base::Result<TranslateResult, ServiceError> read_translate_reply(const std::string& request_id, const Json& reply) {
    return format_checked([&]() -> Read<TranslateResult> {
        auto r = TAVIK_TRY(JsonObjectReader::of(reply));
        TranslateResult out;
        out.request_id = request_id;
        out.detected_lang = TAVIK_TRY(r.get_or<std::string>("detected_lang", std::string()));
        // The only required member; the others fall back to an empty string, an empty list or
        // false.
        out.translated_text = TAVIK_TRY(r.get_string("translated_text"));
        out.back_translation = TAVIK_TRY(r.get_or<std::string>("back_translation", std::string()));
        out.diff_notes = TAVIK_TRY(list_or_empty(r.opt_any("diff_notes"), r.path_of("diff_notes"), read_text_list));
        out.truncated = TAVIK_TRY(r.get_or<bool>("truncated", false));
        return out;
    }());
}

base::Result<BackTranslateResult, ServiceError> read_back_translate_reply(const std::string& request_id,
                                                                          const Json& reply) {
    return format_checked([&]() -> Read<BackTranslateResult> {
        auto r = TAVIK_TRY(JsonObjectReader::of(reply));
        BackTranslateResult out;
        out.request_id = request_id;
        // Nothing is required here, so an empty object reads as an empty text with no notes and
        // truncated false.
        out.back_translation = TAVIK_TRY(r.get_or<std::string>("back_translation", std::string()));
        out.diff_notes = TAVIK_TRY(list_or_empty(r.opt_any("diff_notes"), r.path_of("diff_notes"), read_text_list));
        out.truncated = TAVIK_TRY(r.get_or<bool>("truncated", false));
        return out;
    }());
}

base::Result<ComposeReply, ServiceError> read_compose_reply(const std::string& request_id, const Json& reply,
                                                            bool question_allowed) {
    struct Head {
        std::optional<std::string> kind;
        std::string question;
        std::vector<std::string> options;
    };
    // The whole head is read before the kind decides, so a malformed "options" fails a draft too.
    // A positional reply is a plain write reply: it names no kind.
    Head head = TAVIK_TRY(format_checked([&]() -> Read<Head> {
        Head h;
        // Leaves kind empty, which leads to the draft branch below.
        if (!reply.is_object()) return h;
        auto r = TAVIK_TRY(JsonObjectReader::of(reply));
        h.kind = TAVIK_TRY(r.nullable_string("kind"));
        h.question = TAVIK_TRY(r.get_or<std::string>("question", std::string()));
        h.options = TAVIK_TRY(list_or_empty(r.opt_any("options"), r.path_of("options"), read_text_list));
        return h;
    }()));

    // A kind that is missing or null counts as a draft, so a reply without that member is still
    // accepted.
    if (!head.kind || *head.kind == "draft") {
        return ComposeReply{ComposeReply::Draft{TAVIK_TRY(parse_write_result(request_id, reply))}};
    }
    if (*head.kind == "answer") {
        // An answer has the same shape as a draft but is accepted only if the request allowed a
        // question; otherwise it fails before its text is read.
        if (!question_allowed) return base::failure(errors::unavailable(true, "compose 回了不该有的回答"));
        return ComposeReply{ComposeReply::Answer{TAVIK_TRY(parse_write_result(request_id, reply))}};
    }
    if (*head.kind == "question") {
        std::string question(base::trim_white_space(head.question));
        std::vector<std::string> options;
        // Two or three options are required, and each must have text after trimming. "yes" and " "
        // make two options, but the second becomes empty and the question is refused.
        bool options_ok = head.options.size() >= 2 && head.options.size() <= 3;
        for (const auto& option : head.options) {
            options.emplace_back(base::trim_white_space(option));
            if (options.back().empty()) options_ok = false;
        }
        // All conditions share one failure, so the message does not tell an unexpected question
        // from a malformed one.
        if (!question_allowed || question.empty() || !options_ok) {
            return base::failure(errors::unavailable(true, "compose 回了不该有或不合规的追问"));
        }
        return ComposeReply{ComposeReply::Question{request_id, std::move(question), std::move(options)}};
    }
    return base::failure(errors::unavailable(false, fmt::format("compose 回包 kind 不认识：{}", *head.kind)));
}

base::Result<SuggestResult, ServiceError> read_suggest_reply(const std::string& request_id,
                                                             std::string_view segment_id, const Json& reply) {
    // The id comparison below stays outside this lambda because its failure is a ServiceError,
    // which the lambda cannot return.
    SuggestResult out = TAVIK_TRY(format_checked([&]() -> Read<SuggestResult> {
        auto r = TAVIK_TRY(JsonObjectReader::of(reply));
        SuggestResult s;
        s.request_id = request_id;
        s.segment_id = TAVIK_TRY(r.get_string("segment_id"));
        s.gist = TAVIK_TRY(r.get_or<std::string>("gist", std::string()));
        s.suggestions = TAVIK_TRY(list_or_empty(r.opt_any("suggestions"), r.path_of("suggestions"), read_text_list));
        s.citations = TAVIK_TRY(list_or_empty(r.opt_any("citations"), r.path_of("citations"), read_citations));
        s.truncated = TAVIK_TRY(r.get_or<bool>("truncated", false));
        return s;
    }()));
    // An answer about another message must not be offered for the one the user picked.
    if (out.segment_id != segment_id) return base::failure(errors::rejected("回带的 segment_id 与所选不符"));
    return out;
}

base::Result<RetidyResult, ServiceError> read_retidy_reply(const std::string& request_id, std::string_view sent_text,
                                                           const Json& reply) {
    // Only a reply that is not an object fails. Missing or mistyped members are tolerated and
    // leave the defaults in place.
    auto r = TAVIK_TRY(format_checked(JsonObjectReader::of(reply)));
    RetidyResult out;
    out.request_id = request_id;
    // Stays Unknown when the status is missing or not a string, and then no tidied text is taken.
    out.tidy_status = TidyStatus::Unknown;
    const Json* status = r.opt_any("tidy_status");
    if (status && status->is_string()) out.tidy_status = parse_tidy_status(status->get_ref<const std::string&>());

    const Json* tidied = r.opt_any("tidied_text");
    // The text counts only with status Ok; with any other status it is ignored even if present.
    if (out.tidy_status == TidyStatus::Ok && tidied && tidied->is_string()) {
        const std::string& text = tidied->get_ref<const std::string&>();
        std::string_view trimmed = base::trim_white_space(text);
        // Both sides are compared trimmed, so a difference in outer blanks is no change: "hi
        // there" sent and " hi there " returned leaves tidied_text unset. When the words do
        // differ, the text is stored untrimmed.
        if (!trimmed.empty() && trimmed != base::trim_white_space(sent_text)) out.tidied_text = text;
    }
    return out;
}

base::Result<bool, ServiceError> read_feedback_reply(const Json& reply) {
    if (reply.is_object()) {
        auto it = reply.find("ok");
        // The type test comes before the value is taken, so an "ok" of 1 or "true" ends in the
        // failure below and is not converted.
        if (it != reply.end() && it->is_boolean() && it->get<bool>()) return true;
    }
    return base::failure(errors::unavailable(false, "feedback 回包 ok 不是 true"));
}

}  // namespace tavik::core
