// The service's addresses as the core library holds them for the process: the application hands
// them over once (configure_core) before it builds its service; the free functions that need an
// address (route_api_base, mac_update_feed) and every service built afterwards read them. Nothing
// here has a built-in value but the fourth provider's name.
#pragma once

#include "core/interface/records.h"
#include "core/service/object/tavik_service.h"

namespace tavik::core::abi {

// Replaces the process's settings; services already built keep theirs.
void configure_core(CoreSettings settings);

// The settings now in force, as the service object takes them.
TavikServiceSettings current_service_settings();

}  // namespace tavik::core::abi
