// The route's record string, as the route is stored in the shared container.
#pragma once

#include "core/interface/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavik::core {

// "cn" for Cn, "global" for Global.
std::string_view route_record(Route route);

// Only the exact text "cn" is Cn; anything else, absent included, is Global.
Route route_parse(const std::optional<std::string>& record);

}  // namespace tavik::core
