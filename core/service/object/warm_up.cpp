// Assist warm-up.
#include "core/service/object/warm_up.h"

#include "core/service/assist/assist_operations.h"
#include "core/service/errors.h"
#include "core/service/executor.h"
#include "core/service/json_read.h"

namespace tavik::core {

base::Result<void, ServiceError> warm_up(const ServiceCore& core, WarmMark& mark) {
    if (!core.store->load()) return {};
    if (!mark.claim(core.store->now_ms(), kAssistWarmWindowMs)) return {};

    RequestOptions options;
    options.body = base::to_bytes(write_json(Json{{"action", "ping"}}));
    options.content_type = "application/json";
    // No consent gate: a ping carries no user data.
    auto sent = send_request(core, kKeyboardAssistPath, options, kAssistWarmTimeoutMs, 1);
    if (sent) return {};  // the answer, or the not-found outcome, is discarded
    if (auto r = std::get_if<ServiceError::Rejected>(&sent.error().value); r && r->detail == "KEYBOARD_BAD_REQUEST")
        return {};
    return base::failure(sent.error());
}

}  // namespace tavik::core
