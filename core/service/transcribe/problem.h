// What the user is told about a failed cloud operation: a ServiceError folded into the few problem
// kinds the interface tells apart, each with a stable stored name and the key of its sentence.
// Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/interface/records.h"

namespace tavik::core {

CloudProblem cloud_problem_of(const ServiceError& error);
ProblemNotice cloud_problem_notice(CloudProblem problem);
// The name under which a problem is stored in the shared container; never changes between versions.
std::string_view cloud_problem_name(CloudProblem problem);
// Exact, byte for byte: no trimming, no case folding.
std::optional<CloudProblem> cloud_problem_from_name(std::string_view name);
// The desktop application's sentence for a notice (also its localization key).
std::string_view problem_notice_text(ProblemNotice notice);

}  // namespace tavik::core
