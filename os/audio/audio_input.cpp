// The status derived from the microphone list, and the host clock.
#include "os/audio/audio_input.h"

#include <time.h>

namespace tavik::os::audio {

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
