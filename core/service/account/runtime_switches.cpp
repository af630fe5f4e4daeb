// Runtime switches and the update feed.
#include "core/service/account/runtime_switches.h"

#include <fmt/format.h>

#include "base/bytes.h"
#include "base/json.h"
#include "base/utf8.h"
#include "base/wire/render.h"
#include "core/service/errors.h"

namespace tavik::core {
namespace {

// Fetches the public runtime switches and filters the configured update addresses.
// runtime_switches sends the request and leaves the reading of status and body to
// read_runtime_switches. A switch that is missing or not a boolean stays unset, so callers can
// tell "not stated" from false.
std::optional<bool> bool_member(const base::Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> https_address(const std::string& configured) {
    std::string trimmed(base::trim_white_space(configured));
    if (trimmed.size() < 9 || trimmed.rfind("https://", 0) != 0) return std::nullopt;
    return trimmed;
}

}  // namespace

base::Result<RuntimeSwitches, ServiceError> read_runtime_switches(const HttpResponse& response) {
    // A 404 counts as a service that states no switches, a success with both unset; other statuses
    // outside 200 to 299 are retryable failures.
    if (response.status == 404) return RuntimeSwitches{};
    if (response.status < 200 || response.status > 299)
        return base::failure(errors::unavailable(true, fmt::format("public_runtime_settings {}", response.status)));
    auto parsed = base::parse_json_strict(base::as_text(response.body));
    // A successful status with an unreadable body also yields unset switches, not an error.
    if (!parsed || !parsed->is_object()) return RuntimeSwitches{};
    return RuntimeSwitches{bool_member(*parsed, "keyboard_host_return"), bool_member(*parsed, "keyboard_shadow_decoder")};
}

base::Result<RuntimeSwitches, ServiceError> runtime_switches(const ServiceCore& core) {
    HttpRequest request;
    request.method = "GET";
    request.url = core.config.api_base + "/functions/v1/public_runtime_settings";
    request.headers = {HttpHeader{"apikey", core.config.anon_key}};
    request.timeout_ms = 3000;
    auto answer = core.transport->send(request);
    if (!answer)
        return base::failure(
            errors::unavailable(true, fmt::format("public_runtime_settings {}", wire::debug_text(answer.error()))));
    return read_runtime_switches(*answer);
}

base::Result<std::optional<bool>, ServiceError> host_return_switch(const ServiceCore& core) {
    auto switches = TAVIK_TRY(runtime_switches(core));
    // An inner nullopt means the service did not state the switch; a failed request has already
    // returned as an error.
    return switches.host_return;
}

MacUpdateFeed mac_update_feed(const AccountSettings& settings) {
    return MacUpdateFeed{https_address(settings.appcast_url), https_address(settings.release_notes_url)};
}

}  // namespace tavik::core
