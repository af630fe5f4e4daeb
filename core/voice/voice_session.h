// One segmented dictation: each segment cut at a pause is uploaded on a thread of its own while the
// user speaks, and finish sends one final request carrying the sealed results that came back plus
// the audio that has none, or falls back to transcribing the whole clip.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/response_sink.h"
#include "core/service/service_core.h"
#include "core/service/transcript_listener.h"
#include "core/voice/voice_segment_listener.h"

namespace tavik::core {

inline constexpr std::uint32_t kMaxUploadedSegments = 64;
inline constexpr std::size_t kSegmentThreadStack = 2 * 1024 * 1024;

class VoiceSession : public std::enable_shared_from_this<VoiceSession> {
public:
    // The session keeps `core` alive for as long as any of its upload threads runs.
    static std::shared_ptr<VoiceSession> create(std::shared_ptr<const ServiceCore> core, std::string session_id,
                                                std::string mime_type, std::string file_extension,
                                                std::vector<std::string> terms,
                                                std::shared_ptr<VoiceSegmentListener> listener);

    // Records the segment and starts its upload; the sequence number, or nullopt once the session
    // is finished or cancelled, or when no thread could be started.
    std::optional<std::uint32_t> submit_segment(VoiceSegmentAudio segment);

    // Seals the session and produces the transcript without waiting for uploads still running.
    [[nodiscard]] base::Result<TranscribeResult, ServiceError> finish(TranscribeRequest whole,
                                                                      std::optional<VoiceSegmentAudio> tail,
                                                                      std::shared_ptr<TranscriptListener> listener);

    VoiceSessionReport report() const;
    void cancel();

    const std::string& session_id() const { return session_id_; }

    struct Sealed {
        std::string value;
    };
    struct Failed {};
    using Outcome = std::variant<std::monostate, Sealed, Failed>;  // monostate: no answer yet

private:
    struct Slot {
        std::optional<std::int64_t> sent_at_ms;
        std::optional<std::uint64_t> elapsed_ms;
        base::Bytes audio;
        Outcome outcome;
        std::uint64_t duration_ms = 0;
    };

    VoiceSession(std::shared_ptr<const ServiceCore> core, std::string session_id, std::string mime_type,
                 std::string file_extension, std::vector<std::string> terms,
                 std::shared_ptr<VoiceSegmentListener> listener);

    bool start_upload(std::uint32_t seq);
    static void* upload_thread(void* arg);
    void upload_segment(std::uint32_t seq);
    base::Result<TranscribeResult, ServiceError> final_request(const TranscribeRequest& whole,
                                                               const std::vector<Slot>& slots,
                                                               const std::optional<VoiceSegmentAudio>& tail,
                                                               const std::shared_ptr<ResponseSink>& sink);
    std::string segment_file_name(std::uint64_t seq) const;

    const std::shared_ptr<const ServiceCore> core_;
    const std::string session_id_;
    const std::string mime_type_;
    const std::string file_extension_;
    const std::vector<std::string> terms_;
    const std::shared_ptr<VoiceSegmentListener> listener_;

    mutable std::mutex mutex_;
    std::optional<ServiceError> stop_error_;
    std::vector<Slot> segments_;
    std::string request_;
    bool closed_ = false;
    bool segments_unavailable_ = false;
};

// The service's constructor of a voice session (the session id is kept in lower case). Ids, the
// content type or the extension that could not be sent safely make every later step refuse.
std::shared_ptr<VoiceSession> voice_session(std::shared_ptr<const ServiceCore> core, std::string session_id,
                                            std::string mime_type, std::string file_extension,
                                            std::vector<std::string> terms,
                                            std::shared_ptr<VoiceSegmentListener> listener);

}  // namespace tavik::core
