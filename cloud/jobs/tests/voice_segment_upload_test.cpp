// The segment upload's hand-over and count check, over a fake voice session.
#include "cloud/jobs/voice_segment_upload.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tavik::cloud {
namespace {

// Its two methods may be called from different threads, hence the mutex; the tests read the
// members directly once session() has answered or the upload is gone.
struct FakeSession {
    std::mutex mutex;
    std::vector<bind::VoiceSegmentAudio> segments;
    int cancels = 0;
    void submitSegment(const bind::VoiceSegmentAudio& a) {
        std::lock_guard lock(mutex);
        segments.push_back(a);
    }
    void cancel() {
        std::lock_guard lock(mutex);
        ++cancels;
    }
};

using Upload = BasicVoiceSegmentUpload<FakeSession>;

class VoiceSegmentUploadTest : public tavik::testing::TempContainerTest {
protected:
    // Opens the fake session, except for the first `noServiceOpens` opens.
    Upload::Opener opener() {
        return [this](const std::string& id, const std::string& mime, const std::string& ext,
                      const std::vector<std::string>& terms, std::shared_ptr<bind::VoiceSegmentListener> listener) {
            // Counted before the comparison: with noServiceOpens at 1, the first open gets a null
            // session and the second gets the shared fake.
            ++opens;
            openedId = id;
            openedArgs = mime + "|" + ext + "|" + (terms.empty() ? "" : terms[0]);
            // Kept so that a test can act as the service and call the listener itself.
            this->listener = std::move(listener);
            if (opens <= noServiceOpens) return std::shared_ptr<FakeSession>();
            return session;
        };
    }
    // The mixed-case default lets a test see that the opener receives the id in lower case.
    std::unique_ptr<Upload> make(std::string id = "ABC-Def") {
        return std::make_unique<Upload>(
            std::move(id), "audio/mp4", "m4a", [this] { ++termCalls; return std::vector<std::string>{"术语"}; },
            [this] { ++stops; }, opener());
    }
    static std::vector<std::uint8_t> bytes(int n) { return std::vector<std::uint8_t>(n, 7); }

    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    int noServiceOpens = 0;  // the first this many opens find no service
    int opens = 0, termCalls = 0;
    std::atomic<int> stops{0};
    std::string openedId, openedArgs;
    std::shared_ptr<bind::VoiceSegmentListener> listener;
};

TEST_F(VoiceSegmentUploadTest, ThreeSegmentsThenTheSession) {
    auto u = make();
    for (int i = 1; i <= 3; ++i) u->submit(bytes(i), 100u * i);
    EXPECT_EQ(u->session(3), session);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(termCalls, 1);
    EXPECT_EQ(openedId, "abc-def");
    EXPECT_EQ(openedArgs, "audio/mp4|m4a|术语");
    ASSERT_EQ(session->segments.size(), 3u);
    EXPECT_EQ(session->segments[2], (bind::VoiceSegmentAudio{bytes(3), 300}));
    EXPECT_EQ(session->cancels, 0);
    // Plays the service's side: the stop has to travel through the listener to the callback given
    // to the upload.
    listener->onStopped();
    EXPECT_EQ(stops, 1);
}

TEST_F(VoiceSegmentUploadTest, CountMismatchCancelsAndAnswersNone) {
    auto u = make();
    u->submit(bytes(1), 100);
    u->submit(bytes(1), 100);
    // Two segments went out but the caller counts three, so the session does not hold the whole
    // clip; it is cancelled and the caller gets none.
    EXPECT_FALSE(u->session(3));
    EXPECT_EQ(session->cancels, 1);
}

TEST_F(VoiceSegmentUploadTest, NothingSubmittedOpensNothing) {
    auto u = make();
    // The counts agree at zero, yet there is no session to hand over.
    EXPECT_FALSE(u->session(0));
    EXPECT_EQ(opens, 0);
}

TEST_F(VoiceSegmentUploadTest, SubmissionsAfterTheQuestionAreDropped) {
    auto u = make();
    u->submit(bytes(1), 100);
    EXPECT_EQ(u->session(1), session);
    u->submit(bytes(1), 100);
    u->cancel();
    // Destroying the upload drains its queue, so a late segment that had been queued would show in
    // the size below.
    u.reset();  // runs what was queued
    EXPECT_EQ(session->segments.size(), 1u);
}

TEST_F(VoiceSegmentUploadTest, ASegmentThatFoundNoServiceMeansTheWholeClip) {
    noServiceOpens = 1;  // a later segment would find one, e.g. after a route change
    auto u = make();
    u->submit(bytes(1), 100);
    // The second open would succeed, but its session would lack the first segment, so nothing may
    // be sent to it.
    u->submit(bytes(1), 100);
    EXPECT_FALSE(u->session(2));
    EXPECT_TRUE(session->segments.empty());
}

TEST_F(VoiceSegmentUploadTest, CancelBeforeAnySegmentClosesTheUpload) {
    auto u = make();
    u->cancel();
    // The earlier cancel must still hold here, or this submit would open a session after the
    // upload was given up.
    u->submit(bytes(1), 100);
    EXPECT_FALSE(u->session(1));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(session->cancels, 0);
}

}  // namespace
}  // namespace tavik::cloud
