/*
 * Draws a label with a switch track at the right edge and hands clicks to the owner. A click only
 * calls onToggle; on_ changes in setValue alone, so the owner must call that for the track to
 * move. Painting reads on_, not the button's own checked state.
 */
#include "app/pages/kit/controlled_switch.h"

#include "app/kit/appearance.h"
#include "app/kit/switch_paint.h"
#include "app/kit/typography.h"
#include "platform/design/design_tokens.h"

#include <QPainter>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {
constexpr int kGap = 10;
}

ControlledSwitch::ControlledSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setFont(kit::font(13));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle) onToggle(!on_);
    });
}

void ControlledSwitch::setValue(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

QSize ControlledSwitch::sizeHint() const {
    const QFontMetrics m(font());
    // The extra 2 leave a pixel on each side of the track; a font 18 high gives max(20, 18) + 4 =
    // 24.
    return {m.horizontalAdvance(text()) + kGap + trackWidth + 2, std::max(trackHeight, m.height()) + 4};
}

void ControlledSwitch::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) setMinimumSize(sizeHint());
}

void ControlledSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1 : 0.5);
    p.setFont(font());
    p.setPen(kit::color(Color::macInk));
    const QRect textBox(0, 0, width() - trackWidth - kGap, height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    // Back to full opacity, because paintSwitch gets the enabled state itself and would otherwise
    // be dimmed by the label's 0.5 too.
    p.setOpacity(1);
    kit::paintSwitch(p, QRectF(width() - trackWidth - 1, (height() - trackHeight) / 2.0, trackWidth, trackHeight), on_,
                     isEnabled());
}

}  // namespace tavik::app
