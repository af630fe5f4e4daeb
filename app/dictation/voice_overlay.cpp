/*
 * Draws the dictation panel and runs its appearing and going. VoiceOverlay asks its model which
 * steps a show needs, creates the window on demand, passes phase and progress to the view, places
 * the panel, and then shows and fades it. The view positions the card and the exit control once;
 * later only the pill is laid out again, to fit its text. When the pill appears or disappears,
 * shapesChanged makes the overlay renew its window mask. The end of a fade is reported to the
 * model, whose answer decides whether the panel is hidden.
 */
#include "app/dictation/voice_overlay.h"

#include "app/dictation/voice_capsule_card.h"
#include "app/kit/appearance.h"
#include "app/kit/compositing.h"
#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "platform/design/design_tokens.h"

#include <QAbstractButton>
#include <QBitmap>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

using Color = platform::DesignTokens::Color;

constexpr double kSpacing = 7;
constexpr double kBottomPadding = 4;
constexpr double kExitSide = 18.48;
constexpr double kExitIconSide = 7.56;
constexpr double kExitIconLine = 3;  // a bold stroke at this size
constexpr double kPillPaddingX = 9;
constexpr double kPillPaddingY = 3.5;
constexpr double kPillFontSize = 10.08;
constexpr int kPhaseChangeMs = 200;

QFont pillFont() { return kit::font(kPillFontSize, QFont::Medium); }

// Half the shorter side as radius gives fully round ends: a 100 × 20 rectangle gets radius 10, and
// a square becomes a circle.
QPainterPath capsulePath(const QRectF& rect) {
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The round exit control; only the circle takes clicks.
class ExitButton : public QAbstractButton {
public:
    explicit ExitButton(QWidget* parent) : QAbstractButton(parent) {
        // Rounded up, 18.48 to 19, so that the whole circle fits inside the widget.
        const int side = static_cast<int>(std::ceil(kExitSide));
        setFixedSize(side, side);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString::fromUtf8("退出（Esc）"));
        setAccessibleName(QString::fromUtf8("退出"));
    }
    // The exact circle in the middle of the rounded-up widget, with (19 - 18.48) / 2 = 0.26 pixels
    // free on each side. Painting and hit testing share it.
    QRectF circle() const {
        const QPointF c = QRectF(rect()).center();
        return {c.x() - kExitSide / 2, c.y() - kExitSide / 2, kExitSide, kExitSide};
    }

protected:
    bool hitButton(const QPoint& pos) const override {
        // Measures from the middle of the pixel, hence the half. In the 19-pixel widget the centre
        // is 9.5: pixel (0, 9) lies 9 away and hits, within 9.24, while the corner (0, 0) lies
        // about 12.7 away and misses.
        const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - circle().center();
        return std::hypot(d.x(), d.y()) <= kExitSide / 2;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::color(Color::voiceCard));
        painter.drawEllipse(circle());
        // Set after the disc is painted, so a press dims only the icon.
        if (isDown()) painter.setOpacity(0.6);
        kit::IconSpec{platform::TavikIcon::close, kExitIconSide, kExitIconLine}.paint(
            painter, circle(), QColor(255, 255, 255, std::lround(0.85 * 255)), devicePixelRatioF());
    }
};


}  // namespace

// The one-line failure text on a dark capsule; shown only while it has some opacity.
class OverlayMessagePill : public QWidget {
public:
    explicit OverlayMessagePill(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }
    // Changes only how the pill is painted; the view's setPillOpacity shows and hides the widget.
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        painter.fillPath(capsulePath(QRectF(rect())), kit::color(Color::voiceCard));
        painter.setPen(Qt::white);
        painter.setFont(pillFont());
        painter.drawText(QRectF(rect()).adjusted(kPillPaddingX, 0, -kPillPaddingX, 0),
                         Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
    double opacity_ = 0;
};

VoiceOverlayView::VoiceOverlayView(os::dispatch::Clock& clock, QWidget* parent)
    : QWidget(parent), card_(new VoiceCapsuleCard(clock, capsuleScale, this)), exit_(new ExitButton(this)),
      pill_(new OverlayMessagePill(this)), pillFade_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(static_cast<int>(kOverlayWidth), static_cast<int>(kOverlayHeight));

    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setColor(QColor(0, 0, 0, std::lround(0.22 * 255)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    card_->setGraphicsEffect(shadow);

    pill_->hide();

    // Rows from the top: the capsule row, then the pill, centred together above the bottom padding.
    const CapsuleSize cardSize = capsuleCardSize(capsuleScale);
    // The row is as tall as the taller of the card and the exit circle. pillRect() repeats this
    // and the pill height below, so change them together.
    const double rowHeight = std::max(cardSize.height, kExitSide);
    const double pillHeight = QFontMetricsF(pillFont()).height() + 2 * kPillPaddingY;
    rowTop_ = (kOverlayHeight - kBottomPadding - (rowHeight + kSpacing + pillHeight)) / 2;
    // The exit side is counted twice: the left one stays an empty gap that balances the button.
    // The card's centre thus falls at half the overlay width, 195 of 390.
    const double rowWidth = kExitSide + kSpacing + cardSize.width + kSpacing + kExitSide;
    const double left = (kOverlayWidth - rowWidth) / 2;
    const double cardX = left + kExitSide + kSpacing;
    const double centreY = rowTop_ + rowHeight / 2;
    // Centres are aligned rather than corners, so a widget whose size differs from the shape drawn
    // in it still lands in the right place.
    card_->move(static_cast<int>(std::lround(cardX + cardSize.width / 2 - card_->width() / 2.0)),
                static_cast<int>(std::lround(centreY - card_->height() / 2.0)));
    exit_->move(static_cast<int>(std::lround(cardX + cardSize.width + kSpacing + kExitSide / 2 - exit_->width() / 2.0)),
                static_cast<int>(std::lround(centreY - exit_->height() / 2.0)));
    connect(exit_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });

    // The animation itself runs linearly from 0 to 1; the handler eases that value and maps it
    // between pillFrom_ and pillTo_. A fade from 0.4 to 0 therefore stands at 0.2 when the eased
    // value is 0.5.
    pillFade_->setStartValue(0.0);
    pillFade_->setEndValue(1.0);
    pillFade_->setDuration(kPhaseChangeMs);
    connect(pillFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        setPillOpacity(pillFrom_ + (pillTo_ - pillFrom_) * easeInOutCurve.at(v.toDouble()));
    });
}

