// Test signals for audio code.
#pragma once

#include <vector>

namespace tavik::testing {

// Speech-like mono audio at `rate`: 0.5 s of silence, then 9 s, 9 s and 2 s of voiced sound
// (220 and 660 Hz, swelling at 4 Hz) separated by 0.6 s pauses, long enough for the voice
// segmenter to cut at each.
std::vector<float> voiceLikeClip(double rate);

}  // namespace tavik::testing
