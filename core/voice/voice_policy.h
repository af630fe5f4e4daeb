// The shared rules of voice input: limits, idle times, the session's shown state and the tidy
// levels. Pure functions; every front end uses these so they agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/interface/records.h"

namespace tavik::core {

inline constexpr std::uint32_t kBackgroundIdleCapMinutes = 120;

std::uint32_t voice_clip_max_seconds();
std::uint32_t voice_segment_frame_ms();
std::uint32_t voice_segment_lookback_frames();
std::vector<std::uint32_t> voice_idle_choices();

std::uint32_t voice_idle_minutes(std::optional<std::int64_t> stored);
std::uint32_t voice_effective_idle_minutes(std::uint32_t idle_minutes, bool background);
double voice_idle_ends_at(double last_active_at, std::uint32_t idle_minutes);
VoiceSessionView voice_session_view(bool running, bool stopped_by_user, double heartbeat, double now);

bool voice_tidy_allowed(VoiceIntent intent);
TidyLevel voice_tidy_level(VoiceIntent intent, bool tidy_on, std::optional<std::int64_t> stored_level);
TidyLevel voice_retidy_level(std::optional<std::int64_t> stored_level);
bool voice_tidy_consent_needed(std::optional<TidyStatus> status);
double voice_transcribe_wait_seconds(std::uint32_t clip_seconds);

// The keyboard's per-tick view of the clip being recorded (times in seconds): the last 30 s count
// down in whole seconds, never showing 0 before the limit is reached.
VoiceClipClock voice_clip_clock(double recording_since, double now);

// The main application's verdict for one tick of a voice session (times in seconds;
// `recording_since` 0 when nothing is recorded). A recording ends 3 s after the clip limit, so the
// recorder's own limit fires first.
VoiceTick voice_session_tick(double now, double last_tick, double last_active_at, std::uint32_t idle_minutes,
                             double recording_since, bool background);

// The scene of a wire word: exactly "search" or "chat", anything else (absent included) Default.
FieldScene field_scene_from_wire(const std::optional<std::string>& wire);

}  // namespace tavik::core
