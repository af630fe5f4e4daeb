// Which outside AI providers process the user's data, for which work and where: a fixed provider
// table, grouped and named by whether the signed-in account is a mainland account.
#pragma once

#include <string>
#include <vector>

#include "core/interface/records.h"
#include "core/service/account/account_settings.h"
#include "core/service/service_core.h"

namespace tavik::core {

struct Provider {
    std::string name;
    AiRegion region;
    AiProcessing kind;
};

// The table in its fixed order; the fourth provider's name is a setting.
std::vector<Provider> disclosure_providers(const std::string& fourth_provider_name);

AiDisclosure disclosure_from(bool mainland, const std::vector<Provider>& providers);

// Mainland exactly when a session is stored and its route is Cn; sends nothing, never fails.
AiDisclosure ai_disclosure(const ServiceCore& core, const AccountSettings& settings);

}  // namespace tavik::core
