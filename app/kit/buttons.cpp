/*
 * Draws the kit's push buttons from a look computed out of style and state. Signals, pointer
 * events and setters change the state and request a repaint; paintEvent then gathers the state
 * afresh, asks buttonLook for the matching look, and blends in the progress of the hover and press
 * motions. sizeHint goes through the same buttonLook, so size and drawing agree on padding and
 * height. Compactness is not stored in the button but looked up through its parents, which is why
 * a change to a container must refresh the buttons inside it.
 */
#include "app/kit/buttons.h"

#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;
constexpr const char* kCompactProperty = "compactButtons";

QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor fillColor(const std::optional<Pair>& fill) { return fill ? color(*fill) : QColor(Qt::transparent); }

}  // namespace

ButtonLook buttonLook(ButtonStyle style, const ButtonState& s) {
    ButtonLook look;
    // Quiet and icon buttons skip this block, so compact has no effect on them, and a quiet button
    // keeps no padding and takes its height from the font.
    if (style == ButtonStyle::primary || style == ButtonStyle::secondary) {
        // The two capsule styles share their metrics, compact or not.
        look.fontSize = s.compact ? 13 : 14;
        look.horizontalPadding = s.compact ? 16 : 22;
        look.height = s.compact ? 32 : 40;
        look.capsule = true;
    }
    switch (style) {
    case ButtonStyle::primary:
        look.fill = Color::macInk;
        look.label = Color::macOnInk;
        // Disabled is tested before pressed, so a disabled button that is also held down shows
        // 0.3, not 0.8.
        look.opacity = !s.enabled ? 0.3 : s.pressed ? 0.8 : 1.0;
        look.scale = s.enabled && s.pressed ? 0.98 : 1.0;
        look.fontWeight = 600;
        break;
    case ButtonStyle::secondary:
        // Hover counts here just while the button is enabled; a disabled one keeps its raised fill
        // under the pointer.
        look.fill = s.hovered && s.enabled ? Color::macHover : Color::macRaised;
        look.label = Color::macInk;
        look.border = Color::macLine;
        look.opacity = !s.enabled ? 0.35 : s.pressed ? 0.7 : 1.0;
        look.fontWeight = 500;
        break;
    case ButtonStyle::quiet:
        look.label = s.hovered ? Color::macInk : Color::macMuted;
        look.opacity = s.pressed ? 0.6 : 1.0;
        look.fontSize = 13;
        look.fontWeight = 500;
        break;
    case ButtonStyle::icon:
        if (s.hovered) look.fill = Color::macHover;
        look.label = s.hovered ? Color::macInk : Color::macMuted;
        look.opacity = s.pressed ? 0.6 : 1.0;
        look.side = 28;
        look.corner = 8;
        break;
    }
    return look;
}

void setCompactButtons(QWidget* container, bool compact) {
    container->setProperty(kCompactProperty, compact);
    // The search is recursive and also reaches buttons under a nearer container with its own
    // setting. They are merely asked to measure and paint again, and compactButtons still gives
    // them the nearer value.
    for (MacButton* button : container->findChildren<MacButton*>()) {
        button->updateGeometry();
        button->update();
    }
}

bool compactButtons(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // A property that was never set comes back invalid and the walk goes on upwards. An
        // explicit false is valid and ends it, so an inner container can opt out of a compact
        // outer one.
        const QVariant value = w->property(kCompactProperty);
        if (value.isValid()) return value.toBool();
    }
    return false;
}

MacButton::MacButton(ButtonStyle style, const QString& text, QWidget* parent) : QPushButton(text, parent), style_(style) {
    init();
}

MacButton::MacButton(platform::TavikIcon icon, double side, double lineWidth, QWidget* parent)
    : QPushButton(parent), style_(ButtonStyle::icon), icon_(IconSpec{icon, side, lineWidth}) {
    init();
}

void MacButton::init() {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // Both motions run between 0 and 1 and their callbacks just request a repaint; paintEvent
    // reads the current value itself.
    hoverMotion_ = new Motion(this, Motion::Curve::easeOutFor(0.12), 0, [this](double) { update(); });
    pressMotion_ = new Motion(this, Motion::Curve::easeOutFor(0.12), 0, [this](double) { update(); });
    connect(this, &QPushButton::pressed, this, [this] { pressMotion_->animateTo(1); });
    connect(this, &QPushButton::released, this, [this] { pressMotion_->animateTo(0); });
}

