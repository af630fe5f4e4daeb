/*
 * Runs VoiceSession against a scripted transport and checks the requests it sends, the outcomes it
 * reports and what finish returns. Segments upload on their own threads, so the tests order events
 * with latches and by polling the report instead of assuming a timing. Requests are told apart by
 * idempotency key: the lower-cased session id, a colon and the segment number for an upload, the
 * bare id for the closing request. Tests that inspect the settled state first wait until the
 * upload threads have dropped the session.
 */
#include "core/voice/voice_session.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "core/service/errors.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using testing::body_text;
using testing::header_value;
using testing::Latch;
using testing::ScriptedAnswer;

// Counts calls rather than setting a flag, so a second stop would show. The counter is atomic
// because on_stopped runs on an upload thread while the test thread reads it.
class CountingListener : public VoiceSegmentListener {
public:
    void on_stopped() override { ++stops; }
    std::atomic<int> stops{0};
};

// Waits for an upload thread's work under a deadline; never a fixed sleep.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The predicate is tried before the clock, so a condition that already holds succeeds at once,
    // and one that never holds fails the test after 20 s instead of hanging it.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

VoiceSegmentAudio seg(const std::string& audio, std::uint64_t ms) { return {base::to_bytes(audio), ms}; }

// Opens one part of a multipart body. The closing delimiter has two more dashes after the
// boundary, so the tests that need it write it out themselves.
std::string d(const std::string& boundary) { return "--" + boundary + "\r\n"; }
std::string field(const std::string& b, const std::string& name, const std::string& value) {
    return d(b) + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
// The content type is fixed to audio/mp4, which has to match the type that open passes to the
// session.
std::string file(const std::string& b, const std::string& name, const std::string& fname, const std::string& bytes) {
    return d(b) + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fname +
           "\"\r\nContent-Type: audio/mp4\r\n\r\n" + bytes + "\r\n";
}

class VoiceSessionTest : public testing::ServiceTest {
protected:
    std::string proxy() const { return url("functions/v1/ai_transcribe_proxy"); }
    // Aliasing an empty shared_ptr gives a pointer that owns nothing and deletes nothing, so the
    // fixture's core has to outlive every session and upload thread using it.
    std::shared_ptr<const ServiceCore> shared_core() { return {std::shared_ptr<void>{}, &core}; }

    // The default id has capitals on purpose: the keys, boundaries and file names expected below
    // are all lower case, which shows that the session lowers it.
    std::shared_ptr<VoiceSession> open(const std::string& id = "AbC-Session") {
        return voice_session(shared_core(), id, "audio/mp4", "m4a", {"词"}, listener);
    }
    // Answers every request by its idempotency key.
    void answer_by_key(std::function<ScriptedAnswer(const std::string&)> f) {
        transport->set_fallback([f](const HttpRequest& r) { return f(header_value(r, "X-Idempotency-Key").value_or("")); });
    }
    std::vector<HttpRequest> sent_with_key(const std::string& key) {
        std::vector<HttpRequest> out;
        for (auto& r : transport->requests())
            if (header_value(r, "X-Idempotency-Key") == key) out.push_back(r);
        return out;
    }
    // Every upload thread has let go of the session.
    bool uploads_done(const std::shared_ptr<VoiceSession>& s) {
        return eventually([&] { return s.use_count() == 1; });
    }
    // The whole-clip request handed to finish. Its request_id is one the session must replace, and
    // its 17500 ms differs from the segment lengths, so the tests can tell which duration a value
    // was derived from.
    TranscribeRequest whole() {
        TranscribeRequest r{};
        r.request_id = "ignored";
        r.audio = base::to_bytes("WHOLE");
        r.file_name = "whole.m4a";
        r.mime_type = "audio/mp4";
        r.tidy = TidyLevel::Light;
        r.duration_ms = 17500;
        r.client_pre_ms = 50;
        r.terms = {"词"};
        r.scene = FieldScene::Default;
        return r;
    }

    std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
};

TEST_F(VoiceSessionTest, ParallelUploadsThenExactFinalRequest) {
    sign_in();
    auto hold0 = std::make_shared<Latch>();
    auto hold1 = std::make_shared<Latch>();
    // The handler captures both latches by reference, so the test has to see the upload threads
    // finish before it returns.
    answer_by_key([&](const std::string& key) {
        if (key == "abc-session:0") return ScriptedAnswer::json(200, R"({"seq":0,"sealed":"S0"})").held(hold0);
        if (key == "abc-session:1") return ScriptedAnswer::json(200, R"({"sealed":"late"})").held(hold1);
        if (key == "abc-session") return ScriptedAnswer::json(200, R"({"text":"全文"})");
        return ScriptedAnswer::failed("unexpected " + key);
    });
    auto session = open();
    EXPECT_EQ(session->submit_segment(seg("A0", 8000)), 0u);
    EXPECT_EQ(session->submit_segment(seg("A1", 61000)), 1u);
    // If uploads ran one after another, the second would not arrive while the first is still held,
    // and the next wait would fail.
    ASSERT_TRUE(hold0->wait_arrived());
    ASSERT_TRUE(hold1->wait_arrived());  // both in flight at once

    const auto up0 = sent_with_key("abc-session:0").at(0);
    const std::string b0 = "tavik-abc-session-0";
    // The body is compared byte for byte, so the order of the fields is part of what is checked,
    // not just their presence.
    EXPECT_EQ(body_text(up0), field(b0, "kind", "segment") + field(b0, "voice_session", "abc-session") +
                                  field(b0, "seq", "0") + field(b0, "surface", "keyboard") +
                                  field(b0, "duration_ms", "8000") + field(b0, "terms", "[\"词\"]") +
                                  file(b0, "file", "abc-session-0.m4a", "A0") + "--" + b0 + "--\r\n");
    EXPECT_EQ(header_value(up0, "Content-Type"), "multipart/form-data; boundary=" + b0);
    EXPECT_EQ(header_value(up0, "x-region"), "ap-southeast-1");
    EXPECT_EQ(up0.timeout_ms, 65000u);
    EXPECT_EQ(sent_with_key("abc-session:1").at(0).timeout_ms, 75000u);

    hold0->release();
    // Segment 0 must be sealed before finish runs; otherwise its audio would be attached again and
    // the body expected below would not match.
    ASSERT_TRUE(eventually([&] { return session->report().segments.at(0).outcome == "sealed"; }));

    auto result = session->finish(whole(), seg("T", 500), nullptr);
    ASSERT_TRUE(result.ok()) << debug_text(result.error());
    EXPECT_EQ(result->request_id, "abc-session");
    EXPECT_EQ(result->text, "全文");

    const auto fin = sent_with_key("abc-session").at(0);
    const std::string b = "tavik-abc-session";
    // The sealed segment travels as its token S0, while the unanswered segment 1 and the tail
    // travel as audio. The count of 3 includes the tail, which takes number 2. The duration covers
    // only the attached audio: 61000 + 500 = 61500, without the 8000 ms of segment 0.
    EXPECT_EQ(body_text(fin), field(b, "surface", "keyboard") + field(b, "tidy", "1") + field(b, "stream", "1") +
                                  field(b, "terms", "[\"词\"]") + field(b, "scene", "default") +
                                  field(b, "duration_ms", "61500") + field(b, "client_pre_ms", "50") +
                                  field(b, "kind", "final") + field(b, "voice_session", "abc-session") +
                                  field(b, "seq_count", "3") + field(b, "sealed", "S0") +
                                  file(b, "file_1", "abc-session-1.m4a", "A1") +
                                  file(b, "file_2", "abc-session-2.m4a", "T") + "--" + b + "--\r\n");
    EXPECT_EQ(header_value(fin, "Content-Type"), "multipart/form-data; boundary=" + b);
    EXPECT_EQ(fin.timeout_ms, 65000u);  // by the whole clip's duration

    // Once finish has run, a new segment gets no number at all, unlike one submitted after a stop,
    // which is numbered but not sent.
    EXPECT_FALSE(session->submit_segment(seg("X", 1)).has_value());
    hold1->release();  // answers after finish are dropped
    ASSERT_TRUE(uploads_done(session));
    const auto report = session->report();
    // The tail given to finish is not listed, so two entries remain although the request counted
    // three. Segment 1 keeps the state it had when finish closed the session, with no elapsed
    // time.
    ASSERT_EQ(report.segments.size(), 2u);
    EXPECT_EQ(report.segments[0], (VoiceSegmentReport{0, "sealed", 0}));
    EXPECT_EQ(report.segments[1], (VoiceSegmentReport{1, "pending", std::nullopt}));
    EXPECT_EQ(report.request, "final");
    EXPECT_EQ(listener->stops, 0);
}

TEST_F(VoiceSessionTest, NoSegmentsSendsTheWholeClipUnderTheSessionId) {
    sign_in();
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, R"({"text":"t"})"));
    auto session = open();
    EXPECT_EQ(session->report().request, "");
    auto result = session->finish(whole(), std::nullopt, nullptr);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->request_id, "abc-session");
    const auto sent = transport->requests().at(0);
    EXPECT_EQ(header_value(sent, "X-Idempotency-Key"), "abc-session");
    EXPECT_NE(body_text(sent).find("filename=\"whole.m4a\""), std::string::npos);
    // The quotes are part of the search, so this matches only a form field of that name. Its
    // absence shows that the plain whole-clip form was sent.
    EXPECT_EQ(body_text(sent).find("\"kind\""), std::string::npos);
    EXPECT_EQ(session->report(), (VoiceSessionReport{{}, "whole"}));
}

