// A dictation end to end against the loopback fake cloud: the real core service built by Cloud,
// the libcurl transport, the keychain session store, M4A encoding and the segment upload. The
// clip is a synthesised voice-like signal with two clear pauses. Waits are for events under
// deadlines, never for fixed times.
#include "cloud/audio/m4a_clip_file.h"
#include "cloud/audio/voice_segment_writer.h"
#include "cloud/jobs/cloud_ports.h"
#include "cloud/jobs/core_voice_segmenter.h"
#include "cloud/service/cloud.h"
#include "core/interface/client/callback_tables.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "os/keychain/keychain.h"
#include "platform/account/account_keychain.h"
#include "platform/settings/tavik_settings.h"
#include "testing/audio/signals.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tavik::cloud {
namespace {

using namespace std::chrono_literals;
using tavik::testing::FakeCloud;

// Sends a synthesised clip through the real client and checks both the result and the requests
// FakeCloud received. The fixture puts the fake's address, an in-memory session and the AI
// permission in place, then resets Cloud. One test sends the whole clip and holds the reply
// half-way; the other cuts the clip with VoiceSegmentWriter, uploads the segments as they come and
// finishes the voice session with the tail. Results of Cloud::run are delivered only when the test
// pumps the manual main executor, while transcripts reach the listener without it.
constexpr double kRate = 16000;
// An upper bound only: a wait ends as soon as its condition holds.
constexpr auto kDeadline = 30s;

// Collects transcripts that arrive on another thread while the test thread waits, hence the mutex
// around the list.
class RecordingListener final : public bind::TranscriptListener {
public:
    void onTranscript(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        changed_.notify_all();
    }
    // The predicate is checked before sleeping, so texts that came earlier count too. False means
    // the deadline passed first.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return texts_.size() >= count; });
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

class DictationLoopbackTest : public tavik::testing::TempContainerTest {
protected:
    DictationLoopbackTest() : scoped(main) {
        temp_.set_env("TAVIK_API_BASE_GLOBAL", fake.baseUrl());
        temp_.set_env("TAVIK_ANON_KEY", "anon-key");
        platform::TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
        platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        // The expiry lies one hour (3,600,000 ms) ahead, far beyond the 30 s deadlines. The token
        // access-1 is the one the first test expects in the authorization header.
        platform::AccountKeychain::Stored session{"refresh-1", "access-1", now + 3'600'000, "user-1", "session-1",
                                                  "u@example.test", std::nullopt};
        EXPECT_TRUE(platform::AccountKeychain::save(session));
        // Granted to the same user id as the session above.
        platform::TavikSettings::setAiProcessing(true, "user-1");
        // Last, so that nothing Cloud held from before these settings is carried into the test.
        Cloud::shared().resetForTesting();
    }
    ~DictationLoopbackTest() override {
        // Cloud is reset while the in-memory keychain and settings are still installed. The fake
        // server, being a member, outlives this whole body.
        Cloud::shared().resetForTesting();
        platform::AccountKeychain::setKeychainForTesting(nullptr);
        platform::TavikSettings::setStoreForTesting(std::nullopt);
    }

    // Encodes all samples as one clip. EXPECT is used because gtest's ASSERT macros need a
    // function returning void.
    VoiceSegment wholeClip(const std::vector<float>& samples) {
        auto clip = M4AClipFile::create(temp_.root() / "clips", kRate);
        EXPECT_TRUE(clip);
        EXPECT_TRUE((*clip)->write(samples));
        auto whole = (*clip)->finish();
        EXPECT_TRUE(whole);
        return whole.value_or(VoiceSegment{});
    }
    static bind::TranscribeRequest request(const VoiceSegment& whole) {
        return bind::TranscribeRequest{"req-1", whole.audio, "clip.m4a",     "audio/mp4", bind::TidyLevel::light,
                                       whole.durationMs, std::nullopt, {"术语"}, bind::FieldScene::default_};
    }
    // Keeps arrival order and drops other calls the client may make, so counts and indexes refer
    // to transcriptions alone.
    static std::vector<FakeCloud::Request> transcriptions(const std::vector<FakeCloud::Request>& all) {
        std::vector<FakeCloud::Request> out;
        for (const auto& r : all)
            if (r.path == "/functions/v1/ai_transcribe_proxy" && r.method == "POST") out.push_back(r);
        return out;
    }

