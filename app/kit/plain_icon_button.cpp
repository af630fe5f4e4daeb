/*
 * Paints one tinted icon in a widget of fixed size, at 60 % opacity while the button is held down.
 */
#include "app/kit/plain_icon_button.h"

#include <QPainter>

namespace tavik::app::kit {

PlainIconButton::PlainIconButton(platform::TavikIcon icon, double side, double lineWidth, const Pair& ink, QSize frame,
                                 QWidget* parent)
    : QAbstractButton(parent), spec_{icon, side, lineWidth}, ink_(ink), frame_(frame) {
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void PlainIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown()) painter.setOpacity(0.6);
    spec_.paint(painter, rect(), color(ink_), devicePixelRatioF());
}

}  // namespace tavik::app::kit
