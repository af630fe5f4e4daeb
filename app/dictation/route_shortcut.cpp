/*
 * Translates one shortcut event into one call on the voice controller, keeping no state of its
 * own.
 */
#include "app/dictation/route_shortcut.h"

namespace tavik::app {

void routeShortcut(VoiceControllerInterface& controller, VoiceAction action, ShortcutEngine::Event event) {
    using Event = ShortcutEngine::Event;
    switch (event) {
        case Event::pressed:
            controller.begin(action);
            return;
        case Event::released:
            controller.finish();
            return;
        case Event::toggled:
            // The phase is read when the event arrives, so the same key press can end one round or
            // begin the next; `action` matters only for beginning.
            if (controller.phase()->is(VoiceControllerInterface::Phase::Case::listening)) {
                controller.finish();
            } else {
                controller.begin(action);
            }
            return;
        case Event::interrupted:
        case Event::cancelled:
            controller.cancel();
            return;
    }
}

}  // namespace tavik::app
