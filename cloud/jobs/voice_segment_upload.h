// Carries one dictation's segments from the segment writer to the core's voice session, which
// uploads each on a thread of its own while the user keeps speaking. The session is opened with
// the first segment; at the end the caller gets it back only when every segment the writer
// produced reached it, and otherwise sends the whole clip. All state lives on one serial queue.
#pragma once

#include "core/interface/client/callback_interfaces.h"
#include "core/interface/client/records.h"
#include "os/dispatch/serial_queue.h"
#include "platform/trace/trace_log.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cloud {

// Session needs submitSegment(const bind::VoiceSegmentAudio&) and cancel(); the application uses
// bind::VoiceSessionProtocol (VoiceSegmentUpload), the tests a fake.
template <class Session>
class BasicVoiceSegmentUpload {
public:
    using SessionPtr = std::shared_ptr<Session>;
    // Opens a voice session on the current service; none when there is no service.
    using Opener = std::function<SessionPtr(const std::string& id, const std::string& mimeType,
                                            const std::string& fileExtension, const std::vector<std::string>& terms,
                                            std::shared_ptr<bind::VoiceSegmentListener> listener)>;

    static constexpr const char* queueLabel = "app.tavik.voice.segments";

    // The core's listener: reports that the session stopped taking segments, on a core thread.
    class Listener final : public bind::VoiceSegmentListener {
    public:
        explicit Listener(std::function<void()> stopped) : stopped_(std::move(stopped)) {}
        void onStopped() override {
            if (stopped_) stopped_();
        }

    private:
        std::function<void()> stopped_;
    };

    BasicVoiceSegmentUpload(std::string id, std::string mimeType, std::string fileExtension,
                            std::function<std::vector<std::string>()> terms, std::function<void()> onStopped,
                            Opener opener)
        : id_(lowercased(std::move(id))),
          mimeType_(std::move(mimeType)),
          fileExtension_(std::move(fileExtension)),
          terms_(std::move(terms)),
          onStopped_(std::move(onStopped)),
          opener_(std::move(opener)),
          queue_(std::make_unique<os::dispatch::SerialQueue>(queueLabel)) {}

    // Runs what was submitted before the upload goes.
    ~BasicVoiceSegmentUpload() { queue_.reset(); }
    BasicVoiceSegmentUpload(const BasicVoiceSegmentUpload&) = delete;
    BasicVoiceSegmentUpload& operator=(const BasicVoiceSegmentUpload&) = delete;

    const std::string& id() const { return id_; }

    // Returns at once; the segment is handed over on the queue.
    void submit(std::vector<std::uint8_t> audio, std::uint64_t durationMs) {
        queue_->post([this, audio = std::move(audio), durationMs]() mutable { deliver(std::move(audio), durationMs); });
    }

    // Closes the upload once everything submitted before has been handed over. The session when
    // `expecting` segments were produced and every one of them reached it; none otherwise, and
    // then the session is cancelled and the caller sends the whole clip.
    SessionPtr session(int expecting) {
        std::promise<SessionPtr> answer;
        auto future = answer.get_future();
        queue_->post([this, expecting, &answer] { answer.set_value(close(expecting)); });
        return future.get();
    }

    // Closes the upload and cancels its session; returns at once.
    void cancel() {
        queue_->post([this] {
            closed_ = true;
            if (voice_) voice_->cancel();
            voice_.reset();
        });
    }

private:
    static std::string lowercased(std::string s) {
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    void deliver(std::vector<std::uint8_t> audio, std::uint64_t durationMs) {
        if (closed_) return;
        ++received_;
        if (!voice_) {
            if (lost_) return;
            voice_ = opener_ ? opener_(id_, mimeType_, fileExtension_, terms_ ? terms_() : std::vector<std::string>{},
                                       std::make_shared<Listener>(onStopped_))
                             : nullptr;
            // A segment that found no service is lost for good: a session opened by a later one
            // would stitch a transcript without it, so the whole clip is sent instead.
            if (!voice_) {
                lost_ = true;
                return;
            }
        }
        voice_->submitSegment(bind::VoiceSegmentAudio{std::move(audio), durationMs});
    }

    SessionPtr close(int expecting) {
        closed_ = true;
        if (expecting == received_ && !lost_) return voice_;
        if (expecting != received_)
            platform::TraceLog::note("分段对不上（编码交出 " + std::to_string(expecting) + " 段，登记 " +
                                     std::to_string(received_) + " 段），这次发整段");
        if (voice_) voice_->cancel();
        voice_.reset();
        return nullptr;
    }

    const std::string id_;
    const std::string mimeType_;
    const std::string fileExtension_;
    const std::function<std::vector<std::string>()> terms_;
    const std::function<void()> onStopped_;
    const Opener opener_;
    // Queue only:
    SessionPtr voice_;
    bool closed_ = false;
    bool lost_ = false;
    int received_ = 0;
    std::unique_ptr<os::dispatch::SerialQueue> queue_;  // last: drained before the fields go
};

}  // namespace tavik::cloud