TEST_F(VoiceSessionTest, SegmentsUnavailableFallsBackToWholeWithoutStopping) {
    sign_in();
    answer_by_key([](const std::string& key) {
        if (key == "abc-session:0")
            return ScriptedAnswer::json(400, R"({"code":"VOICE_SEGMENTS_UNAVAILABLE","retryable":false})");
        if (key == "abc-session") return ScriptedAnswer::json(200, R"({"text":"t"})");
        return ScriptedAnswer::failed("unexpected " + key);
    });
    auto session = open();
    session->submit_segment(seg("A0", 1000));
    // The refusal has to be recorded before the next segment is submitted, or that segment could
    // still be uploaded.
    ASSERT_TRUE(eventually([&] { return session->report().segments.at(0).outcome == "failed"; }));
    EXPECT_EQ(session->submit_segment(seg("A1", 1000)), 1u);  // kept, not sent
    auto result = session->finish(whole(), std::nullopt, nullptr);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(sent_with_key("abc-session:1").empty());
    EXPECT_NE(body_text(sent_with_key("abc-session").at(0)).find("filename=\"whole.m4a\""), std::string::npos);
    EXPECT_EQ(session->report().request, "whole_unavailable");
    // The refusal turns uploading off for the session: segment 1 was numbered and kept, but no
    // thread sent it.
    EXPECT_EQ(session->report().segments.at(1).outcome, "unsent");
    EXPECT_EQ(listener->stops, 0);
}

