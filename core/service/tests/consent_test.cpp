// Consent record file, compliance events and the consent gate.
#include "core/service/consent.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "core/service/tests/service_fixture.h"
#include "os/files/files.h"

namespace tavik::core::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises the stored consent answers, the compliance event that must precede a change to them,
// and the gate that wraps a service call with both. The tests write or inspect consent.json in the
// outbox directory and script the transport's answers in the order the requests are expected. A
// gated call checks the session, then the local AI setting, then sends; a consent refusal may lead
// to one recorded event and one resend. Most of the checks look at the order of requests and at
// whether the file was touched.
constexpr const char* kAssist = "functions/v1/keyboard_assist";
constexpr const char* kEvent = "functions/v1/record_compliance_event";

class ConsentTest : public ServiceTest {
protected:
    std::filesystem::path file() const { return std::filesystem::path(core.config.outbox_dir) / "consent.json"; }
    // The directory is created first because opening the stream does not create it. The stream is
    // a temporary, so the text is flushed and closed when the statement ends and the next read
    // sees it whole.
    void write_file(const std::string& text) {
        std::filesystem::create_directories(core.config.outbox_dir);
        std::ofstream(file(), std::ios::binary) << text;
    }
    // Fails through value() when there is no file, so it is used only after a successful
    // recording.
    std::string read_back() { return os::files::read_file(file()).value(); }
    // Cuts the base address and the slash after it, which is the + 1, leaving paths that compare
    // directly with kAssist and kEvent.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : transport->requests()) out.push_back(r.url.substr(std::string(kBase).size() + 1));
        return out;
    }
    RequestOptions assist_body() {
        RequestOptions o;
        o.body = base::to_bytes(R"({"action":"translate"})");
        o.content_type = "application/json";
        return o;
    }
    // The record expected when nothing usable is stored: only the user is set, and the answers
    // keep their defaults.
    ConsentRecord fresh(const std::string& user) {
        ConsentRecord r;
        r.user_id = user;
        return r;
    }
};

// A missing file, a file of another user and an unusable text lead to the same default record
// rather than to an error.
TEST_F(ConsentTest, ReadingFallsBackToTheDefaultRecord) {
    EXPECT_EQ(read_consent_record(core, "u1"), fresh("u1"));
    // Carries an unknown member, "x", to show that extra members do not spoil the record.
    const std::string good =
        R"({"consent_basis":"prompt","user_id":"u1","policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":true,"x":[1]})";
    write_file(good);
    ConsentRecord expect = fresh("u1");
    expect.keyboard_assist = true;
    EXPECT_EQ(read_consent_record(core, "u1"), expect);
    EXPECT_EQ(read_consent_record(core, "u2"), fresh("u2"));  // another user's file
    // In order: another policy version, another terms version, no terms version, an answer that is
    // not a boolean, a repeated member, text after the object, and no user. A single bad answer
    // discards the record as a whole, not just that answer.
    const char* absent[] = {
        R"({"user_id":"u1","policy_version":"v2.8","terms_version":"v2.8","keyboard_assist":true})",
        R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.7","keyboard_assist":true})",
        R"({"user_id":"u1","policy_version":"v2.7","keyboard_assist":true})",
        R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":"yes"})",
        R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":true,"keyboard_assist":true})",
        R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.8"} {})",
        R"({"policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":true})",
    };
    for (const char* text : absent) {
        write_file(text);
        EXPECT_EQ(read_consent_record(core, "u1"), fresh("u1")) << text;
    }
}

// With a basis other than "prompt", the two answers return to their default, while tidy and
// writing style survive from the same file.
TEST_F(ConsentTest, OtherBasisClearsTheAssistAndTranscribeAnswers) {
    write_file(R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":true,)"
               R"("speech_transcribe":true,"speech_tidy":true,"writing_style":true,"consent_basis":"migrated"})");
    ConsentRecord expect = fresh("u1");
    expect.speech_tidy = true;
    expect.writing_style = true;
    EXPECT_EQ(read_consent_record(core, "u1"), expect);
}

