/*
 * Drives transcription through a scripted transport and inspects both the request that went out
 * and the result that came back. The fixture tests cover the whole path: form, headers, streamed
 * events, stepping down the tidy level and warming up. The plain tests below them call the timeout
 * formula, the term filter and the reply reader directly, with tables of inputs. Replies must be
 * queued before the call that consumes them, and time moves only when a test advances it.
 */
#include "core/service/transcribe/transcribe.h"

#include <atomic>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>

#include "base/json.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using testing::body_text;
using testing::header_value;
using testing::ScriptedAnswer;

class RecordingListener : public TranscriptListener {
public:
    void on_transcript(const std::string& text) override {
        // The lock allows the callback to come from another thread. Tests read texts without it,
        // but only after transcribe has returned.
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Terms, duration_ms and client_pre_ms stay empty, so a test that sets none of them gets the
// shortest form and the 65000 ms timeout.
TranscribeRequest clip(std::string id, TidyLevel tidy) {
    TranscribeRequest r{};
    r.request_id = std::move(id);
    r.audio = base::to_bytes("AUDIO");
    r.file_name = "clip.m4a";
    r.mime_type = "audio/mp4";
    r.tidy = tidy;
    r.scene = FieldScene::Default;
    return r;
}

const std::string kReply = R"({"text":"你好","language":"zh","duration":1.5})";

class TranscribeTest : public testing::ServiceTest {
protected:
    std::string proxy() const { return url("functions/v1/ai_transcribe_proxy"); }
};

TEST_F(TranscribeTest, WholeClipFormIsByteExact) {
    sign_in();
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, kReply));
    auto request = clip("req-1", TidyLevel::Light);
    // Two of the five survive: the first two are equal once trimmed, the third holds a tab and the
    // last is empty.
    request.terms = {" 张三 ", "张三", "a\tb", "Tavik", ""};
    request.scene = FieldScene::Chat;
    request.duration_ms = 61000;
    request.client_pre_ms = 120;

    // The listener may be null; the call is still streamed, as checked below.
    auto result = transcribe(core, request, nullptr);
    ASSERT_TRUE(result.ok());

    const std::string d = "--tavik-req-1\r\n";
    auto field = [&](const char* name, const char* value) {
        return d + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // The order of the fields is part of the check, with the file last.
    const std::string golden = field("surface", "keyboard") + field("tidy", "1") + field("stream", "1") +
                               field("terms", "[\"张三\",\"Tavik\"]") + field("scene", "chat") +
                               field("duration_ms", "61000") + field("client_pre_ms", "120") + d +
                               "Content-Disposition: form-data; name=\"file\"; filename=\"clip.m4a\"\r\n"
                               "Content-Type: audio/mp4\r\n\r\nAUDIO\r\n"
                               "--tavik-req-1--\r\n";
    auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(body_text(sent), golden);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(header_value(sent, "Content-Type"), "multipart/form-data; boundary=tavik-req-1");
    EXPECT_EQ(header_value(sent, "X-Idempotency-Key"), "req-1");
    EXPECT_EQ(header_value(sent, "x-region"), "ap-southeast-1");
    // 61 seconds give 45000 + 200 * 61 = 57200, raised to 60000, plus 15000.
    EXPECT_EQ(sent.timeout_ms, 75000u);
    EXPECT_TRUE(transport->events()[0].streamed);

    EXPECT_EQ(result->request_id, "req-1");
    EXPECT_EQ(result->text, "你好");
    EXPECT_EQ(result->language, "zh");
    EXPECT_EQ(result->duration, 1.5);
}

// Fields without a value are left out, not sent empty. The scene is the exception and goes out
// even as "default".
TEST_F(TranscribeTest, TidyOffSendsOnlySurfaceSceneAndFile) {
    sign_in();
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, kReply));
    ASSERT_TRUE(transcribe(core, clip("r2", TidyLevel::Off), nullptr).ok());
    const std::string body = body_text(transport->requests().at(0));
    for (const char* absent : {"\"tidy\"", "\"stream\"", "\"terms\"", "\"duration_ms\"", "\"client_pre_ms\""})
        EXPECT_EQ(body.find(absent), std::string::npos) << absent;
    EXPECT_NE(body.find("name=\"scene\"\r\n\r\ndefault\r\n"), std::string::npos);
    EXPECT_EQ(transport->requests().at(0).timeout_ms, 65000u);
}

