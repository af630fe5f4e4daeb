// Where a shortcut event goes: the one table the app model and the dictation harness both use.
#pragma once

#include "app/dictation/shortcut_engine.h"
#include "app/dictation/voice_action.h"
#include "app/dictation/voice_controller_interface.h"

namespace tavik::app {

// pressed begins a round of `action`, released finishes it; toggled finishes while listening and
// begins otherwise (also over a round still transcribing, thinking or showing its result);
// interrupted and cancelled abandon the recording.
void routeShortcut(VoiceControllerInterface& controller, VoiceAction action, ShortcutEngine::Event event);

}  // namespace tavik::app
