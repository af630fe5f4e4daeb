// A bounded log of voice events in the group container ("voice-diagnostics.log"), readable from
// every process: each line stamped with the local time and how long ago the user last spoke.
// Writers in this process and in others are serialised by a lock file beside the log, so no
// writer's line is lost to another's rewrite.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct VoiceDiagnostics {
    static constexpr std::size_t maxLines = 500;
    static constexpr std::string_view fileName = "voice-diagnostics.log";
    static constexpr std::string_view lockName = "voice-diagnostics.log.lock";

    // Notes the message in the trace, then appends "<MM-dd HH:mm:ss.SSS> | <speech> | <message>"
    // and keeps the newest 500 lines.
    static void record(std::string_view message, std::optional<double> secondsSinceSpeech = std::nullopt);
    // The log's lines, oldest first, without empty ones; read without the lock.
    static std::vector<std::string> lines();
    static void clear();

    // "还没说过" without a usable time, else "距上次说话 <rounded seconds>s".
    static std::string speechLabel(std::optional<double> secondsSinceSpeech);
};

}  // namespace tavik::platform
