// What a cloud operation fails with, and the user-facing problem it becomes.
#pragma once

#include "base/result.h"
#include "core/interface/client/bridge.h"
#include "core/interface/client/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavik::cloud {

// The service's own error, or a failure of the boundary on the way.
using CloudError = bind::CallError<bind::ServiceError>;
template <class T>
using CloudOutcome = base::Result<T, CloudError>;

// The service is not there (no group container, or no usable configuration).
bind::ServiceError unavailableError(std::string detail, bool retryable = false);

// One line for logs and test messages.
std::string describe(const CloudError& error);

class CloudProblems {
public:
    CloudProblems() = delete;
    // A service error's problem by the core's table; anything else is `unavailable`.
    static bind::CloudProblem of(const CloudError& error);
    static bind::CloudProblem of(const bind::ServiceError& error);
    // None for a text that is no stable problem name.
    static std::optional<bind::CloudProblem> fromRawValue(std::string_view name);
    static std::string rawValue(bind::CloudProblem problem);
    static bind::ProblemNotice notice(bind::CloudProblem problem);
};

}  // namespace tavik::cloud