TEST_F(ConsentTest, RecordingSendsTheEventThenWritesTheFile) {
    sign_in("u1");
    // Belongs to another user, so its speech_tidy answer must not leak into the record written for
    // u1; the file read back below has null there.
    write_file(R"({"user_id":"other","policy_version":"v2.7","terms_version":"v2.8","speech_tidy":true})");
    // A directory at this path would make a write through a fixed temporary name "consent.tmp"
    // fail, so the recording has to succeed without that name.
    std::filesystem::create_directory(std::filesystem::path(core.config.outbox_dir) / "consent.tmp");  // in the way of a fixed name
    transport->queue("POST", url(kEvent), ScriptedAnswer::json(200, "{}"));
    ASSERT_TRUE(record_consent(core, ConsentScope::KeyboardAssist, true).ok());
    EXPECT_EQ(read_back(),
              R"({"user_id":"u1","policy_version":"v2.7","terms_version":"v2.8","keyboard_assist":true,)"
              R"("speech_transcribe":null,"speech_tidy":null,"writing_style":null,"consent_basis":"prompt"})");
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // Only the owner may read or write the record.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto event = transport->requests().at(0);
    // The body is compared as text, so member order matters: the names are sorted alphabetically.
    EXPECT_EQ(testing::body_text(event),
              R"({"event_type":"ai_data_consent_scope_granted","level":"enabled",)"
              R"("metadata":{"consent_basis":"prompt","terms_version":"v2.8"},"policy_version":"v2.7",)"
              R"("scope":"keyboard_assist","source":"keyboard_ios",)"
              R"("statement_text":"User set AI egress consent scope \"keyboard_assist\" to \"enabled\""})");
    EXPECT_EQ(event.timeout_ms, 15000u);
    EXPECT_EQ(testing::header_value(event, "x-region"), std::nullopt);

    // Withdrawing differs from granting in more than the level: the metadata has no consent_basis.
    transport->queue("POST", url(kEvent), ScriptedAnswer::json(200, "{}"));
    ASSERT_TRUE(record_consent(core, ConsentScope::SpeechTidy, false).ok());
    EXPECT_EQ(testing::body_text(transport->requests().at(1)),
              R"({"event_type":"ai_data_consent_scope_revoked","level":"disabled",)"
              R"("metadata":{"terms_version":"v2.8"},"policy_version":"v2.7","scope":"speech_tidy",)"
              R"("source":"keyboard_ios","statement_text":"User set AI egress consent scope \"speech_tidy\" to \"disabled\""})");
    // A refusal is stored as false, distinct from the null of a question not yet answered.
    EXPECT_EQ(read_consent_record(core, "u1").speech_tidy, false);
}

// The event comes first, so when the service refuses it the local file is not created and cannot
// claim a consent the service does not hold.
TEST_F(ConsentTest, RefusedEventChangesNothing) {
    sign_in("u1");
    transport->queue("POST", url(kEvent), ScriptedAnswer::reply(404));
    EXPECT_EQ(record_consent(core, ConsentScope::KeyboardAssist, true).error(),
              errors::rejected("record_compliance_event 不存在（HTTP 404）"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConsentTest, GateRefusesLocallyWhenAiProcessingIsOff) {
    sign_in("u1");
    store->set_ai_allowed("u1", false);
    auto r = call_with_consent(core, ConsentScope::SpeechTranscribe, kAssist, assist_body(), 30000);
    EXPECT_EQ(r.error(), errors::consent_required(ConsentScope::SpeechTranscribe));
    // No request and no wait took place: the refusal is decided on the device, and it names the
    // scope the caller asked for.
    EXPECT_THAT(transport->events(), IsEmpty());
}

TEST_F(ConsentTest, GateWithoutSessionAsksNothing) {
    auto r = call_with_consent(core, ConsentScope::KeyboardAssist, kAssist, assist_body(), 30000);
    EXPECT_EQ(r.error(), errors::not_signed_in());
    // The session is checked before the AI setting, which is stored per user and cannot be asked
    // about without one.
    EXPECT_EQ(store->ai_questions(), 0);
}

// The refusal with 403 is answered by recording the consent and sending the same call again; the
// caller sees only the second reply.
TEST_F(ConsentTest, GateRecordsOneEventAndResendsOnce) {
    sign_in("u1");
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"KEYBOARD_CONSENT_REQUIRED"})"));
    transport->queue("POST", url(kEvent), ScriptedAnswer::json(200, "{}"));
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(200, R"({"translated_text":"hi"})"));
    auto r = call_keyboard_assist(core, Json{{"action", "translate"}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Json::parse(R"({"translated_text":"hi"})"));
    EXPECT_THAT(paths(), ElementsAre(kAssist, kEvent, kAssist));
    EXPECT_EQ(read_consent_record(core, "u1").keyboard_assist, true);
    // The resend gets the full timeout again, not what the first attempt left over.
    EXPECT_EQ(transport->requests().at(2).timeout_ms, 30000u);
}

