// Which of the service's two entries a device should use: one probe of the international entry
// (and of the mainland entry only when the first got no answer at all), then a decision table over
// the answers and the signed-in account's route.
#pragma once

#include <optional>
#include <string>

#include "core/interface/records.h"
#include "core/interface/route.h"
#include "core/service/account/account_settings.h"
#include "core/service/service_core.h"

namespace tavik::core {

struct GeoAnswer {
    enum class Kind { NoAnswer, NoCountry, Country };
    Kind kind = Kind::NoAnswer;
    std::string country;  // as the service sent it, for Country

    static GeoAnswer no_answer() { return {Kind::NoAnswer, {}}; }
    static GeoAnswer no_country() { return {Kind::NoCountry, {}}; }
    static GeoAnswer of(std::string country) { return {Kind::Country, std::move(country)}; }

    bool operator==(const GeoAnswer&) const = default;
};

// The API base of a route (configuration).
std::string route_api_base(const AccountSettings& settings, Route route);

// One POST of "{}" to "<api_base>/functions/v1/geo_check", 3000 ms, never retried.
GeoAnswer geo_check_at(const ServiceCore& core, const std::string& api_base);

// The decision table. `mainland` is the second probe's answer (nullopt: not sent); `account` the
// stored session's route (nullopt: nobody signed in).
Route decide_route(const GeoAnswer& international, const std::optional<GeoAnswer>& mainland,
                   std::optional<Route> account, Route previous);

// Probes and decides; never fails, and keeps `previous` when nothing can be decided.
Route detect_route(const ServiceCore& core, const AccountSettings& settings, Route previous);

}  // namespace tavik::core