TEST_F(TranscribeTest, ListenerHearsRawTranscriptOnceBeforeTidy) {
    sign_in();
    // The first event uses CRLF and the second plain LF, so both line endings must be understood.
    // The third would reach the listener a second time if reading went on after the tidy event.
    transport->queue("POST", proxy(),
                     ScriptedAnswer::stream(200, {"event: transcript\r\ndata: {\"text\":\"嗯 raw\"}\r\n\r\n",
                                                  "event: tidy\ndata: {\"tidied_text\":\"Tidy.\",\"tidy_status\":\"ok\"}\n\n",
                                                  "event: transcript\ndata: {\"text\":\"again\"}\n\n"}));
    auto listener = std::make_shared<RecordingListener>();
    auto result = transcribe(core, clip("r3", TidyLevel::Written), listener);
    ASSERT_TRUE(result.ok()) << debug_text(result.error());
    EXPECT_EQ(listener->texts, std::vector<std::string>{"嗯 raw"});
    EXPECT_EQ(result->text, "嗯 raw");
    EXPECT_EQ(result->tidied_text, "Tidy.");
    EXPECT_EQ(result->tidy_status, TidyStatus::Ok);
    EXPECT_EQ(transport->stopped_early(), 1);  // the tidy event ends the read
}

// Once the raw transcript has arrived, a broken connection is no longer an error: the user gets
// the text without a tidied version. The single request shows that the clip is not sent again.
TEST_F(TranscribeTest, BrokenStreamAfterTranscriptStillGivesRawText) {
    sign_in();
    transport->queue("POST", proxy(),
                     ScriptedAnswer::stream(200, {"event: transcript\ndata: {\"text\":\"raw\"}\n\n"}).then_fail("reset"));
    auto listener = std::make_shared<RecordingListener>();
    auto result = transcribe(core, clip("r4", TidyLevel::Light), listener);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(listener->texts, std::vector<std::string>{"raw"});
    EXPECT_EQ(result->text, "raw");
    EXPECT_EQ(result->tidied_text, std::nullopt);
    EXPECT_EQ(transport->requests().size(), 1u);
}

// Each refusal lowers the level by one: Written sends "2", Light sends "1", Off sends no tidy
// field. With Off there is nothing left to lower, so the third refusal is returned as it came. The
// unchanged id lets the service see one clip, not three.
TEST_F(TranscribeTest, RefusedTidyLevelStepsDownWithOneRequestId) {
    sign_in();
    const std::string refusal = R"({"code":"TRANSCRIBE_TIDY_INVALID","retryable":false})";
    for (int i = 0; i < 3; ++i) transport->queue("POST", proxy(), ScriptedAnswer::json(400, refusal));
    auto result = transcribe(core, clip("clip-7", TidyLevel::Written), nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), errors::rejected("TRANSCRIBE_TIDY_INVALID"));

    auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 3u);
    // A null entry marks the attempt that must carry neither tidy nor stream.
    const char* tidy_fields[] = {"name=\"tidy\"\r\n\r\n2\r\n", "name=\"tidy\"\r\n\r\n1\r\n", nullptr};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(header_value(requests[i], "X-Idempotency-Key"), "clip-7");
        EXPECT_EQ(header_value(requests[i], "Content-Type"), "multipart/form-data; boundary=tavik-clip-7");
        const std::string body = body_text(requests[i]);
        if (tidy_fields[i]) {
            EXPECT_NE(body.find(tidy_fields[i]), std::string::npos) << i;
        } else {
            EXPECT_EQ(body.find("\"tidy\""), std::string::npos);
            EXPECT_EQ(body.find("\"stream\""), std::string::npos);
        }
    }
}

