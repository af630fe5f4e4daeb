// Recall spaces: the user's workspaces with the switches that let the keyboard search them. The
// service decides everything; the client reads the list and sets the user's own switch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/json_read.h"
#include "core/service/service_core.h"

namespace tavik::core {

// Every element must be a row (an object with all six members, or an array of exactly six).
[[nodiscard]] base::Result<std::vector<RecallSpace>, base::JsonError> parse_recall_spaces(const Json& reply);

[[nodiscard]] base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> recall_spaces(const ServiceCore& core);
[[nodiscard]] base::Result<std::optional<std::vector<RecallSpace>>, ServiceError> set_recall_space(
    const ServiceCore& core, const std::string& workspace_id, bool enabled);

}  // namespace tavik::core
