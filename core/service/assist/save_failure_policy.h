// How a failed history save is treated: the action offered to the user, whether the item stays
// queued in the save outbox, whether a batch of saves stops at it, and which failure of a batch
// leads the report. Pure functions over the CloudProblem of the save's error.
#pragma once

#include <optional>
#include <span>

#include "core/interface/records.h"

namespace tavik::core {

std::optional<SaveFailureAction> save_failure_action(CloudProblem problem);
bool save_failure_queued(CloudProblem problem);
bool save_failure_stops_batch(CloudProblem problem);

// None for an empty list; otherwise the first failure with the highest-priority action (SignIn,
// then Settings, then Retry), or index 0 without an action when none has one.
std::optional<SaveFailureLead> save_failure_lead(std::span<const CloudProblem> problems);

}  // namespace tavik::core
