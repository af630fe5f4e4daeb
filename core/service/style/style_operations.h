// The writing-style operations of the service: the sample buffer (note, revise, withdraw), the
// learning cycle, the view of the learned style, clearing, the switch and the acknowledgement.
// Each takes the service's request context; the learning cycle also takes the service object's
// learning lock, which the service object owns (one per object, created with it).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/json_read.h"
#include "core/service/service_core.h"
#include "core/service/style/style_files.h"

namespace tavik::core {

// Lets one learning cycle of a service object run at a time; a second cycle gives up at once.
class StyleLearningLock {
public:
    std::unique_lock<std::mutex> try_take() { return std::unique_lock<std::mutex>(mutex_, std::try_to_lock); }

private:
    std::mutex mutex_;
};

style::StyleFiles style_files(const ServiceCore& core);

// The word stored for a sample kind ("voice", "rewrite", "compose", "reply").
const char* style_sample_kind_word(StyleSampleKind kind);

// True when samples of this user may be collected and learned from now: AI processing allowed,
// the stored state is the user's and enabled, and a consent carried over from the web has been
// acknowledged on this device.
bool style_collecting(const ServiceCore& core, const std::string& user_id);

// The user's valid samples, oldest first; stale, foreign and invalid files are deleted on the way.
std::vector<style::StoredSample> style_samples(const ServiceCore& core, const std::string& user_id,
                                               std::int64_t now_ms);

// Stores an accepted text as a sample; true when stored. Never fails.
bool style_note_sample(const ServiceCore& core, const std::string& id, StyleSampleKind kind,
                       const std::string& text);
// Replaces a stored sample's text (blank text withdraws it). Failures are ignored.
void style_revise_sample(const ServiceCore& core, const std::string& id, const std::string& text);
// Deletes the sample of this id. Failures are ignored.
void style_withdraw_sample(const ServiceCore& core, const std::string& id);

// One learning cycle: sends the oldest settled samples when learning is due; true only when the
// service learned the batch.
[[nodiscard]] base::Result<bool, ServiceError> style_learn_if_due(const ServiceCore& core, StyleLearningLock& lock,
                                                                  const std::string& request_id,
                                                                  const std::string& ui_lang);

// The learned style merged with the device's state; nullopt when the service lacks the procedure.
[[nodiscard]] base::Result<std::optional<WritingStyle>, ServiceError> writing_style(const ServiceCore& core);
// Deletes the samples, then asks the service to forget the learned style; false when the service
// lacks the procedure.
[[nodiscard]] base::Result<bool, ServiceError> clear_writing_style(const ServiceCore& core);
// Switches learning on or off for the signed-in user (the consent answer is recorded first;
// switching off takes effect on the device before the service is told).
[[nodiscard]] base::Result<void, ServiceError> set_writing_style(const ServiceCore& core, bool enabled);
// Records that the signed-in user has seen the explanation of a consent carried over from the web.
void acknowledge_writing_style(const ServiceCore& core);

// The keyboard's availability when it should be shown as the reason the style is not in effect.
std::optional<StyleAvailability> style_keyboard_inactive(const WritingStyle& style);

// Sign-out clean-up: style.json and the sample directory (the acknowledgements stay).
void remove_style_state(const ServiceCore& core);

namespace style {

// How the learning cycle reads the service's answer.
struct Learned {
    std::string status;
    std::optional<std::string> reason;
    std::optional<std::uint32_t> learned_samples;
};
[[nodiscard]] base::Result<Learned, ServiceError> parse_learned_reply(const Json& reply);

// The thresholds handed down by the service, each defaulted (missing, not a non-negative integer,
// or 0) and bounded.
Thresholds sanitize_thresholds(const Json* value);

struct WireSurface {
    bool active = false;
    std::optional<std::string> reason;
};
StyleAvailability style_availability(const WireSurface& surface);

}  // namespace style
}  // namespace tavik::core
