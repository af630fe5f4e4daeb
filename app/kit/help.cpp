/*
 * Draws a question-mark button and the popup card it opens, and keeps the two in step. A click
 * goes through setShowing(), which builds a new card, positions it with placeAt() and shows it;
 * closing deletes the card, whose destroyed signal clears the button's pointer and flag. The card
 * picks its arrow side from the room on the screen, and shape() turns that into the outline that
 * painting and mask share.
 */
#include "app/kit/help.h"

#include "app/kit/compositing.h"
#include "app/kit/icon_image.h"
#include "app/kit/spaced_label.h"
#include "app/kit/typography.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;
using platform::TavikIcon;

}  // namespace

HelpButton::HelpButton(HelpTopic topic, QWidget* parent) : QAbstractButton(parent), topic_(std::move(topic)) {
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setObjectName("help-" + topic_.id);
    //: 问号钮的读屏提示
    setToolTip(QString::fromUtf8("显示说明"));
    //: 问号钮的读屏名：点开看这一项的说明
    setAccessibleName(QString::fromUtf8("关于「") + topic_.title + QString::fromUtf8("」"));
    connect(this, &QAbstractButton::clicked, this, [this] { setShowing(!showing_); });
}

// Deleted here, while the button's members still exist, because the destroyed handler writes to
// them. Left to QWidget's destructor as a child, the card would go after they are gone.
HelpButton::~HelpButton() { delete popover_; }

void HelpButton::setShowing(bool showing) {
    if (showing_ == showing) return;
    showing_ = showing;
    if (showing) {
        popover_ = new HelpPopover(topic_, this);
        // Closing the card, by any means, resets the flag.
        connect(popover_, &QObject::destroyed, this, [this] {
            popover_ = nullptr;
            showing_ = false;
        });
        popover_->setAttribute(Qt::WA_DeleteOnClose);
        popover_->placeAt(this);
        popover_->show();
    } else if (popover_) {
        popover_->close();
    }
}

void HelpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown()) painter.setOpacity(0.6);
    IconSpec{TavikIcon::help, 16, 1.75}.paint(painter, rect(), color(Color::macMuted), devicePixelRatioF());
}

HelpPopover::HelpPopover(const HelpTopic& topic, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), translucent_(compositingManagerRunning()) {
    setObjectName("help-card-" + topic.id);
    setAccessibleName(topic.title);
    // Takes effect only if set before the native window is created, so it belongs in the
    // constructor.
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(cardWidth);
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16 + arrow, 16, 16);
    column->setSpacing(8);
    // Wrapped so that no line ends a paragraph with a few characters alone, and names and key
    // combinations stay whole.
    auto* title = new SpacedLabel(topic.title, Color::macInk, kit::font(16, QFont::DemiBold), 0, content_);
    title->setObjectName("help-card-title");
    title->setAccessibleDescription("heading");
    auto* body = new SpacedLabel(topic.body, Color::macInk, kit::font(14), 0, content_);
    body->setObjectName("help-card-body");
    column->addWidget(title);
    column->addWidget(body);
    column->addStretch();
    resize(sizeHint());
}

// The text wraps at 380 - 2 × 16 = 348; the result includes the margins and so the arrow's strip.
QSize HelpPopover::sizeHint() const { return {cardWidth, content_->layout()->totalHeightForWidth(cardWidth)}; }

void HelpPopover::resizeEvent(QResizeEvent* event) {
    content_->setGeometry(rect());
    applyShape();
    QFrame::resizeEvent(event);
}

void HelpPopover::applyShape() {
    if (translucent_ || size().isEmpty()) return;
    // The mask keeps every pixel the outline touches, so the edge's shading is drawn over the
    // opaque fill rather than cut away.
    QImage coverage(size(), QImage::Format_Alpha8);
    // A new QImage holds uninitialised memory, and stray non-zero bytes would end up in the mask.
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same pen width as in paintEvent(): if they differ, the mask cuts into the drawn edge
        // or leaves a rim of plain fill.
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::black);
        painter.drawPath(shape());
    }
    QRegion region;
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* line = coverage.constScanLine(y);
        // Joins neighbouring covered pixels into one rectangle per run: 0, 0, 5, 255, 255, 0 gives
        // x = 2, width 3.
        for (int x = 0; x < coverage.width();) {
            if (!line[x]) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < coverage.width() && line[x]) ++x;
            region += QRect(from, y, x - from, 1);
        }
    }
    setMask(region);
}

void HelpPopover::placeAt(const QWidget* anchor) {
    resize(sizeHint());
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 100000, 100000);
    // A 34-high button ending at y = 900 with a 200-high card needs 1100; if the available area
    // ends at 1039, the card goes above, at 866 - 200 = 666.
    arrowOnTop_ = below.y() + height() <= available.bottom() || !screen;
    applyShape();
    content_->layout()->setContentsMargins(16, arrowOnTop_ ? 16 + arrow : 16, 16, arrowOnTop_ ? 16 : 16 + arrow);
    resize(sizeHint());
    int x = below.x() - width() / 2;
    // The inner max keeps the upper bound from falling below the lower one on a screen narrower
    // than the card, which std::clamp does not allow. With right() at 1919, an x of 1710 becomes
    // 1539.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - width()));
    const int y = arrowOnTop_ ? below.y() : anchor->mapToGlobal(QPoint(0, 0)).y() - height();
    move(x, y);
}

QPainterPath HelpPopover::shape() const {
    // Half a pixel in, so the 1-wide pen fills whole pixels along the straight edges. With the
    // arrow on top the box begins at 8.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, arrowOnTop_ ? arrow + 0.5 : 0.5, -0.5, arrowOnTop_ ? -0.5 : -arrow - 0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 10, 10);
    const double mid = width() / 2.0;
    QPainterPath tip;
    if (arrowOnTop_) {
        // The base lies 1 inside the box, so the shapes overlap and united() leaves no line across
        // the arrow's foot: base at 9.5, tip at 1.5.
        tip.moveTo(mid - arrow, box.top() + 1);
        tip.lineTo(mid, box.top() - arrow + 1);
        tip.lineTo(mid + arrow, box.top() + 1);
    } else {
        tip.moveTo(mid - arrow, box.bottom() - 1);
        tip.lineTo(mid, box.bottom() + arrow - 1);
        tip.lineTo(mid + arrow, box.bottom() - 1);
    }
    tip.closeSubpath();
    return outline.united(tip);
}

void HelpPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque under the mask: the pixels it keeps at the edge are the card's, not black.
    if (!translucent_) painter.fillRect(rect(), color(Color::macSurface));
    // The hairline token hardly parts the card from the rows it covers (about 1.2:1, and no shadow
    // without a compositor); the muted ink keeps its edge at 3:1 or more from every surface.
    painter.setPen(QPen(color(Color::macMuted), 1));
    painter.setBrush(color(Color::macSurface));
    painter.drawPath(shape());
}

}  // namespace tavik::app::kit
