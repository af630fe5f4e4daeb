// The banner's painted parts. Colours are the design tokens of the current appearance.
#include "app/pages/home/home_hero.h"

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/typography.h"
#include "app/pages/home/home_page_model.h"
#include "app/kit/spaced_label.h"
#include "platform/design/design_tokens.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

// The radius is half the shorter side, so the ends are full half circles whichever way the shape
// lies: a bar 6 wide and 20 tall gets radius 3, and the 83 by 47 outline of HeroCapsule gets 23.5.
void capsulePath(QPainterPath& path, const QRectF& r) {
    const double radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
}

QFont semibold(double size) { return kit::font(size, QFont::DemiBold); }

}  // namespace

// --- HeroCapsule ---

HeroCapsule::HeroCapsule(bool live, QWidget* parent) : QWidget(parent), live_(live), timer_(new QTimer(this)) {
    // live_ and timer_ are set in the initialiser list because syncTimer() at the end reads both.
    // The timer is a child of the capsule and goes with it.
    setObjectName("HeroCapsule");
    setFixedSize(84, 48);
    setAccessibleName({});
    setFocusPolicy(Qt::NoFocus);
    timer_->setInterval(frameMs);
    // QWidget::update has several overloads; qOverload<> picks the one without arguments.
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    syncTimer();
}

void HeroCapsule::setLive(bool live) {
    if (live == live_) return;
    live_ = live;
    syncTimer();
    // Needed above all when the timer has just stopped: no tick follows, so without this the bars
    // would stay frozen in their last animated pose.
    update();
}

// Follows the timer rather than live_, so a live capsule under reduced motion counts as still and
// paints resting bars.
bool HeroCapsule::animating() const { return timer_->isActive(); }

void HeroCapsule::syncTimer() {
    if (live_ && !kit::reduceMotion()) {
        // Starting a QTimer that already runs would begin its interval again, hence the check.
        if (!timer_->isActive()) timer_->start();
    } else {
        timer_->stop();
    }
}

void HeroCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    // A pen 1 wide is centred on its path. The half pixel inset puts the outline on whole pixels
    // and keeps it inside the widget.
    capsulePath(shape, r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillPath(shape, kit::color(Color::macOnHero, 0.07));
    p.setPen(QPen(kit::color(Color::macOnHero, 0.08), 1));
    p.drawPath(shape);
    // The pose comes from the clock, not from a frame count, so a late or dropped tick skips ahead
    // instead of slowing the motion.
    const double t = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto heights = home::heroBarHeights(animating(), t);
    // Four bars of 6 with three gaps of 5 make 39. In a width of 84 the first bar starts at 22.5
    // and the others at 33.5, 44.5 and 55.5. The step at the end of the loop must match these
    // numbers or the group drifts off centre.
    const double total = 4 * 6 + 3 * 5;
    double x = (r.width() - total) / 2;
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < 4; ++i) {
        QPainterPath bar;
        capsulePath(bar, QRectF(x, (r.height() - heights[i]) / 2, 6, heights[i]));
        p.fillPath(bar, i == 2 ? kit::color(Color::macAccent) : kit::color(Color::macOnHero, 0.92));
        x += 6 + 5;
    }
}

// --- HeroKeycap ---

HeroKeycap::HeroKeycap(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setObjectName("HeroKeycap");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QSize HeroKeycap::sizeHint() const {
    const QFontMetricsF metrics(semibold(11));
    // 9 of padding on each side, rounded up so that the label is not cut. Short labels fall back
    // to a 26 by 26 square: an advance of 5 gives 23, which becomes 26. The font here must stay
    // the one paintEvent sets.
    const int width = int(std::ceil(metrics.horizontalAdvance(label_) + 18));
    return {std::max(26, width), 26};
}

void HeroKeycap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 6.5, 6.5);
    p.fillPath(shape, kit::color(Color::macOnHero, 0.12));
    p.setPen(QPen(kit::color(Color::macOnHero, 0.14), 1));
    p.drawPath(shape);
    p.setFont(semibold(11));
    p.setPen(kit::color(Color::macOnHero));
    p.drawText(rect(), Qt::AlignCenter, label_);
}

