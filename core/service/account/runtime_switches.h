// The service's public runtime switches (one anonymous GET, no retry) and the update feed policy.
#pragma once

#include <optional>

#include "base/result.h"
#include "core/interface/records.h"
#include "core/service/account/account_settings.h"
#include "core/service/service_core.h"

namespace tavik::core {

// The switches of a settings answer of any status, or the failure it stands for.
[[nodiscard]] base::Result<RuntimeSwitches, ServiceError> read_runtime_switches(const HttpResponse& response);

[[nodiscard]] base::Result<RuntimeSwitches, ServiceError> runtime_switches(const ServiceCore& core);
[[nodiscard]] base::Result<std::optional<bool>, ServiceError> host_return_switch(const ServiceCore& core);

// Each configured update address, trimmed, when it is at least 9 bytes and starts with "https://".
MacUpdateFeed mac_update_feed(const AccountSettings& settings);

}  // namespace tavik::core
