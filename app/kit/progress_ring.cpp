/*
 * Draws a quarter arc over a full circle and turns it by a timer that runs only between show and
 * hide.
 */
#include "app/kit/progress_ring.h"

#include "app/kit/appearance.h"
#include "app/kit/motion.h"

#include <QPainter>

namespace tavik::app::kit {

using Color = platform::DesignTokens::Color;

ProgressRing::ProgressRing(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName("ProgressRing");
    setFixedSize(side, side);
}

void ProgressRing::showEvent(QShowEvent*) {
    // Reduce motion is read only here. At 6 degrees every 16 ms, a turn takes about a second.
    if (!timer_ && !reduceMotion()) timer_ = startTimer(16);
}

void ProgressRing::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    // Zero means no timer: the next show can start one.
    timer_ = 0;
}

void ProgressRing::timerEvent(QTimerEvent*) {
    angle_ = (angle_ + 6) % 360;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 28-point ring's proportions at any side.
    const double inset = side_ / 7.0, line = side_ * 2.5 / 28;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(color(Color::macLine), line));
    p.drawEllipse(box);
    p.setPen(QPen(color(Color::macMuted), line, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus turns it clockwise.
    p.drawArc(box, -angle_ * 16, 90 * 16);
}

}  // namespace tavik::app::kit