// --- HeroButton ---

HeroButton::HeroButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setObjectName("HeroButton");
    setFont(semibold(13));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HeroButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Measures with the font set in the constructor, the same one paintEvent draws with, and
    // leaves 16 on each side of the text.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 32)), 32};
}

void HeroButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades the fill and the text alike.
    p.setOpacity(opacity());
    QPainterPath shape;
    capsulePath(shape, QRectF(rect()));
    p.fillPath(shape, kit::color(Color::macOnHero));
    // The text takes the banner's own fill colour, so it looks cut out of the button.
    p.setPen(kit::color(Color::macHero));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// --- HeroDismissButton ---

HeroDismissButton::HeroDismissButton(QWidget* parent) : QPushButton(parent) {
    setObjectName("HeroDismiss");
    setFixedSize(24, 24);
    setToolTip(QStringLiteral("不再提示"));
    setAccessibleName(QStringLiteral("不再提示"));
    setCursor(Qt::PointingHandCursor);
}

void HeroDismissButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const kit::IconSpec close{platform::TavikIcon::close, 12, 2};
    // The icon is dimmer while the button is held down. The pixel ratio is passed on for screens
    // with scaled pixels.
    close.paint(p, QRectF(rect()), kit::color(Color::macOnHero, isDown() ? 0.35 : 0.5), devicePixelRatioF());
}

// --- HeroBanner ---

HeroBanner::HeroBanner(bool listening, QWidget* content, QWidget* trailing, int keepWidth, QWidget* parent)
    : QWidget(parent), content_(content), trailing_(trailing), keepWidth_(keepWidth) {
    setObjectName("HeroBanner");
    // Not fixed: its height follows its width when the texts wrap.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    capsule_ = new HeroCapsule(listening, this);
    // Reparenting hands both widgets to the banner, which deletes them with itself. Neither may be
    // null: the placement code uses them unchecked.
    content_->setParent(this);
    trailing_->setParent(this);
}

namespace {

// Padding 14 leading, 18 trailing, 14 top and bottom; 18 between the parts, and between the content
// and the trailing controls a gap of at least 12 with 18 on either side of it. Stacked, 12 between
// the content and the controls under it.
constexpr int padLeading = 14, padTrailing = 18, padTop = 14, padBottom = 14, spacing = 18, gap = 12;
constexpr int clear = spacing + gap + spacing;

int heightAt(const QWidget* w, int width) {
    // A negative answer means the widget has no height tied to its width; its size hint is used
    // then, as for widgets that never had one.
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    return h >= 0 ? h : w->sizeHint().height();
}

}  // namespace

// What is left for the content when the controls sit on its right. With a capsule of 84 the fixed
// parts take 182, so a banner of 700 with controls 100 wide leaves 418. The result can be negative
// in a narrow banner.
int HeroBanner::besideWidth(int width) const {
    return width - padLeading - capsule_->width() - spacing - clear - trailing_->sizeHint().width() - padTrailing;
}

bool HeroBanner::stacksAt(int width) const { return besideWidth(width) < keepWidth_; }

