// Two hand-off files between the keyboard and its voice host process: the voice session's state
// ("voice-state.json") and the application the voice request came from ("voice-host.json"). Times
// are seconds since 1970 UTC. Readers give none on any failure; writers ignore failures.
#pragma once

#include "base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavik::platform {

struct VoiceState {
    static constexpr std::string_view fileName = "voice-state.json";
    static constexpr std::string_view manualStopReason = "手动结束";

    std::string phase;  // "off", "running", "invalid", or the writer's own words
    std::string reason;
    double heartbeat = 0;
    std::string clipName;
    double startedAt = 0;
    double recordingSince = 0;
    std::string recordingClip;
    std::string stopClip;
    double duration = 0;
    double lastActiveAt = 0;
    double idleEndsAt = 0;  // 0: never idles out
    bool micOpen = false;

    VoiceState() = default;
    VoiceState(std::string phase, std::string reason, double heartbeat, std::string clipName, double startedAt,
               double duration, double lastActiveAt);
    bool operator==(const VoiceState&) const = default;

    static VoiceState off();

    bool running() const { return phase == "running"; }
    bool stoppedByUser() const { return phase == "invalid" && reason == manualStopReason; }

    // Every one of the twelve keys, in field order.
    base::OrderedJson toJson() const;
    // None unless every key is present with its type.
    static std::optional<VoiceState> fromJson(const base::Json& json);
    static std::optional<VoiceState> read();
};

struct VoiceHost {
    static constexpr std::string_view fileName = "voice-host.json";

    std::optional<std::string> bundle;
    std::string note;
    double at = 0;

    bool operator==(const VoiceHost&) const = default;

    base::OrderedJson toJson() const;
    static std::optional<VoiceHost> fromJson(const base::Json& json);
    // Stamps the record with now and writes it whole and atomically.
    static void write(const std::optional<std::string>& bundle, const std::string& note);
    // None when missing, undecodable, or written before `since`.
    static std::optional<VoiceHost> read(double since);
};

}  // namespace tavik::platform