// A 404 becomes a Rejected error that names the function, not a reply with empty text.
TEST_F(TranscribeTest, MissingFunctionIsRejected) {
    sign_in();
    transport->queue("POST", proxy(), ScriptedAnswer::reply(404));
    auto result = transcribe(core, clip("r5", TidyLevel::Off), nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), errors::rejected("ai_transcribe_proxy 不存在（HTTP 404）"));
}

// The id ends up in the boundary and in a header, the name and type in the file part. A line break
// or quote there would change the structure of the request, so each of the four must fail with
// nothing sent.
TEST_F(TranscribeTest, UnsafeIdsAndNamesAreRefusedBeforeSending) {
    sign_in();
    auto bad_id = clip("a\r\nX-Evil: 1", TidyLevel::Off);
    auto spaced = clip("a b", TidyLevel::Off);
    auto quoted = clip("ok-id", TidyLevel::Off);
    quoted.file_name = "x\".m4a";
    auto broken_mime = clip("ok-id", TidyLevel::Off);
    broken_mime.mime_type = "audio/mp4\r\nX: y";
    for (const auto* r : {&bad_id, &spaced, &quoted, &broken_mime}) {
        auto result = transcribe(core, *r, nullptr);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(errors::is<ServiceError::Rejected>(result.error())) << debug_text(result.error());
    }
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(TranscribeTest, WarmUpOncePer30SecondsAndOnlyWhenSignedIn) {
    WarmMark mark;
    // A call while signed out succeeds without a request and leaves the mark unclaimed; otherwise
    // the first call after sign-in would be skipped.
    ASSERT_TRUE(warm_transcribe(core, mark).ok());
    EXPECT_TRUE(transport->requests().empty());

    sign_in();
    const std::string warm = url("functions/v1/ai_transcribe_proxy?warm=1");
    transport->queue("GET", warm, ScriptedAnswer::reply(500));
    transport->queue("GET", warm, ScriptedAnswer::reply(200));
    ASSERT_TRUE(warm_transcribe(core, mark).ok());  // any status counts
    // One millisecond short of the window the call still succeeds, but sends nothing.
    time->advance_ms(29999);
    ASSERT_TRUE(warm_transcribe(core, mark).ok());
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto sent = transport->requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.timeout_ms, 10000u);
    EXPECT_TRUE(sent.body.empty());
    EXPECT_EQ(header_value(sent, "x-region"), "ap-southeast-1");
    EXPECT_EQ(header_value(sent, "Content-Type"), "application/json");
    EXPECT_TRUE(header_value(sent, "Authorization").has_value());
    // Exactly 30000 ms after the first claim the window is over, so the boundary itself counts as
    // expired.
    time->advance_ms(1);
    ASSERT_TRUE(warm_transcribe(core, mark).ok());
    EXPECT_EQ(transport->requests().size(), 2u);

    // Only a failure of the transport is reported, here as offline; compare the status 500 above,
    // which passed.
    time->advance_ms(30000);
    transport->queue("GET", warm, ScriptedAnswer::offline());
    auto offline = warm_transcribe(core, mark);
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error(), errors::offline());
}