void MacButton::setButtonStyle(ButtonStyle style) {
    // A button built with an icon has no text to show, and a text button has no icon, so crossing
    // between the two kinds is refused silently.
    if (style == style_ || icon_ || style == ButtonStyle::icon) return;
    style_ = style;
    updateGeometry();
    update();
}

ButtonState MacButton::state() const {
    return {isEnabled(), isDown(), hovered_, compactButtons(this)};
}

void MacButton::setHovered(bool hovered) {
    // Returning early on an unchanged flag avoids restarting the motion, for instance when the
    // pointer enters a button already set as hovered.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    hoverMotion_->animateTo(hovered ? 1 : 0);
    update();
}

void MacButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QPushButton::enterEvent(event);
}

void MacButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QPushButton::leaveEvent(event);
}

void MacButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QPushButton::changeEvent(event);
}

QFont MacButton::labelFont(const ButtonLook& look) const {
    return kit::font(look.fontSize, look.fontWeight >= 600 ? QFont::DemiBold : QFont::Medium);
}

QSize MacButton::sizeHint() const {
    const ButtonLook look = buttonLook(style_, state());
    if (look.side > 0) return {static_cast<int>(look.side), static_cast<int>(look.side)};
    const QFontMetricsF metrics(labelFont(look));
    // Rounded up because the casts below cut fractions off, which could clip the text. A primary
    // label 56.3 wide becomes 57, plus 2 × 22 padding, giving 101 by 40.
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    const double height = look.height > 0 ? look.height : std::ceil(metrics.height());
    return {static_cast<int>(textWidth + 2 * look.horizontalPadding), static_cast<int>(height)};
}

QSize MacButton::minimumSizeHint() const { return sizeHint(); }

void MacButton::paintEvent(QPaintEvent*) {
    const ButtonState now = state();
    // Colours ease between the unhovered and hovered looks; the pressed scale eases too.
    ButtonState off = now, on = now;
    // Only the hover flag differs between the two states, so the blend below covers hover alone,
    // while opacity follows the real state at once.
    off.hovered = false;
    on.hovered = true;
    const ButtonLook look = buttonLook(style_, now);
    const ButtonLook lookOff = buttonLook(style_, off);
    const ButtonLook lookOn = buttonLook(style_, on);
    const double hover = hoverMotion_->value();
    const QColor fill = mix(fillColor(lookOff.fill), fillColor(lookOn.fill), hover);
    const QColor label = mix(color(lookOff.label), color(lookOn.label), hover);
    // setDown() from code moves no pressed signal: catch the press motion up with the state.
    if (pressMotion_->target() != (now.pressed ? 1.0 : 0.0)) pressMotion_->jumpTo(now.pressed ? 1 : 0);
    double scale = look.scale;
    // Replaces the stepped scale of the look with the eased one: halfway through the press it is
    // 0.99, fully pressed 0.98.
    if (style_ == ButtonStyle::primary && now.enabled) scale = 1 - 0.02 * pressMotion_->value();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    const QRectF bounds = rect();
    // Moving the centre to the origin, scaling and moving back makes the button shrink about its
    // middle, not its top left corner.
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());

    QRectF shape = bounds;
    // A layout may give the button more height than it asked for. The capsule keeps its own
    // height, centred, so a regular one has a radius of 20 however tall the widget is.
    if (look.height > 0) shape.setHeight(look.height), shape.moveCenter(bounds.center());
    const double radius = look.capsule ? shape.height() / 2 : look.corner;
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, radius, radius);
    }
    if (look.border) {
        painter.setPen(QPen(color(*look.border), 1));
        painter.setBrush(Qt::NoBrush);
        // The 1-pixel pen is centred on its path, so the path moves in by half a pixel to keep the
        // stroke inside the shape; the radius shrinks to match.
        const QRectF inner = shape.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inner, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
    }
    if (icon_) {
        icon_->paint(painter, bounds, label, devicePixelRatioF());
    } else {
        painter.setPen(label);
        painter.setFont(labelFont(look));
        painter.drawText(shape, Qt::AlignCenter, text());
    }
}

}  // namespace tavik::app::kit
