#include "app/pages/kit/controlled_switch.h"

#include "app/kit/appearance.h"
#include "app/kit/typography.h"
#include "platform/design/design_tokens.h"

#include <QPainter>
#include <QPainterPath>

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
    const QRectF track(width() - trackWidth - 1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? kit::color(Color::macInk) : kit::color(Color::macLine));
    p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const double knob = trackHeight - 4;
    const double x = on_ ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(on_ ? kit::color(Color::macSurface) : QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace tavik::app