// The single source of the geometry: heightForWidth() takes the height from it and resizeEvent()
// the rectangles, so the height promised to the layout fits what is placed. It moves nothing
// itself. Both arrangements centre the capsule on the row. Stacked, with texts 60 high and
// controls 32, the row is 60 + 12 + 32 = 104, the controls start at 86 and the capsule at 42.
HeroBanner::Placement HeroBanner::place(int width) const {
    const QSize capsule = capsule_->size();
    const QSize trailing = trailing_->sizeHint();
    const int x = padLeading + capsule.width() + spacing;
    const int column = width - padTrailing - x;
    Placement p;
    int row = 0;
    if (!stacksAt(width)) {
        // Kept at 1 or more, so that neither the height query nor the rectangle gets an empty or
        // negative width.
        const int beside = std::max(1, besideWidth(width));
        row = std::max({capsule.height(), heightAt(content_, beside), trailing.height()});
        p.content = QRect(x, padTop, beside, row);  // its own stretches centre the texts
        p.trailing = QRect(width - padTrailing - trailing.width(), padTop + (row - trailing.height()) / 2,
                           trailing.width(), trailing.height());
    } else {
        const int texts = heightAt(content_, std::max(1, column));
        const int stack = texts + gap + trailing.height();
        row = std::max(capsule.height(), stack);
        const int top = padTop + (row - stack) / 2;
        p.content = QRect(x, top, std::max(1, column), texts);
        p.trailing = QRect(x, top + texts + gap, trailing.width(), trailing.height());
    }
    p.capsule = QRect(QPoint(padLeading, padTop + (row - capsule.height()) / 2), capsule);
    // shadowRoom is added below the padding and left out of the centring, since paintEvent keeps
    // the coloured panel clear of that strip.
    p.height = padTop + row + padBottom + shadowRoom;
    return p;
}

int HeroBanner::heightForWidth(int width) const { return place(width).height; }

QSize HeroBanner::sizeHint() const {
    // The inverse of besideWidth(): at this width the content gets exactly its own hinted width. A
    // part added to one sum must be added to the other.
    const int width = padLeading + capsule_->width() + spacing + content_->sizeHint().width() + clear +
                      trailing_->sizeHint().width() + padTrailing;
    return {width, heightForWidth(width)};
}

QSize HeroBanner::minimumSizeHint() const {
    const int width = padLeading + capsule_->width() + spacing +
                      std::max(content_->minimumSizeHint().width(), trailing_->sizeHint().width()) + padTrailing;
    return {width, heightForWidth(width)};
}

void HeroBanner::resizeEvent(QResizeEvent*) {
    const Placement p = place(width());
    capsule_->setGeometry(p.capsule);
    content_->setGeometry(p.content);
    trailing_->setGeometry(p.trailing);
}

bool HeroBanner::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {  // a part's size changed
        updateGeometry();
        // The banner has no layout of its own, so it must place its parts itself. If the outer
        // layout leaves its size unchanged no resize event comes, hence the direct call; null is
        // fine because resizeEvent ignores its argument.
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

void HeroBanner::setListening(bool listening) { capsule_->setLive(listening); }

void HeroBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The panel stops shadowRoom short of the bottom edge, which leaves the shadow a place to
    // show.
    const QRectF fill = QRectF(rect()).adjusted(0, 0, 0, -shadowRoom);
    // A soft shadow 4 below: a few widening rings of faint black.
    for (int i = 0; i < 6; ++i) {
        QPainterPath ring;
        const double grow = i * 1.4;
        ring.addRoundedRect(fill.adjusted(2 - grow * 0.5, 4 + 2 - grow * 0.3, -2 + grow * 0.5, 4 + grow * 0.6), 18 + grow, 18 + grow);
        // Each ring has alpha int(3.4) = 3. They overlap, so the shadow is darkest near the panel
        // and fades outwards. The panel is filled after them and covers their middle.
        p.fillPath(ring, QColor(0, 0, 0, int(255 * 0.08 / 6)));
    }
    QPainterPath shape;
    shape.addRoundedRect(fill, 18, 18);
    p.fillPath(shape, kit::color(Color::macHero));
    QPainterPath edge;
    // The radius shrinks by the same half pixel as the rectangle, 18 to 17.5, so the line runs
    // parallel to the panel's corner.
    edge.addRoundedRect(fill.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
    p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.06)), 1));
    p.drawPath(edge);
}

QWidget* heroText(const QString& text, double size, bool bold, double opacity, QWidget* parent) {
    // In a narrow window the texts wrap: no few characters left alone on their last line.
    auto* label = new SpacedLabel(text, Color::macOnHero, bold ? semibold(size) : kit::font(size), 0, parent);
    label->setOpacity(opacity);
    return label;
}

}  // namespace tavik::app
