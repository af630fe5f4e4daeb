/*
 * Draws keyboard keys as raised caps that sink and change colour when lit, and lays out a row of
 * them for a shortcut. keycapLook() derives the measures from the cap height, and Keycap blends
 * its unlit and lit looks by the value of a spring. ShortcutCaps throws away its row and builds it
 * anew whenever the labels change, so pointers from keycaps() last only until the next
 * setKeyLabels().
 */
#include "app/kit/keycap.h"

#include "app/kit/motion.h"
#include "app/kit/typography.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;

// Alpha is not carried over: the result is opaque even if an input is translucent.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

// At h = 34 the font is 14.28, the padding 12.24, the corner 8.16 and the shadow offset 2. Below h
// = 17 the shadow offset stays at 1. Only colours, shadow and offset depend on `lit`, so lighting
// a cap does not change its size.
KeycapLook keycapLook(double h, bool lit) {
    return {
        .fontSize = 0.42 * h,
        .padding = 0.36 * h,
        .minimumSide = h,
        .corner = 0.24 * h,
        .fill = lit ? Color::macAccent : Color::macRaised,
        .border = lit ? Color::macAccent : Color::macLine,
        .label = lit ? Color::macAccentInk : Color::macInk,
        .shadowOffset = lit ? 0 : std::max(1.0, h / 17),
        .shadowOpacity = lit ? 0 : 0.08,
        .offset = lit ? 1.0 : 0.0,
    };
}

Keycap::Keycap(const QString& label, bool lit, double height, QWidget* parent)
    : QWidget(parent), label_(label), lit_(lit), height_(height) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    // Starts at the state given, so a cap created lit appears lit without animating.
    litMotion_ = new Motion(this, Motion::Curve::spring(0.18, 0.7), lit ? 1 : 0, [this](double) { update(); });
}

void Keycap::setLit(bool lit) {
    if (lit_ == lit) return;
    lit_ = lit;
    litMotion_->animateTo(lit ? 1 : 0);
}

QSize Keycap::sizeHint() const {
    const KeycapLook look = keycapLook(height_, false);
    const QFontMetricsF metrics(kit::font(look.fontSize, QFont::DemiBold));
    // A short label gets a square cap, a longer one widens it: at h = 34 an advance of 10.3 gives
    // 11 + 24.48 = 35.48, which is rounded up to 36 below.
    const double width = std::max(look.minimumSide, std::ceil(metrics.horizontalAdvance(label_)) + 2 * look.padding);
    // Room below the cap for its shadow or its lit offset, whichever is larger.
    const double below = std::max(look.shadowOffset, 1.0);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height_ + below))};
}

void Keycap::paintEvent(QPaintEvent*) {
    const double p = litMotion_->value();  // 0 unlit … 1 lit; a spring may overshoot a little
    const KeycapLook off = keycapLook(height_, false);
    const KeycapLook on = keycapLook(height_, true);
    // Colours and shadow use the clamped value, since mixing past either end could leave the valid
    // colour range. The offset below uses the raw one, so an overshoot to 1.1 pushes the cap down
    // 1.1 while its colours stay fully lit.
    const double t = std::clamp(p, 0.0, 1.0);
    const QColor fill = mix(color(off.fill), color(on.fill), t);
    const QColor border = mix(color(off.border), color(on.border), t);
    const QColor label = mix(color(off.label), color(on.label), t);
    const double offset = on.offset * p;
    // The shadow shrinks and fades together: halfway at h = 34 it is offset by 1 at opacity 0.04.
    const double shadowOffset = off.shadowOffset * (1 - t);
    const double shadowOpacity = off.shadowOpacity * (1 - t);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cap(0, offset, width(), height_);
    if (shadowOpacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(shadowOpacity)));
        painter.drawRoundedRect(cap.translated(0, shadowOffset), off.corner, off.corner);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(cap, off.corner, off.corner);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width so the border stays inside the cap; the radius shrinks by the
    // same amount to keep the corners concentric.
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), off.corner - 0.5, off.corner - 0.5);
    painter.setPen(label);
    painter.setFont(kit::font(off.fontSize, QFont::DemiBold));
    painter.drawText(cap, Qt::AlignCenter, label_);
}

ShortcutCaps::ShortcutCaps(std::optional<std::vector<std::string>> keyLabels, double height, QWidget* parent)
    : QWidget(parent), labels_(std::move(keyLabels)), height_(height) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->setAlignment(Qt::AlignCenter);
    rebuild();
}

void ShortcutCaps::setKeyLabels(std::optional<std::vector<std::string>> keyLabels) {
    labels_ = std::move(keyLabels);
    rebuild();
}

std::vector<Keycap*> ShortcutCaps::keycaps() const {
    std::vector<Keycap*> caps;
    // Direct children come in the order rebuild() created them, which is left to right. The
    // placeholder label is not a Keycap and is left out.
    for (Keycap* cap : findChildren<Keycap*>(Qt::FindDirectChildrenOnly)) caps.push_back(cap);
    return caps;
}

void ShortcutCaps::rebuild() {
    QLayout* row = layout();
    // takeAt() hands over the item, and an item does not own its widget, so both are deleted, the
    // widget first because it is reached through the item. Immediate deletion also keeps old caps
    // out of keycaps().
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // No value shows the placeholder, while an empty list leaves the row blank.
    if (!labels_) {
        auto* none = new KitLabel(QString::fromUtf8("未设置"), Color::macMuted, this);
        none->setFont(kit::font(12));
        row->addWidget(none);
        return;
    }
    for (const std::string& label : *labels_) row->addWidget(new Keycap(QString::fromStdString(label), false, height_, this));
}

}  // namespace tavik::app::kit
