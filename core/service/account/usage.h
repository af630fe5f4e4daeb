// Keyboard usage mirrored to the service: read a day range, report a batch, clear everything. One
// row per day and kind; rows come back as objects or positional arrays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/json_read.h"
#include "core/service/service_core.h"

namespace tavik::core {

inline constexpr std::size_t USAGE_BATCH_MAX = 4000;

// "yyyy-MM-dd" by character classes only (the calendar is not checked).
bool is_usage_day(std::string_view day);
// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_usage_request_id(std::string_view id);

const char* usage_kind_wire(UsageKind kind);
std::optional<UsageKind> usage_kind_from_wire(std::string_view word);

// One element of a read reply, or nullopt when it is to be dropped.
std::optional<UsageRow> parse_usage_row(const Json& element);
// The accepted rows of a reply in reply order; a reply that is not an array gives none.
std::vector<UsageRow> parse_usage_rows(const Json& reply);

[[nodiscard]] base::Result<std::optional<std::vector<UsageRow>>, ServiceError> keyboard_usage(
    const ServiceCore& core, const std::string& from, const std::string& to);
[[nodiscard]] base::Result<UsageReportOutcome, ServiceError> report_keyboard_usage(const ServiceCore& core,
                                                                                   const std::string& request_id,
                                                                                   const std::vector<UsageRow>& rows);
[[nodiscard]] base::Result<bool, ServiceError> clear_keyboard_usage(const ServiceCore& core);

}  // namespace tavik::core
