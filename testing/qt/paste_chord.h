// Offscreen tests have no display for XTest: a FakeKeySynth hands its chord to this, which types it
// into the widget holding the keyboard focus, as the real chord would reach the focused window.
#pragma once

#include "os/keys/key_synth.h"

namespace tavik::testing::qt {

// Sends the chord's press and release to QApplication::focusWidget(); false when nothing has focus.
bool sendPasteChordToFocus(os::keys::PasteChord chord);

}  // namespace tavik::testing::qt