// Up to 60000 ms the result is flat. Beyond that a started second counts as a whole one, so 60001
// and 61000 agree. For 120000: 300 * 120 + 20000 = 56000, plus 200 * 120 = 80000, plus 15000 =
// 95000.
TEST(TranscribeTimeout, Formula) {
    struct Case {
        std::optional<std::uint64_t> ms;
        std::uint64_t timeout;
    } cases[] = {{std::nullopt, 65000}, {0, 65000},      {60000, 65000},   {60001, 75000}, {61000, 75000},
                 {90000, 80000},        {120000, 95000}, {300000, 185000}, {8000, 65000}};
    for (const auto& c : cases) EXPECT_EQ(transcribe_timeout_ms(c.ms), c.timeout) << c.ms.value_or(0);
    // Huge durations never wrap round to a short timeout.
    EXPECT_GT(transcribe_timeout_ms(std::numeric_limits<std::uint64_t>::max()), 1'000'000'000'000u);
    // Near the top of the range, rounding up by adding 999 would wrap to a tiny number; these two
    // inputs would reveal it.
    EXPECT_GT(transcribe_timeout_ms(std::numeric_limits<std::uint64_t>::max() - 5), 1'000'000'000'000u);
}

// With no usable term the result is nullopt, not "[]", so the form leaves the field out. The
// ideographic space U+3000 counts as white space.
TEST(TermsJson, KeepsTrimmedDistinctUsableTerms) {
    EXPECT_EQ(terms_json({}), std::nullopt);
    EXPECT_EQ(terms_json({" ", "\u3000"}), std::nullopt);
    const std::string t32(32, 'x');
    const std::string t33(33, 'y');
    EXPECT_EQ(terms_json({t33}), std::nullopt);
    // The second "a" repeats the trimmed first. The tab and U+0085 are both control characters, so
    // that check must reach beyond ASCII. Order is kept and the quote is escaped.
    EXPECT_EQ(terms_json({" a ", "a", "b\tc", t32, "引号\"", "x\u0085y"}),
              "[\"a\",\"" + t32 + "\",\"引号\\\"\"]");
    // 32 characters, not bytes.
    std::string cjk32;
    // 32 of these characters take 96 bytes in UTF-8, so a byte limit would drop the term.
    for (int i = 0; i < 32; ++i) cjk32 += "字";
    EXPECT_EQ(terms_json({cjk32}), "[\"" + cjk32 + "\"]");

    std::vector<std::string> many;
    // t0 to t199 are the 200 terms that fit; t200 is the first one cut.
    for (int i = 0; i < 201; ++i) many.push_back("t" + std::to_string(i));
    auto json = terms_json(many);
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("\"t199\""), std::string::npos);
    EXPECT_EQ(json->find("\"t200\""), std::string::npos);
}