void VoiceOverlayView::setMeter(std::function<LevelMeter()> meter) { card_->setMeter(std::move(meter)); }

void VoiceOverlayView::setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

// The card gets its phase and progress on every call, but the pill is touched only when the phase
// changes.
void VoiceOverlayView::show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) {
    card_->setPhase(phase.is(Phase::Case::listening) ? CapsulePhase::listening : CapsulePhase::idle);
    card_->setProgress(progress);
    // A repeated phase, such as a mere progress update, must not restart a running pill fade.
    if (phase == phase_) return;
    phase_ = phase;
    const bool failed = phase.is(Phase::Case::failed);
    message_ = failed ? QString::fromStdString(phase.message()) : QString();
    // The text is elided to 370 - 2 × 9 = 352 pixels, so with its padding the pill keeps within
    // pillMaxWidth. Any other phase replaces the text with one space, so after a failure it is a
    // short, blank pill that fades out.
    pill_->setText(failed ? QFontMetricsF(pillFont()).elidedText(message_, Qt::ElideRight,
                                                                pillMaxWidth - 2 * kPillPaddingX)
                         : QString(" "));
    // Must follow setText, because pillRect() measures the pill's current text. The rectangle is
    // rounded outwards so that no edge is cut off.
    pill_->setGeometry(pillRect().toAlignedRect());
    pillFade_->stop();
    // Starts from the opacity reached so far, so a fade that interrupts another does not jump.
    pillFrom_ = pillOpacity_;
    pillTo_ = failed ? 1 : 0;
    // No animation runs when there is nothing to change, as from idle to listening, where both
    // ends are 0.
    if (kit::reduceMotion() || pillFrom_ == pillTo_) setPillOpacity(pillTo_);
    else pillFade_->start();
}

QRectF VoiceOverlayView::pillRect() const {
    const QFontMetricsF metrics(pillFont());
    const double width = std::min(pillMaxWidth, metrics.horizontalAdvance(pill_->text()) + 2 * kPillPaddingX);
    const double height = metrics.height() + 2 * kPillPaddingY;
    const double top = rowTop_ + std::max(capsuleCardSize(capsuleScale).height, kExitSide) + kSpacing;
    return {(kOverlayWidth - width) / 2, top, width, height};
}

void VoiceOverlayView::setPillOpacity(double opacity) {
    pillOpacity_ = opacity;
    pill_->setOpacity(opacity);
    const bool shown = opacity > 0;
    if (shown != pill_->isVisibleTo(this)) {
        pill_->setVisible(shown);
        Q_EMIT shapesChanged();
    }
}

// Keeps the one-space placeholder from callers.
QString VoiceOverlayView::pillText() const { return phase_.is(Phase::Case::failed) ? pill_->text() : QString(); }

