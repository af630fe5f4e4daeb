// The assist warm-up: one cheap "ping" to keyboard_assist that wakes the function, its connection
// and the access token shortly before the user needs an assist action.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/service_core.h"
#include "core/service/transcribe/transcribe.h"

namespace tavik::core {

inline constexpr std::int64_t kAssistWarmWindowMs = 60000;
inline constexpr std::uint64_t kAssistWarmTimeoutMs = 10000;

// Only when signed in and at most once per 60 s per mark (noted before sending, kept when the send
// fails); one attempt. A missing function or "KEYBOARD_BAD_REQUEST" counts as success.
[[nodiscard]] base::Result<void, ServiceError> warm_up(const ServiceCore& core, WarmMark& mark);

}  // namespace tavik::core
