// The shared rules of voice input: limits, idle times, the session's shown state and the tidy
// levels. Pure functions; every front end uses these so they agree.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace tavik::core
