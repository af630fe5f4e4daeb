// Whole-clip transcription: the upload form, the exchange with ai_transcribe_proxy, the reading of
// its reply, the tidy-level step-down, and the warm-up ping. The voice session builds its own forms
// from the same pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/executor.h"
#include "core/service/response_sink.h"
#include "core/service/service_core.h"
#include "core/service/transcribe/multipart_form.h"
#include "core/service/transcript_listener.h"

namespace tavik::core {

inline constexpr std::size_t kTermMaxChars = 32;
inline constexpr std::size_t kTermsMax = 200;
inline constexpr const char* kTranscribePath = "functions/v1/ai_transcribe_proxy";
inline constexpr const char* kTranscribeRegion = "ap-southeast-1";

// The personal terms as a compact JSON array (trimmed, usable and distinct ones, at most 200), or
// nullopt when none is usable.
std::optional<std::string> terms_json(const std::vector<std::string>& terms);

TidyStatus parse_tidy_status(std::string_view word);
const char* field_scene_wire(FieldScene scene);

// Per attempt: 65000 ms, longer for clips over a minute. Saturates rather than wrapping.
std::uint64_t transcribe_timeout_ms(std::optional<std::uint64_t> duration_ms);

// The text fields of the whole-clip form ("surface" … "client_pre_ms"), not the file part.
void transcribe_form(MultipartForm& form, const TranscribeRequest& request, TidyLevel tidy,
                     std::optional<std::uint64_t> duration_ms);

// One upload of a finished form to ai_transcribe_proxy behind the speech consent gate.
struct TranscribeSend {
    std::string idempotency_key;
    std::uint64_t timeout_ms = 65000;
    std::shared_ptr<ResponseSink> sink;  // streams when set
    bool no_retry_on_429 = false;
};
[[nodiscard]] base::Result<Reply, ServiceError> send_transcribe_form(const ServiceCore& core, MultipartForm&& form,
                                                                     const TranscribeSend& send);

// The reply object read into a result carrying `request_id`.
[[nodiscard]] base::Result<TranscribeResult, ServiceError> read_transcribe_reply(const std::string& request_id,
                                                                                 const Json& reply);

// One exchange of a prepared form (everything but the closing line) for `request`.
[[nodiscard]] base::Result<TranscribeResult, ServiceError> post_transcribe(const ServiceCore& core,
                                                                           const TranscribeRequest& request,
                                                                           MultipartForm&& form,
                                                                           const std::shared_ptr<ResponseSink>& sink);

// The whole-clip form for `request`, sent; a refused tidy level is lowered and the clip sent again
// with the same request id (at most three sends).
[[nodiscard]] base::Result<TranscribeResult, ServiceError> transcribe_with_form(
    const ServiceCore& core, const TranscribeRequest& request, const std::shared_ptr<ResponseSink>& sink);

// The whole clip, with the raw transcript handed to `listener` as soon as it streams in.
[[nodiscard]] base::Result<TranscribeResult, ServiceError> transcribe(const ServiceCore& core,
                                                                      const TranscribeRequest& request,
                                                                      std::shared_ptr<TranscriptListener> listener);

// When a warm-up was last sent (the store's clock); one per kind of warm-up per service object.
class WarmMark {
public:
    // Notes `now` and answers true unless the last mark is less than `window_ms` old.
    bool claim(std::int64_t now_ms, std::int64_t window_ms);

private:
    std::mutex mutex_;
    std::optional<std::int64_t> at_ms_;
};

// Wakes the transcription function and its connection: one GET, at most once per 30 s, only when
// signed in; any HTTP answer counts as success.
[[nodiscard]] base::Result<void, ServiceError> warm_transcribe(const ServiceCore& core, WarmMark& mark);

}  // namespace tavik::core
