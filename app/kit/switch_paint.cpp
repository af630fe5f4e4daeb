#include "app/kit/switch_paint.h"

#include "app/kit/appearance.h"

#include <QPainter>

namespace tavik::app::kit {

using Color = platform::DesignTokens::Color;

void paintSwitch(QPainter& p, const QRectF& box, bool on, bool enabled) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled) p.setOpacity(p.opacity() * switchDisabledOpacity);
    // The line token alone is too close to the surfaces under it (about 1.2:1); the muted edge
    // keeps an off track in sight in both appearances.
    const QRectF track = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(Color::macInk));
    } else {
        p.setPen(QPen(color(Color::macMuted), 1));
        p.setBrush(color(Color::macLine));
    }
    p.drawRoundedRect(track, radius, radius);
    const double inset = 2;
    const double knob = track.height() - 2 * inset;
    const double x = on ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobBox(x, track.top() + inset, knob, knob);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(Color::macSurface));
    } else {
        p.setPen(QPen(color(Color::macMuted, 0.6), 0.75));
        p.setBrush(QColor(255, 255, 255));
    }
    p.drawEllipse(knobBox);
    p.restore();
}

}  // namespace tavik::app::kit
