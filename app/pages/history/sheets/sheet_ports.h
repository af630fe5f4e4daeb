// The sheets' cloud calls and fresh request ids.
#pragma once

#include "cloud/service/cloud.h"

#include <functional>
#include <optional>
#include <string>

namespace tavik::app::sheets {

// A fresh request id: a random UUID, upper case, 36 characters.
std::string newRequestId();

// TavikService::retidy and ::feedback on `cloud`'s queue; `done` on the main executor.
void cloudRetidy(cloud::Cloud& cloud, bind::RetidyRequest request,
                 std::function<void(cloud::CloudOutcome<std::optional<bind::RetidyResult>>)> done);
void cloudFeedback(cloud::Cloud& cloud, bind::FeedbackRequest request, std::function<void(cloud::CloudOutcome<bool>)> done);

}  // namespace tavik::app::sheets