TEST_F(VoiceSessionTest, AccountLevelRefusalStopsOnceAndFinishSendsNothing) {
    sign_in();
    store->set_ai_allowed("u1", false);  // every upload is refused before it is sent
    auto session = open();
    session->submit_segment(seg("A0", 1000));
    session->submit_segment(seg("A1", 1000));
    // Whichever upload is refused first stops the dictation; the other is refused too, never
    // uploaded when the refusal was recorded before its thread ran, or left pending when finishing
    // closed the session before its own refusal came back.
    ASSERT_TRUE(eventually([&] { return listener->stops.load() == 1; }));
    // A stopped session still hands out the next number, so the recorder can go on submitting
    // without a special case.
    EXPECT_EQ(session->submit_segment(seg("A2", 1000)), 2u);
    auto result = session->finish(whole(), seg("T", 100), nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), errors::consent_required(ConsentScope::SpeechTranscribe));
    // Until the threads are gone, a late refusal could still change the report or call the
    // listener a second time.
    ASSERT_TRUE(uploads_done(session));
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(listener->stops, 1);
    const auto report = session->report();
    EXPECT_EQ(report.request, "stopped");
    ASSERT_EQ(report.segments.size(), 3u);
    for (int i : {0, 1})
        EXPECT_TRUE(report.segments[i].outcome == "failed" || report.segments[i].outcome == "unsent" ||
                    report.segments[i].outcome == "pending")
            << i << " " << report.segments[i].outcome;
    // The stop came from a recorded refusal, so at least one of the two must have failed; which
    // one depends on the threads.
    EXPECT_TRUE(report.segments[0].outcome == "failed" || report.segments[1].outcome == "failed");
    EXPECT_EQ(report.segments[2].outcome, "unsent");
}

