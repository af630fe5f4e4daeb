// The start and stop chimes of a dictation as the controller uses them. VoiceChimePlayer is the
// real one; app/testing's FakeChimePlayer stands in for it in tests.
#pragma once

#include "platform/voice/voice_chime.h"

namespace tavik::app {

class ChimePlayerInterface {
public:
    // How long to ignore the microphone after a chime was started.
    static constexpr double lead = 0.27;

    virtual ~ChimePlayerInterface() = default;
    // Plays the chime from its start; answers `lead` when it played, 0 when chimes are off or the
    // chime is missing. Main thread.
    virtual double play(platform::VoiceChime chime) = 0;
};

}  // namespace tavik::app
