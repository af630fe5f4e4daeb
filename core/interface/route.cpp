/*
 * Converts a route to its stored text and back; both directions fall back to global.
 */
#include "core/interface/route.h"

namespace tavik::core {

std::string_view route_record(Route route) { return route == Route::Cn ? "cn" : "global"; }

Route route_parse(const std::optional<std::string>& record) {
    return record && *record == "cn" ? Route::Cn : Route::Global;
}

}  // namespace tavik::core
