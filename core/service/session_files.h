// The sign-out clean-up of the service directory and the stored session.
#pragma once

#include "base/result.h"
#include "core/service/errors.h"
#include "core/service/service_core.h"

namespace tavik::core {

// Deletes the outbox entries (under the outbox lock), the writing-style state, the consent record,
// then, under the refresh lock, the claim file and the stored session. Fails only when the refresh
// lock cannot be taken; the session then stays stored.
[[nodiscard]] base::Result<void, ServiceError> remove_session_files(const ServiceCore& core);

}  // namespace tavik::core