TEST(TidyStatusWords, Table) {
    EXPECT_EQ(parse_tidy_status("ok"), TidyStatus::Ok);
    EXPECT_EQ(parse_tidy_status("timeout"), TidyStatus::Timeout);
    EXPECT_EQ(parse_tidy_status("failed"), TidyStatus::Failed);
    EXPECT_EQ(parse_tidy_status("rejected"), TidyStatus::Rejected);
    EXPECT_EQ(parse_tidy_status("rate_limited"), TidyStatus::RateLimited);
    EXPECT_EQ(parse_tidy_status("consent_required"), TidyStatus::ConsentRequired);
    EXPECT_EQ(parse_tidy_status("skipped"), TidyStatus::Skipped);
    // Matching is by exact case, and an unlisted word becomes Unknown instead of an error.
    EXPECT_EQ(parse_tidy_status("OK"), TidyStatus::Unknown);
    EXPECT_EQ(parse_tidy_status(""), TidyStatus::Unknown);
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void.
base::Result<TranscribeResult, ServiceError> read(const std::string& json) {
    auto parsed = base::parse_json_strict(json);
    EXPECT_TRUE(parsed.ok()) << json;
    return read_transcribe_reply("id", parsed.value());
}

// Tidied text is dropped when it is blank, not a string, or equal to the raw text after trimming.
// A status that is a string must be "ok" for it to survive, so "new_word" removes it; a status of
// another type, such as 5, is ignored. Text that is kept keeps its outer blanks, as " Abc. "
// shows.
TEST(TranscribeReply, TidiedTextRules) {
    struct Case {
        const char* reply;
        std::optional<std::string> tidied;
        std::optional<TidyStatus> status;
    } cases[] = {
        {R"({"text":"abc","tidied_text":"  abc\n"})", std::nullopt, std::nullopt},
        {R"({"text":"abc","tidied_text":"Abc."})", "Abc.", std::nullopt},
        {R"({"text":"abc","tidied_text":" Abc. ","tidy_status":"ok"})", " Abc. ", TidyStatus::Ok},
        {R"({"text":"abc","tidied_text":"Abc.","tidy_status":"failed"})", std::nullopt, TidyStatus::Failed},
        {R"({"text":"abc","tidied_text":"Abc.","tidy_status":"timeout"})", std::nullopt, TidyStatus::Timeout},
        {R"({"text":"abc","tidied_text":"Abc.","tidy_status":5})", "Abc.", std::nullopt},
        {R"({"text":"abc","tidied_text":"Abc.","tidy_status":"new_word"})", std::nullopt, TidyStatus::Unknown},
        {R"({"text":"abc","tidied_text":7})", std::nullopt, std::nullopt},
        {R"({"text":"abc","tidied_text":"   "})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read(c.reply);
        ASSERT_TRUE(r.ok()) << c.reply;
        EXPECT_EQ(r->tidied_text, c.tidied) << c.reply;
        EXPECT_EQ(r->tidy_status, c.status) << c.reply;
        EXPECT_EQ(r->request_id, "id");
    }
}

// A wrong type inside "_tavik" leaves that one field empty, and a "_tavik" that is no object is
// skipped whole. None of this may cost the user the transcript.
TEST(TranscribeReply, MetadataIsReadLeniently) {
    auto r = read(R"({"text":"t","language":null,"duration":3,
                      "_tavik":{"provider":"p","model":"m","latencyMs":12.5,"fallbackUsed":true}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->language, std::nullopt);
    EXPECT_EQ(r->duration, 3.0);
    EXPECT_EQ(r->provider, "p");
    EXPECT_EQ(r->model, "m");
    // 12.5 rounds up to 13 and, below, -12.5 to -13: halves move away from zero.
    EXPECT_EQ(r->model_ms, 13);
    EXPECT_EQ(r->fallback_used, true);

    EXPECT_EQ(read(R"({"text":"t","_tavik":{"latencyMs":-12.5}})")->model_ms, -13);
    // Far beyond 64 bits, so the value is clamped instead of converted, which would be undefined.
    EXPECT_EQ(read(R"({"text":"t","_tavik":{"latencyMs":1e300}})")->model_ms,
              std::numeric_limits<std::int64_t>::max());
    auto odd = read(R"({"text":"t","_tavik":{"provider":1,"latencyMs":"12","fallbackUsed":1}})");
    EXPECT_EQ(odd->provider, std::nullopt);
    EXPECT_EQ(odd->model_ms, std::nullopt);
    EXPECT_EQ(odd->fallback_used, std::nullopt);
    EXPECT_TRUE(read(R"({"text":"t","_tavik":7})").ok());
}

// Text is required; language and duration may be missing or null but not of another type. An array
// or a bare null fails before its members are looked at.
TEST(TranscribeReply, StrictMembersFailTheReply) {
    for (const char* reply : {R"({"language":"zh"})", R"({"text":7})", R"({"text":"t","language":7})",
                              R"({"text":"t","duration":"1"})", R"([1,2])", "null"}) {
        auto r = read(reply);
        ASSERT_FALSE(r.ok()) << reply;
        auto u = std::get_if<ServiceError::Unavailable>(&r.error().value);
        ASSERT_NE(u, nullptr) << reply;
        EXPECT_TRUE(u->retryable);
        // rfind from position 0 tests for a prefix; the rest of the detail depends on the member.
        EXPECT_EQ(u->detail.rfind("响应缺字段：", 0), 0u) << u->detail;
    }
}

}  // namespace
}  // namespace tavik::core