TEST_F(VoiceSessionTest, DeviceSignedOutStopsTheDictation) {
    sign_in();
    // Only one answer is queued, for the segment. The error finish returns is therefore the one
    // kept from that upload, not one from a request of its own.
    transport->queue("POST", proxy(), ScriptedAnswer::json(401, R"({"code":"KEYBOARD_DEVICE_SIGNED_OUT"})"));
    auto session = open();
    session->submit_segment(seg("A0", 1000));
    ASSERT_TRUE(eventually([&] { return listener->stops.load() == 1; }));
    auto result = session->finish(whole(), std::nullopt, nullptr);
    EXPECT_EQ(result.error(), errors::device_signed_out());
    EXPECT_EQ(session->report().request, "stopped");
}

TEST_F(VoiceSessionTest, RejectedFinalRequestFallsBackUnderAFreshId) {
    sign_in();
    answer_by_key([](const std::string& key) {
        if (key == "abc-session:0") return ScriptedAnswer::json(200, R"({"sealed":"S0"})");
        if (key == "abc-session") return ScriptedAnswer::json(400, R"({"code":"FINAL_BAD","retryable":false})");
        // The fallback's id is made up during finish and cannot be named here, so this last branch
        // answers any other key.
        return ScriptedAnswer::json(200, R"({"text":"整段"})");
    });
    auto session = open();
    session->submit_segment(seg("A0", 1000));
    ASSERT_TRUE(eventually([&] { return session->report().segments.at(0).outcome == "sealed"; }));
    auto result = session->finish(whole(), std::nullopt, nullptr);
    ASSERT_TRUE(result.ok()) << debug_text(result.error());
    EXPECT_EQ(result->text, "整段");
    EXPECT_TRUE(base::is_uuid(result->request_id));
    // The loop checks lower case on its own, as the id also serves as key and boundary, where the
    // session id is lower-cased too.
    for (char c : result->request_id) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    // Looking the request up by the returned id proves that the id given to the caller is the key
    // that was really sent.
    const auto fallback = sent_with_key(result->request_id).at(0);
    EXPECT_EQ(header_value(fallback, "Content-Type"), "multipart/form-data; boundary=tavik-" + result->request_id);
    EXPECT_EQ(session->report().request, "whole_after_reject");
}

TEST_F(VoiceSessionTest, SegmentAnswersThatCountAsFailed) {
    sign_in();
    answer_by_key([](const std::string& key) {
        // A seq in the answer must be the segment's own number, written as an integer: 1 for
        // segment 0 fails, and so do 1.0 for segment 1 and the string "2" for segment 2. Leaving
        // seq out is accepted, as other tests here show.
        if (key == "abc-session:0") return ScriptedAnswer::json(200, R"({"seq":1,"sealed":"x"})");
        if (key == "abc-session:1") return ScriptedAnswer::json(200, R"({"seq":1.0,"sealed":"x"})");
        if (key == "abc-session:2") return ScriptedAnswer::json(200, R"({"seq":"2","sealed":"x"})");
        // The number is right here, but an empty token cannot stand in for the audio, so the
        // segment counts as failed.
        if (key == "abc-session:3") return ScriptedAnswer::json(200, R"({"seq":3,"sealed":""})");
        if (key == "abc-session:4") return ScriptedAnswer::json(429, R"({"code":"KEYBOARD_RATE_LIMITED","retry_after":3})");
        if (key == "abc-session:5") return ScriptedAnswer::reply(404);
        if (key == "abc-session:6") return ScriptedAnswer::json(200, R"({"seq":6,"sealed":"ok"})");
        return ScriptedAnswer::failed("unexpected " + key);
    });
    auto session = open();
    for (int i = 0; i < 7; ++i) session->submit_segment(seg("A", 1000));
    ASSERT_TRUE(eventually([&] {
        for (const auto& s : session->report().segments)
            if (s.outcome == "pending" || s.outcome == "unsent") return false;
        return true;
    }));
    const auto report = session->report();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report.segments[i].outcome, "failed") << i;
        // A failed segment also carries an elapsed time, so having one means answered, not sealed.
        EXPECT_EQ(report.segments[i].elapsed_ms, 0u) << i;
    }
    EXPECT_EQ(report.segments[6].outcome, "sealed");
    EXPECT_EQ(sent_with_key("abc-session:4").size(), 1u);  // a 429 is not retried
    // None of these failures concerns the account or the whole session, so recording goes on.
    EXPECT_EQ(listener->stops, 0);
    session->cancel();
}

