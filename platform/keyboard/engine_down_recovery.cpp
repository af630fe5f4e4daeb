/*
 * Settles in its constructor which language to switch to and what to log when the typing engine is
 * missing.
 */
#include "platform/keyboard/engine_down_recovery.h"

namespace tavik::platform {

EngineDownRecovery::EngineDownRecovery(const std::string& current, const std::optional<std::string>& picked,
                                       const std::optional<std::string>& fallback) {
    if (fallback && *fallback != current) switchTo = fallback;
    const std::string subject = picked ? "点了 " + *picked : "停在 " + current;
    // The fallback is named even when switchTo stays empty.
    logLine = "打字引擎不在：" + subject + "，改用 " + (fallback ? *fallback : std::string("（无可用语种）"));
}

}  // namespace tavik::platform
