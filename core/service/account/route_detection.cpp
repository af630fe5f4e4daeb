// Route detection.
#include "core/service/account/route_detection.h"

#include "base/bytes.h"
#include "base/json.h"
#include "base/utf8.h"
#include "core/service/executor.h"
#include "core/service/token_exchange.h"

namespace tavik::core {
namespace {

// Chooses between the international and the mainland entry by asking the service which country the
// device appears in. detect_route probes the international entry, asks the mainland one only if
// that gave no answer at all, and passes both answers with the account's route to decide_route.
// That function does no input or output, so the rules can be followed apart from the network.
bool is_china(const GeoAnswer& a) {
    if (a.kind != GeoAnswer::Kind::Country || a.country.size() != 2) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a.country[0]) == 'c' && lower(a.country[1]) == 'n';
}

// A China location never moves an account of the international route to the mainland entry.
Route china_route(std::optional<Route> account) { return account == Route::Global ? Route::Global : Route::Cn; }

}  // namespace

std::string route_api_base(const AccountSettings& settings, Route route) {
    return route == Route::Cn ? settings.mainland_api_base : settings.international_api_base;
}

GeoAnswer geo_check_at(const ServiceCore& core, const std::string& api_base) {
    HttpRequest request;
    request.method = "POST";
    request.url = api_base + "/functions/v1/geo_check";
    request.headers = base_headers(core, "application/json", std::nullopt);
    request.body = base::to_bytes("{}");
    request.timeout_ms = 3000;
    auto answer = core.transport->send(request);
    // Silence and an unusable answer must stay apart: only NoAnswer makes detect_route try the
    // mainland entry, while a refused or unreadable reply proves that the entry was reached.
    if (!answer) return GeoAnswer::no_answer();
    if (answer->status < 200 || answer->status > 299) return GeoAnswer::no_country();
    auto parsed = base::parse_json_strict(base::as_text(answer->body));
    if (!parsed || !parsed->is_object()) return GeoAnswer::no_country();
    auto country = base::JsonObjectReader::of(*parsed)->nullable_string("countryCode");
    if (!country || !*country || base::trim_white_space(**country).empty()) return GeoAnswer::no_country();
    return GeoAnswer::of(std::move(**country));
}

Route decide_route(const GeoAnswer& international, const std::optional<GeoAnswer>& mainland,
                   std::optional<Route> account, Route previous) {
    // The international answer wins whenever it names a country: "US" gives Global, and "cn" gives
    // Cn unless the account is on the Global route. Without a country the previous route stays.
    switch (international.kind) {
        case GeoAnswer::Kind::Country: return is_china(international) ? china_route(account) : Route::Global;
        case GeoAnswer::Kind::NoCountry: return previous;
        case GeoAnswer::Kind::NoAnswer: break;
    }
    if (!mainland) return previous;
    switch (mainland->kind) {
        case GeoAnswer::Kind::Country: return is_china(*mainland) ? china_route(account) : Route::Global;
        // Reaching only the mainland entry counts as being in mainland China.
        case GeoAnswer::Kind::NoCountry: return china_route(account);
        case GeoAnswer::Kind::NoAnswer: break;
    }
    return previous;
}

// The probes run one after the other, each with its own 3000 ms limit, so the caller can be held
// for both.
Route detect_route(const ServiceCore& core, const AccountSettings& settings, Route previous) {
    GeoAnswer international = geo_check_at(core, route_api_base(settings, Route::Global));
    std::optional<GeoAnswer> mainland;
    if (international.kind == GeoAnswer::Kind::NoAnswer)
        mainland = geo_check_at(core, route_api_base(settings, Route::Cn));
    return decide_route(international, mainland, current_route(core), previous);
}

}  // namespace tavik::core