TEST_F(VoiceSessionTest, OnlySixtyFourSegmentsAreUploaded) {
    sign_in();
    answer_by_key([](const std::string& key) {
        if (key == "abc-session") return ScriptedAnswer::json(200, R"({"text":"t"})");
        return ScriptedAnswer::json(200, R"({"sealed":"s"})");
    });
    auto session = open();
    for (std::uint32_t i = 0; i < 65; ++i) EXPECT_EQ(session->submit_segment(seg("A", 10)), i);
    // Waiting for the threads first settles segments 0 to 63, so that finish attaches no audio for
    // them.
    ASSERT_TRUE(uploads_done(session));
    EXPECT_EQ(session->report().segments.at(63).outcome, "sealed");
    // Numbers run from 0, so 64 is the 65th segment: past the upload limit, yet kept so that its
    // audio can go out with the final request.
    EXPECT_EQ(session->report().segments.at(64).outcome, "unsent");
    ASSERT_TRUE(session->finish(whole(), std::nullopt, nullptr).ok());
    const std::string body = body_text(sent_with_key("abc-session").at(0));
    EXPECT_NE(body.find("name=\"seq_count\"\r\n\r\n65\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"file_64\"; filename=\"abc-session-64.m4a\""), std::string::npos);
    EXPECT_EQ(body.find("name=\"file_63\""), std::string::npos);
    // 64 segment uploads and one final request make 65.
    EXPECT_EQ(transport->requests().size(), 65u);
}

// Each upload thread carries its name from its start, however soon its transport answers (the
// caller naming a detached thread that had already ended was a use of a freed thread).
TEST_F(VoiceSessionTest, UploadThreadsAreNamedFromTheirStart) {
    sign_in();
    std::mutex names_mutex;
    std::map<std::string, std::string> names;  // idempotency key -> thread name while sending
    answer_by_key([&](const std::string& key) {
        // The names expected below have 12 characters, so they fit these 16 bytes with their
        // terminator.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // Up to three upload threads write the map at the same time.
        std::lock_guard lock(names_mutex);
        names[key] = name;
        return ScriptedAnswer::json(200, R"({"sealed":"s"})");
    });
    auto session = open();
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(session->submit_segment(seg("A", 10)), i);
    ASSERT_TRUE(uploads_done(session));
    // Taken only after the uploads are done: holding it earlier would block the handlers, and the
    // wait above would time out.
    std::lock_guard lock(names_mutex);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"abc-session:0", "tavik-vseg-0"},
                                                         {"abc-session:1", "tavik-vseg-1"},
                                                         {"abc-session:2", "tavik-vseg-2"}}));
    session->cancel();
}

TEST_F(VoiceSessionTest, CancelDropsSlotsAndLateAnswers) {
    sign_in();
    auto hold = std::make_shared<Latch>();
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, R"({"sealed":"s"})").held(hold));
    // Queued for the whole clip. The segment submitted after cancel must not send anything, or it
    // would use up this answer.
    transport->queue("POST", proxy(), ScriptedAnswer::json(200, R"({"text":"t"})"));
    auto session = open();
    std::weak_ptr<VoiceSession> weak = session;
    session->submit_segment(seg("A0", 1000));
    ASSERT_TRUE(hold->wait_arrived());
    session->cancel();
    EXPECT_FALSE(session->submit_segment(seg("A1", 1000)).has_value());
    // The answer is let go only after cancel, so it reaches a session whose slots are already gone
    // and must not bring one back.
    hold->release();
    ASSERT_TRUE(uploads_done(session));
    EXPECT_TRUE(session->report().segments.empty());
    // A cancelled session can still be finished: with no slots left it sends the whole clip, as if
    // nothing had been segmented.
    auto result = session->finish(whole(), std::nullopt, nullptr);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(session->report().request, "whole");
    session.reset();
    EXPECT_TRUE(weak.expired());  // no upload thread still holds it
}

TEST_F(VoiceSessionTest, SessionIdThatWouldBreakTheFormIsRefused) {
    sign_in();
    // The id goes into the boundary, the file names and a header, where its line break would start
    // a new line.
    auto session = open("bad id\r\n");
    // The segment still gets its number; the refusal shows only in the result of finish, and the
    // listener is not told.
    EXPECT_EQ(session->submit_segment(seg("A0", 1000)), 0u);
    auto result = session->finish(whole(), std::nullopt, nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(errors::is<ServiceError::Rejected>(result.error()));
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(listener->stops, 0);
}

}  // namespace
}  // namespace tavik::core