    // The order matters: scoped is constructed from main, and destruction runs in reverse, so
    // scoped goes before main.
    FakeCloud fake;
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
};

TEST_F(DictationLoopbackTest, WholeClipStreamsTheRawTranscriptBeforeTheReplyEnds) {
    const auto whole = wholeClip(tavik::testing::voiceLikeClip(kRate));
    ASSERT_GT(whole.audio.size(), 1000u);
    auto gate = std::make_shared<FakeCloud::Gate>();
    FakeCloud::Reply reply;
    reply.contentType = "text/event-stream";
    reply.chunks = FakeCloud::transcriptionEvents("你好世界", "你好，世界。");
    reply.gate = gate;  // the tidied event waits until the test has seen the raw transcript
    fake.script("/functions/v1/ai_transcribe_proxy", reply);

    auto listener = std::make_shared<RecordingListener>();
    // Written by the completion, which runs on this thread when main is pumped, so it needs no
    // lock.
    std::optional<CloudOutcome<bind::TranscribeResult>> result;
    const auto req = request(whole);
    Cloud::shared().run<bind::TranscribeResult>(
        [req, listener](const bind::TavikServiceProtocol& s) -> CloudOutcome<bind::TranscribeResult> {
            return s.transcribe(req, listener);
        },
        [&](CloudOutcome<bind::TranscribeResult> r) { result = std::move(r); });

    // Main is not pumped during this wait, so the transcript has to reach the listener from
    // another thread.
    ASSERT_TRUE(listener->waitFor(1));
    EXPECT_EQ(listener->texts().front(), "你好世界");
    // Gives a completion that is already queued its chance to run; without this the next check
    // would hold even if the reply had ended.
    main.run_pending();
    EXPECT_FALSE(result) << "the reply had not ended yet";
    gate->open();
    ASSERT_TRUE(main.run_until([&] { return result.has_value(); }, kDeadline));
    ASSERT_TRUE(*result) << describe(result->error());
    EXPECT_EQ((*result)->text, "你好世界");
    EXPECT_EQ((*result)->tidiedText, "你好，世界。");

    auto sent = transcriptions(fake.requests());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("apikey"), "anon-key");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(sent[0].form.at("file"), std::string(whole.audio.begin(), whole.audio.end()));
}

TEST_F(DictationLoopbackTest, SegmentedDictationFinishesThroughTheVoiceSession) {
    const auto samples = tavik::testing::voiceLikeClip(kRate);
    // Atomic because the stop callback may run on a thread other than the test's.
    std::atomic<int> stops = 0;
    VoiceSegmentUpload upload("DICT-1", "audio/mp4", "m4a", [] { return std::vector<std::string>{"术语"}; },
                              [&] { ++stops; }, cloudVoiceOpener());
    auto writer = VoiceSegmentWriter::create(kRate, std::make_unique<CoreVoiceSegmenter>(),
                                             [&](VoiceSegment s) { upload.submit(std::move(s.audio), s.durationMs); });
    ASSERT_TRUE(writer);
    // Buffers of 2048 samples, 128 ms at 16 kHz, as a recorder would deliver them; the last one
    // holds whatever is left.
    for (std::size_t i = 0; i < samples.size(); i += 2048)
        (*writer)->append(std::span(samples).subspan(i, std::min<std::size_t>(2048, samples.size() - i)));
    // Blocks until the writer's queue is worked off, so the cut segments have been handed to the
    // upload before the session is asked for below.
    auto split = (*writer)->finish();
    auto* tail = std::get_if<VoiceSegmentWriter::Split::tail>(&split.value);
    ASSERT_TRUE(tail);
    // Two pauses give two cuts: two segments already handed out, and the audio after the second
    // cut as the tail.
    EXPECT_EQ(tail->segments, 2);  // one cut per pause
    ASSERT_TRUE(tail->segment);

    auto session = upload.session(tail->segments);
    ASSERT_TRUE(session);
    // Both segment requests must have arrived before the final one is sent; the indexes checked at
    // the end rely on that order.
    ASSERT_TRUE(fake.waitForRequests(2, kDeadline));

    const auto whole = wholeClip(samples);
    auto listener = std::make_shared<RecordingListener>();
    std::optional<CloudOutcome<bind::TranscribeResult>> result;
    const auto req = request(whole);
    const bind::VoiceSegmentAudio last{tail->segment->audio, tail->segment->durationMs};
    // The service argument is unused because the call goes through the session; Cloud::run
    // supplies the execution and the completion on main.
    Cloud::shared().run<bind::TranscribeResult>(
        [session, req, last, listener](const bind::TavikServiceProtocol&) -> CloudOutcome<bind::TranscribeResult> {
            return session->finish(req, last, listener);
        },
        [&](CloudOutcome<bind::TranscribeResult> r) { result = std::move(r); });
    ASSERT_TRUE(main.run_until([&] { return result.has_value(); }, kDeadline));
    ASSERT_TRUE(*result) << describe(result->error());
    EXPECT_EQ((*result)->text, "你好世界");
    EXPECT_EQ(listener->texts(), std::vector<std::string>{"你好世界"});
    EXPECT_EQ(stops, 0);

    auto sent = transcriptions(fake.requests());
    ASSERT_EQ(sent.size(), 3u);
    for (int seq = 0; seq < 2; ++seq) {
        EXPECT_EQ(sent[seq].form.at("kind"), "segment");
        // The id was given as DICT-1 and is sent in lower case.
        EXPECT_EQ(sent[seq].form.at("voice_session"), "dict-1");
    }
    EXPECT_EQ(sent[2].form.at("kind"), "final");
    // Two uploaded segments plus the tail.
    EXPECT_EQ(sent[2].form.at("seq_count"), "3");
}

}  // namespace
}  // namespace tavik::cloud
