// The status derived from the microphone list, and the host clock.
#include "os/audio/audio_input.h"

#include <time.h>

#include <algorithm>

namespace tavik::os::audio {

std::optional<InputDevice> chooseInputDevice(const std::vector<SourceInfo>& sources, const std::string& defaultId,
                                             const std::optional<std::string>& id) {
    auto named = [&](const std::string& want) {
        return std::find_if(sources.begin(), sources.end(), [&](const SourceInfo& s) { return s.id == want; });
    };
    auto it = sources.end();
    if (id) {
        it = named(*id);
        if (it != sources.end() && it->monitor) it = sources.end();
    }
    if (it == sources.end()) it = named(defaultId);
    if (it == sources.end() || it->monitor)
        it = std::find_if(sources.begin(), sources.end(), [](const SourceInfo& s) { return !s.monitor; });
    if (it == sources.end()) return std::nullopt;
    return InputDevice{it->id, it->name, it->sampleRate, it->channels};
}

MicrophoneStatus microphoneStatus(AudioInput& input) {
    auto mics = input.microphones();
    if (!mics) return MicrophoneStatus::restricted;
    return mics->empty() ? MicrophoneStatus::denied : MicrophoneStatus::authorized;
}

std::uint64_t hostTimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace tavik::os::audio
