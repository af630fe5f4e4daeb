#include "app/kit/plain_icon_button.h"

#include "app/kit/icon_image.h"

#include <QPainter>

namespace tavik::app::kit {

PlainIconButton::PlainIconButton(platform::TavikIcon icon, double side, double lineWidth, const Pair& ink, QSize frame,
                                 QWidget* parent)
    : QAbstractButton(parent), icon_(icon), side_(side), lineWidth_(lineWidth), ink_(ink), frame_(frame) {
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PlainIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown()) painter.setOpacity(0.6);
    const QImage image = tinted(template_(icon_, side_, lineWidth_, devicePixelRatioF()), color(ink_));
    painter.drawImage(QPointF((width() - side_) / 2, (height() - side_) / 2), image);
}

}  // namespace tavik::app::kit
