// Painting shared by the main window's views: the soft drop shadow under cards and the page area.
#pragma once

#include <QRectF>
#include <QRegion>

class QPainter;

namespace tavik::app {

// A blurred shadow of a rounded rectangle: black at `opacity`, spread over `radius`, moved down
// by `dy`. Drawn as stacked translucent rounded rectangles (cheap, no offscreen blur). `covered`
// is what the caller paints over opaquely afterwards: the rings leave it alone, which spares
// blending the shape's whole area once per ring.
void paintShadow(QPainter& painter, const QRectF& shape, double corner, double radius, double dy, double opacity,
                 const QRegion& covered = {});

}  // namespace tavik::app
