/*
 * Draws the mark as vector shapes whose measures are all fractions of one side length, so it keeps
 * its proportions at different sizes. The bitmap function and the widget both paint through
 * drawMark; they differ in where the colour comes from and in what they paint on.
 */
#include "app/shell/brand_mark.h"

#include <QPainter>
#include <QPainterPath>

namespace tavik::app {

namespace {

void drawMark(QPainter& p, const QRectF& box, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // At least one unit, so a small mark keeps a visible outline: side 10 would give only 0.9.
    const double stroke = std::max(1.0, side * 0.09);
    QPen pen(color, stroke);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so an inset of half the stroke keeps the outline inside the
    // square.
    const QRectF frame = square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.drawRoundedRect(frame, side * 0.28, side * 0.28);
    // Three bars, the middle one tallest, like a voice level.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double bar = side * 0.13;
    const double gap = side * 0.09;
    const double heights[] = {0.30, 0.50, 0.22};
    // Bars and gaps together take 0.57 of the side: for side 100 the row starts 21.5 in.
    const double left = square.center().x() - (3 * bar + 2 * gap) / 2;
    for (int i = 0; i < 3; ++i) {
        const double h = side * heights[i];
        QRectF r(left + i * (bar + gap), square.center().y() - h / 2, bar, h);
        p.drawRoundedRect(r, bar / 2, bar / 2);
    }
}

}  // namespace

QImage brandMarkImage(double height, const QColor& color, double devicePixelRatio) {
    const int px = std::max(1, static_cast<int>(std::lround(height * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter opens, so drawing uses logical units: height 20 at ratio 2 fills 40
    // pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&image);
    drawMark(p, QRectF(0, 0, height, height), color);
    return image;
}

BrandMark::BrandMark(double height, const kit::Pair& ink, QWidget* parent)
    : QWidget(parent), height_(height), ink_(ink) {
    setFixedSize(sizeHint());
    setAccessibleName({});
}

QSize BrandMark::sizeHint() const {
    const int side = static_cast<int>(std::ceil(height_));
    return {side, side};
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawMark(p, QRectF(rect()), kit::color(ink_));
}

}  // namespace tavik::app
