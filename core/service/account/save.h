// History saving through the save outbox: save one item (queued, then sent at once), resend what
// earlier saves left behind, and hand the application the oldest kept failure once.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/account/outbox.h"
#include "core/service/json_read.h"
#include "core/service/service_core.h"

namespace tavik::core {

// Sets `name` to the text when present (replacing an earlier member); adds nothing when absent.
void json_put_opt_string(Json& object, const std::string& name, const std::optional<std::string>& text);

// The compact request body of a save, members in ascending order of their names.
std::string save_body(const SaveRequest& request);

// Sends an entry's stored body to keyboard_assist behind the KeyboardAssist consent gate.
[[nodiscard]] base::Result<SaveResult, ServiceError> send_save(const ServiceCore& core, const OutboxEntry& entry);

[[nodiscard]] base::Result<SaveResult, ServiceError> save(const ServiceCore& core, const SaveRequest& request);
void flush_outbox(const ServiceCore& core);
std::optional<CloudProblem> take_save_failure(const ServiceCore& core);

// The problem of a kept failure name: "consent", "age", "too_long", "folder_forbidden", "route";
// everything else ("gave_up", "rejected:...") is Rejected.
CloudProblem save_failure_problem(const std::string& failure);

}  // namespace tavik::core
