/*
 * Fades a rounded background in and out behind a wrapped widget, and refreshes Qt's hover state
 * after a scroll. Enter and leave events on the content reach eventFilter(), which records the
 * hover; sync() combines it with the active flag into a target of 0 or 1, and each step of the
 * motion repaints. The synthetic move from followPointerAfterScroll() can feed the same path.
 */
#include "app/kit/hover_highlight.h"

#include "app/kit/appearance.h"
#include "app/kit/motion.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace tavik::app::kit {

using Color = platform::DesignTokens::Color;

void followPointerAfterScroll(QWidget* area) {
    // Qt moves its hover only with the pointer's own events: a move at the pointer's place, sent
    // to the window, gives the leave and enter a real one would.
    if (!area || !area->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    QWindow* window = area->window()->windowHandle();
    if (!window) return;
    const QPoint global = QCursor::pos();
    // underMouse() reports the last hover Qt recorded, so the pointer's real position is checked
    // as well.
    if (!area->rect().contains(area->mapFromGlobal(global))) return;
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(window, &move);
}

HoverHighlight::HoverHighlight(QWidget* content, double corner, bool active, QWidget* parent)
    : QWidget(parent), content_(content), corner_(corner), active_(active) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->setAttribute(Qt::WA_Hover);
    content->installEventFilter(this);
    motion_ = new Motion(this, Motion::Curve::spring(0.22, 1.0), 0, [this](double) { update(); });
}

void HoverHighlight::setActive(bool active) {
    // The hover is still tracked while inactive, so activating under a resting pointer fades the
    // highlight in without a new enter event.
    active_ = active;
    sync();
}

void HoverHighlight::setHovered(bool hovered) {
    hovered_ = hovered;
    sync();
}

double HoverHighlight::highlight() const { return motion_->value(); }

void HoverHighlight::sync() { motion_->animateTo(active_ && hovered_ ? 1 : 0); }

bool HoverHighlight::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_) {
        if (event->type() == QEvent::Enter) setHovered(true);
        if (event->type() == QEvent::Leave) setHovered(false);
    }
    // The base filter returns false, so the content still receives its own events.
    return QWidget::eventFilter(watched, event);
}

void HoverHighlight::paintEvent(QPaintEvent*) {
    // The amount serves as the colour's strength, so values of the spring outside 0 to 1 are cut
    // off.
    const double amount = std::clamp(motion_->value(), 0.0, 1.0);
    if (amount <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(Color::macHover, amount));
    painter.drawRoundedRect(QRectF(rect()), corner_, corner_);
}

}  // namespace tavik::app::kit
