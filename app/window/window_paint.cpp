/*
 * Fakes a blurred shadow by filling nested translucent rounded rectangles, whose overlap is
 * darkest near the shape.
 */
#include "app/window/window_paint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavik::app {

void paintShadow(QPainter& painter, const QRectF& shape, double corner, double radius, double dy, double opacity,
                 const QRegion& covered) {
    painter.save();
    if (!covered.isEmpty()) {
        // Without clipping, clipRegion() is empty and subtracting from it would leave nothing to
        // paint, so the painter's window stands in.
        const QRegion all = painter.hasClipping() ? painter.clipRegion() : QRegion(painter.window());
        painter.setClipRegion(all.subtracted(covered));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = std::max(1, static_cast<int>(std::ceil(radius / 2)));
    // Each ring adds a little darkness; together they fall off from the edge outwards.
    const double alphaPerStep = opacity * 2.0 / steps;
    // With radius 12 there are 6 rings: grow runs from 6 down to 1, while alpha rises from a sixth
    // of alphaPerStep to all of it.
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps * 0.5;
        const double a = alphaPerStep * (1.0 - static_cast<double>(i - 1) / steps);
        QPainterPath path;
        path.addRoundedRect(shape.adjusted(-grow, -grow + dy, grow, grow + dy), corner + grow, corner + grow);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, std::clamp(a, 0.0, 1.0)));
        painter.drawPath(path);
    }
    painter.restore();
}

}  // namespace tavik::app
