// The decision and log line when the selected typing engine is missing.
#pragma once

#include <optional>
#include <string>

namespace tavik::platform {

struct EngineDownRecovery {
    static constexpr double noticeSeconds = 5.0;

    std::optional<std::string> switchTo;  // none when there is no fallback or it is `current`
    std::string logLine;

    EngineDownRecovery(const std::string& current, const std::optional<std::string>& picked,
                       const std::optional<std::string>& fallback);
    bool operator==(const EngineDownRecovery&) const = default;
};

}  // namespace tavik::platform
