// Cloud problems by the core's tables.
#include "cloud/service/cloud_problem.h"

#include "core/interface/client/bindings.h"

namespace tavik::cloud {

// Turns failures of a cloud call into text and into user-facing problems. A CloudError holds
// either the service's own error, which the core's tables translate, or a bridge error, which has
// its own description. The name and notice functions pass straight to the core.
bind::ServiceError unavailableError(std::string detail, bool retryable) {
    return bind::ServiceError{bind::ServiceError::Unavailable{retryable, std::move(detail)}};
}

std::string describe(const CloudError& error) {
    if (auto* service = std::get_if<bind::ServiceError>(&error)) return bind::description(*service);
    return std::get<bind::BridgeError>(error).description();
}

bind::CloudProblem CloudProblems::of(const bind::ServiceError& error) { return bind::cloudProblemOf(error); }

// A bridge error has no entry in the core's table, so it is reported as unavailable.
bind::CloudProblem CloudProblems::of(const CloudError& error) {
    if (auto* service = std::get_if<bind::ServiceError>(&error)) return of(*service);
    return bind::CloudProblem::unavailable;
}

std::optional<bind::CloudProblem> CloudProblems::fromRawValue(std::string_view name) {
    return bind::cloudProblemFromName(std::string(name));
}

std::string CloudProblems::rawValue(bind::CloudProblem problem) { return bind::cloudProblemName(problem); }

bind::ProblemNotice CloudProblems::notice(bind::CloudProblem problem) { return bind::cloudProblemNotice(problem); }

}  // namespace tavik::cloud
