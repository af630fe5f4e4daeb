// The floating panel that shows the voice capsule during a round. The voice controller owns one,
// shows it on entering listening and on every settle, hides it when the round goes away, and
// pushes every change of its phase and progress through sync. The real panel lives with the
// capsule's views; app/testing's FakeOverlayPresenter stands in for it in tests. Main thread only.
#pragma once

#include "app/dictation/voice_controller_interface.h"

#include <optional>

namespace tavik::app {

class OverlayPresenter {
public:
    using Phase = VoiceControllerInterface::Phase;

    virtual ~OverlayPresenter() = default;
    // Puts the panel on screen showing this state (a show during a fade-out keeps it there).
    virtual void show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) = 0;
    // Fades the panel out; the state it shows stays frozen until the next show.
    virtual void hide() = 0;
    // A new phase or progress; ignored while hidden or fading out.
    virtual void sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) = 0;
};

}  // namespace tavik::app