// Paints the shapes into a one-bit bitmap and turns its set pixels into a region. The card counts
// with its capsule size around the widget's centre, not with the widget's rectangle, so its shadow
// is left out.
QRegion VoiceOverlayView::shapes() const {
    QBitmap bitmap(size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    const CapsuleSize cardSize = capsuleCardSize(capsuleScale);
    const QRectF cardRect = QRectF(card_->geometry());
    painter.drawPath(capsulePath(QRectF(cardRect.center().x() - cardSize.width / 2,
                                        cardRect.center().y() - cardSize.height / 2, cardSize.width, cardSize.height)));
    const QRectF exitRect = QRectF(exit_->geometry());
    painter.drawEllipse(exitRect.center(), kExitSide / 2, kExitSide / 2);
    if (pill_->isVisibleTo(this)) painter.drawPath(capsulePath(QRectF(pill_->geometry())));
    // Painting has to be finished before the bitmap is read.
    painter.end();
    return QRegion(bitmap);
}

VoiceOverlay::VoiceOverlay(os::dispatch::Clock& clock) : clock_(clock) {}

// Deleting panel_ also deletes view_ and fade_, which are its Qt children; the raw pointers must
// not be deleted separately.
VoiceOverlay::~VoiceOverlay() = default;

// May come before or after the panel exists: the link is stored for create() and, if there is a
// view already, passed on at once.
void VoiceOverlay::setLink(Link link) {
    link_ = std::move(link);
    if (view_) {
        view_->setMeter(link_.meter);
        view_->setDismiss(link_.dismiss);
    }
}

// Builds the window without showing it. The connections use the panel as their context object, so
// the lambdas that capture `this` are disconnected when the panel is destroyed.
void VoiceOverlay::create() {
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                    Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setWindowRole(QStringLiteral("tavik-voice-overlay"));  // found by role on the display
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setFocusPolicy(Qt::NoFocus);
    panel_->setFixedSize(static_cast<int>(kOverlayWidth), static_cast<int>(kOverlayHeight));
    view_ = new VoiceOverlayView(clock_, panel_.get());
    view_->setMeter(link_.meter);
    view_->setDismiss(link_.dismiss);
    QObject::connect(view_, &VoiceOverlayView::shapesChanged, panel_.get(), [this] { applyMask(); });
    fade_ = new QVariantAnimation(panel_.get());
    QObject::connect(fade_, &QVariantAnimation::valueChanged, panel_.get(),
                     [this](const QVariant& v) { panel_->setWindowOpacity(v.toDouble()); });
    QObject::connect(fade_, &QVariantAnimation::finished, panel_.get(), [this] {
        // One animation serves both directions, so its end value tells which fade ended. After a
        // fade out the panel is hidden only if the model agrees.
        if (fade_->endValue().toDouble() >= 1) {
            model_.fadeInFinished();
        } else if (model_.fadeOutFinished()) {
            panel_->hide();
        }
    });
}

bool VoiceOverlay::composited() const { return kit::compositingManagerRunning(); }

// Under a compositor a leftover mask would cut off the shadow and the soft edges, so it is
// cleared.
void VoiceOverlay::applyMask() {
    if (!panel_) return;
    if (composited()) panel_->clearMask();
    else panel_->setMask(view_->shapes());
}

void VoiceOverlay::fadeTo(double opacity, int ms) {
    // Stopping a fade midway does not emit finished, so an interrupted fade out never reaches the
    // hide.
    fade_->stop();
    if (!composited()) {
        // Nothing would draw the opacity: appear and go at once.
        fade_->setStartValue(opacity);
        fade_->setEndValue(opacity);
        panel_->setWindowOpacity(opacity);
        // No animation runs on this path, so the model is told here what the finished handler
        // would otherwise tell it.
        if (opacity >= 1) model_.fadeInFinished();
        else if (model_.fadeOutFinished()) panel_->hide();
        return;
    }
    // Starts from the current opacity: a hide that arrives at 0.5 fades from there to 0 instead of
    // flashing to full first.
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(opacity);
    fade_->setDuration(ms);
    fade_->start();
}

// The order matters. The view must exist before it is fed, the panel is placed before it becomes
// visible, and the mask and zero opacity are set before panel_->show() so that no unmasked or
// opaque frame appears ahead of the fade.
void VoiceOverlay::show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) {
    if (!link_.alive || !link_.alive()) return;
    const VoiceOverlayModel::ShowSteps steps = model_.show(phase, progress);
    if (steps.create) create();
    view_->show(model_.phase(), model_.progress());
    place();
    if (steps.orderFront) {
        applyMask();
        panel_->setWindowOpacity(0);
        panel_->show();
    }
    if (steps.fadeIn) fadeTo(1, fadeInMs);
}

// The model must answer true only once a show has created the panel, since fadeTo uses fade_ and
// panel_ unchecked.
void VoiceOverlay::hide() {
    if (model_.hide()) fadeTo(0, fadeOutMs);
}

// Refreshes the contents of an existing view; it does not create, move or fade the panel.
void VoiceOverlay::sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) {
    if (model_.sync(phase, progress) && view_) view_->show(model_.phase(), model_.progress());
}

void VoiceOverlay::place() {
    if (!panel_) return;
    std::vector<OverlayScreen> screens;
    std::optional<std::size_t> primary;
    const auto all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        // Taken before the push, the size equals the index this screen is about to get: 1 for the
        // second screen.
        if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
        const QRect f = screen->geometry(), a = screen->availableGeometry();
        screens.push_back({{double(f.x()), double(f.y()), double(f.width()), double(f.height())},
                           {double(a.x()), double(a.y()), double(a.width()), double(a.height())}});
    }
    const QPoint pointer = QCursor::pos();
    const auto origin = overlayOrigin({double(pointer.x()), double(pointer.y())}, screens, primary);
    // Without an origin the panel stays where it is.
    if (origin) panel_->move(static_cast<int>(std::lround(origin->x)), static_cast<int>(std::lround(origin->y)));
}

}  // namespace tavik::app
