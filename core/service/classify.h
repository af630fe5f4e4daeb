// The one place where a refused reply of the service becomes a ServiceError, with the executor's
// retry decision, and the two readings of an error body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/service/errors.h"

namespace tavik::core {

// First reading: only a string "code" of a JSON object; anything else gives no code.
std::optional<std::string> error_code_of(std::string_view body);

// Full reading. Any defect (not an object, a member of the wrong type, a member twice, trailing
// text) makes every member absent.
struct ErrorBody {
    std::optional<std::string> code;
    std::optional<Json> error;
    std::optional<Json> reason;
    std::optional<bool> retryable;
    std::optional<double> retry_after;
    std::optional<double> max_seconds;
    std::optional<Json> next_learn_at;
};
ErrorBody read_error_body(std::string_view body);

struct Classified {
    ServiceError error;
    bool retry = false;
    std::uint64_t backoff_base_ms = 0;  // meaningful only with `retry`
};

Classified classify(std::uint16_t status, std::string_view body);

// Whole seconds from a JSON number: rounded up, capped at the largest u32; negative or non-finite
// values give `fallback`.
std::uint32_t seconds_from(double x, std::uint32_t fallback);

}  // namespace tavik::core
