/*
 * Records what the code under test does to each fake and answers from a handler the test set or
 * from a plain default. Each object guards its records with its own mutex, and the reading methods
 * return copies, so a test can inspect them while other threads still call. The session and
 * segmenter handlers run outside the lock, while the response sink's predicate runs inside it.
 */
#include "testing/client/fake_objects.h"

namespace tavik::bind::fakes {

namespace {
constexpr std::size_t kMaxSegments = 64;
}

void FakeVoiceSession::cancel() const {
    std::lock_guard lock(mutex_);
    ++cancels_;
}

FakeVoiceSession::FinishAnswer FakeVoiceSession::finish(const TranscribeRequest& whole,
                                                        const std::optional<VoiceSegmentAudio>& tail,
                                                        std::shared_ptr<TranscriptListener> listener) const {
    {
        // The lock ends with this block, so onFinish can call back into the session, for example
        // segments(), without deadlocking. The count is already raised by then, so submitSegment
        // refuses from here on.
        std::lock_guard lock(mutex_);
        ++finishes_;
    }
    if (onFinish) return onFinish(whole, tail, std::move(listener));
    return TranscribeResult{};
}

VoiceSessionReport FakeVoiceSession::report() const {
    // A custom report also runs unlocked and may read the session's state.
    if (onReport) return onReport();
    std::lock_guard lock(mutex_);
    VoiceSessionReport report;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        VoiceSegmentReport segment;
        segment.seq = static_cast<std::uint32_t>(i);
        segment.outcome = "pending";
        report.segments.push_back(segment);
    }
    return report;
}

std::optional<std::uint32_t> FakeVoiceSession::submitSegment(const VoiceSegmentAudio& segment) const {
    std::lock_guard lock(mutex_);
    // Refused segments are not stored, so sequence numbers stay equal to positions in segments_:
    // the first gets 0 and the 64th gets 63.
    if (cancels_ > 0 || finishes_ > 0 || segments_.size() >= kMaxSegments) return std::nullopt;
    segments_.push_back(segment);
    return static_cast<std::uint32_t>(segments_.size() - 1);
}

std::vector<VoiceSegmentAudio> FakeVoiceSession::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

int FakeVoiceSession::cancels() const {
    std::lock_guard lock(mutex_);
    return cancels_;
}

int FakeVoiceSession::finishes() const {
    std::lock_guard lock(mutex_);
    return finishes_;
}

void FakeCallLog::note(const char* operation) const {
    std::lock_guard lock(callsMutex_);
    calls_.emplace_back(operation);
}

std::vector<std::string> FakeCallLog::calls() const {
    std::lock_guard lock(callsMutex_);
    return calls_;
}

std::shared_ptr<FakeVoiceSession> FakeTavikService::newSession() const {
    auto session = std::make_shared<FakeVoiceSession>();
    std::lock_guard lock(mutex_);
    // The list shares ownership, so a test can still inspect a session after the caller has
    // dropped it.
    sessions_.push_back(session);
    return session;
}

std::vector<std::shared_ptr<FakeVoiceSession>> FakeTavikService::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::optional<std::uint64_t> FakeVoiceSegmenter::push(const std::vector<float>& levelsDb) const {
    {
        // Levels are stored before the handler runs, so a handler that calls levels() sees the
        // current push included.
        std::lock_guard lock(mutex_);
        levels_.insert(levels_.end(), levelsDb.begin(), levelsDb.end());
    }
    return onPush ? onPush(levelsDb) : std::nullopt;
}

std::vector<float> FakeVoiceSegmenter::levels() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

bool FakeResponseSink::push(const Bytes& bytes) const {
    std::lock_guard lock(mutex_);
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    // doneWhen sees the whole body, not just the latest bytes. It runs with the mutex held, so it
    // must not call body() or status() on this sink.
    return doneWhen && doneWhen(body_);
}

void FakeResponseSink::start(std::uint16_t status) const {
    std::lock_guard lock(mutex_);
    // A repeated start replaces the earlier status and leaves the body as it is.
    status_ = status;
}

std::optional<std::uint16_t> FakeResponseSink::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

Bytes FakeResponseSink::body() const {
    std::lock_guard lock(mutex_);
    return body_;
}

}  // namespace tavik::bind::fakes
