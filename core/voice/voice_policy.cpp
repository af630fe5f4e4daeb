/*
 * Turns plain values such as stored settings, clock readings and flags into the limits, states and
 * levels of voice input. The functions keep no state, so callers pass in the time and the last
 * marks themselves. Times are in seconds and idle settings in minutes, where 0 means no idle
 * limit. Missing or unknown stored values fall back to a default instead of failing.
 */
#include "core/voice/voice_policy.h"

#include <algorithm>
#include <cmath>

#include "core/service/transcribe/transcribe.h"

namespace tavik::core {

std::uint32_t voice_clip_max_seconds() { return 300; }
std::uint32_t voice_segment_frame_ms() { return 20; }
// At 20 ms a frame this is 2 s. The segmenter has its own constant of 100 frames for how far back
// a cut may lie, so the two must change together.
std::uint32_t voice_segment_lookback_frames() { return 100; }
std::vector<std::uint32_t> voice_idle_choices() { return {5, 15, 60, 0}; }

// Accepts the same four values that voice_idle_choices offers; a choice added there but not here
// would read back as 15.
std::uint32_t voice_idle_minutes(std::optional<std::int64_t> stored) {
    if (stored && (*stored == 0 || *stored == 5 || *stored == 15 || *stored == 60))
        return static_cast<std::uint32_t>(*stored);
    return 15;
}

std::uint32_t voice_effective_idle_minutes(std::uint32_t idle_minutes, bool background) {
    if (idle_minutes != 0) return idle_minutes;
    return background ? kBackgroundIdleCapMinutes : 0;
}

// 0.0 stands for no end. The background cap is not applied here, so a caller that wants it passes
// the result of voice_effective_idle_minutes.
double voice_idle_ends_at(double last_active_at, std::uint32_t idle_minutes) {
    if (idle_minutes == 0) return 0.0;
    return last_active_at + static_cast<double>(idle_minutes) * 60.0;
}

VoiceSessionView voice_session_view(bool running, bool stopped_by_user, double heartbeat, double now) {
    if (running) {
        // A NaN difference fails the comparison and reads as ended.
        return now - heartbeat < 5.0 ? VoiceSessionView::Alive : VoiceSessionView::EndedOnItsOwn;
    }
    // The negated test also sends a NaN heartbeat to Off, along with zero and negative ones.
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
    // Widened before multiplying, as a large count of seconds times 1000 would overflow 32 bits.
    return static_cast<double>(transcribe_timeout_ms(std::uint64_t{clip_seconds} * 1000)) / 1000.0;
}

VoiceClipClock voice_clip_clock(double recording_since, double now) {
    const double left = static_cast<double>(voice_clip_max_seconds()) - (now - recording_since);
    if (left <= 0.0) return VoiceClipClock{VoiceClipClock::Reached{}};
    if (left <= 30.0) {
        // Here 0 < left <= 30, so the rounded-up value always fits.
        const double up = std::max(1.0, std::ceil(left));
        return VoiceClipClock{VoiceClipClock::Countdown{static_cast<std::uint32_t>(up)}};
    }
    return VoiceClipClock{VoiceClipClock::Running{}};  // also when `left` is not a number
}

VoiceTick voice_session_tick(double now, double last_tick, double last_active_at, std::uint32_t idle_minutes,
                             double recording_since, bool background) {
    VoiceTick tick;
    const double gap = now - last_tick;
    tick.resumed_after = last_tick > 0.0 && gap >= 2.0 ? gap : 0.0;
    // A recording is handled first and returns, so the idle limit cannot end a session in the
    // middle of a clip.
    if (recording_since > 0.0) {
        tick.idle_expired = false;
        tick.clip_expired = now - recording_since >= static_cast<double>(voice_clip_max_seconds()) + 3.0;
        return tick;
    }
    tick.clip_expired = false;
    std::optional<double> deadline;
    if (idle_minutes > 0) {
        // The same sum as in voice_idle_ends_at, so the end shown and the end enforced agree only
        // while both stay alike.
        deadline = last_active_at + static_cast<double>(idle_minutes) * 60.0;
    } else if (background) {
        deadline = last_active_at + static_cast<double>(kBackgroundIdleCapMinutes) * 60.0;
    }
    tick.idle_expired = deadline && *deadline > 0.0 && now >= *deadline;
    return tick;
}

FieldScene field_scene_from_wire(const std::optional<std::string>& wire) {
    if (wire == "search") return FieldScene::Search;
    if (wire == "chat") return FieldScene::Chat;
    return FieldScene::Default;
}

}  // namespace tavik::core