TEST_F(ConsentTest, GateGivesUpWhenConsentIsStillMissing) {
    sign_in("u1");
    // This code stands for SpeechTranscribe although the call is made for KeyboardAssist, so the
    // recorded scope follows the reply and not the argument.
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"AI_DATA_CONSENT_REQUIRED"})"));
    transport->queue("POST", url(kEvent), ScriptedAnswer::json(200, "{}"));
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"AI_DATA_CONSENT_REQUIRED"})"));
    auto r = call_with_consent(core, ConsentScope::KeyboardAssist, kAssist, assist_body(), 30000);
    // Marked as not retryable: consent has just been recorded, and the gate does not record or
    // resend a second time.
    EXPECT_EQ(r.error(), errors::unavailable(false, "补记同意后后台仍回未同意"));
    EXPECT_THAT(paths(), ElementsAre(kAssist, kEvent, kAssist));
    EXPECT_EQ(read_consent_record(core, "u1").speech_transcribe, true);  // the scope named by the code
}

// These scopes need the user's own answer. The refusal is handed back after a single request, with
// no event sent and no file written.
TEST_F(ConsentTest, GateNeverGrantsTidyOrWritingStyleByItself) {
    sign_in("u1");
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"WRITING_STYLE_CONSENT_REQUIRED"})"));
    auto r = call_with_consent(core, ConsentScope::KeyboardAssist, kAssist, assist_body(), 30000);
    EXPECT_EQ(r.error(), errors::consent_required(ConsentScope::WritingStyle));
    EXPECT_THAT(paths(), ElementsAre(kAssist));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// A rejected event is wrapped into a retryable error that quotes the rejection's debug text.
TEST_F(ConsentTest, GateReportsAFailedRecording) {
    sign_in("u1");
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"KEYBOARD_CONSENT_REQUIRED"})"));
    transport->queue("POST", url(kEvent), ScriptedAnswer::reply(404));
    EXPECT_EQ(call_with_consent(core, ConsentScope::KeyboardAssist, kAssist, assist_body(), 30000).error(),
              errors::unavailable(true, "自动补记同意没成：Rejected { detail: \"record_compliance_event 不存在（HTTP 404）\" }"));

    // Being offline passes through unwrapped, so the caller can still recognise it as such.
    transport->queue("POST", url(kAssist), ScriptedAnswer::json(403, R"({"code":"KEYBOARD_CONSENT_REQUIRED"})"));
    transport->queue("POST", url(kEvent), ScriptedAnswer::offline());
    EXPECT_EQ(call_with_consent(core, ConsentScope::KeyboardAssist, kAssist, assist_body(), 30000).error(),
              errors::offline());
}

// A 404 reaches the caller as a rejection naming the function, not as an empty success.
TEST_F(ConsentTest, KeyboardAssistNotDeployed) {
    sign_in("u1");
    transport->queue("POST", url(kAssist), ScriptedAnswer::reply(404));
    EXPECT_EQ(call_keyboard_assist(core, Json::object()).error(), errors::rejected("keyboard_assist 不存在（HTTP 404）"));
}

}  // namespace
}  // namespace tavik::core::test
