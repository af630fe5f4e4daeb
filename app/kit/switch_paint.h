// The one drawing of an on/off switch, so every switch of the app looks and reads the same: off is a
// light track with an edge that stands out from any surface, on a filled ink track; disabled fades
// the whole switch but keeps its edge in sight.
#pragma once

#include <QRectF>

class QPainter;

namespace tavik::app::kit {

// Opacity of a disabled switch.
inline constexpr double switchDisabledOpacity = 0.6;

// Paints the track filling `track` (a capsule) and its knob.
void paintSwitch(QPainter& painter, const QRectF& track, bool on, bool enabled);

}  // namespace tavik::app::kit
