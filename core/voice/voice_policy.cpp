#include "core/voice/voice_policy.h"

#include <cmath>

#include "core/service/transcribe/transcribe.h"

namespace tavik::core {

std::uint32_t voice_clip_max_seconds() { return 300; }
std::uint32_t voice_segment_frame_ms() { return 20; }
std::uint32_t voice_segment_lookback_frames() { return 100; }
std::vector<std::uint32_t> voice_idle_choices() { return {5, 15, 60, 0}; }

std::uint32_t voice_idle_minutes(std::optional<std::int64_t> stored) {
    if (stored && (*stored == 0 || *stored == 5 || *stored == 15 || *stored == 60))
        return static_cast<std::uint32_t>(*stored);
    return 15;
}

std::uint32_t voice_effective_idle_minutes(std::uint32_t idle_minutes, bool background) {
    if (idle_minutes != 0) return idle_minutes;
    return background ? kBackgroundIdleCapMinutes : 0;
}

double voice_idle_ends_at(double last_active_at, std::uint32_t idle_minutes) {
    if (idle_minutes == 0) return 0.0;
    return last_active_at + static_cast<double>(idle_minutes) * 60.0;
}

VoiceSessionView voice_session_view(bool running, bool stopped_by_user, double heartbeat, double now) {
    if (running) {
        // A NaN difference fails the comparison and reads as ended.
        return now - heartbeat < 5.0 ? VoiceSessionView::Alive : VoiceSessionView::EndedOnItsOwn;
    }
    if (stopped_by_user || !(heartbeat > 0.0)) return VoiceSessionView::Off;
    return VoiceSessionView::EndedOnItsOwn;
}

bool voice_tidy_allowed(VoiceIntent intent) { return intent == VoiceIntent::Dictate; }

TidyLevel voice_tidy_level(VoiceIntent intent, bool tidy_on, std::optional<std::int64_t> stored_level) {
    if (intent != VoiceIntent::Dictate || !tidy_on) return TidyLevel::Off;
    return stored_level == 2 ? TidyLevel::Written : TidyLevel::Light;
}

TidyLevel voice_retidy_level(std::optional<std::int64_t> stored_level) {
    return stored_level == 2 ? TidyLevel::Written : TidyLevel::Light;
}

bool voice_tidy_consent_needed(std::optional<TidyStatus> status) {
    return status == TidyStatus::ConsentRequired;
}

double voice_transcribe_wait_seconds(std::uint32_t clip_seconds) {
    if (clip_seconds <= 60) return 45.0;
    return static_cast<double>(transcribe_timeout_ms(std::uint64_t{clip_seconds} * 1000)) / 1000.0;
}

}  // namespace tavik::core
