/*
 * Turns vector icon paths into images and paints them, and animates a four-bar glyph. An icon is
 * first drawn as a black mask, then tinted by filling a colour through the mask's alpha; both
 * results are cached per thread, so a new colour reuses the mask while it is still cached. MacIcon
 * paints through IconSpec and chooses between a token colour and a fixed override. VoiceGlyph
 * computes its bars from the clock at each paint, and its timer only asks for repaints.
 */
#include "app/kit/icon_image.h"

#include "app/kit/motion.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <utility>
#include <vector>

namespace tavik::app::kit {

QPainterPath painterPath(const platform::PathData& path) {
    using Kind = platform::PathElement::Kind;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);  // filled outlines fill by winding, not even-odd
    for (const platform::PathElement& e : path.elements) {
        switch (e.kind) {
        case Kind::move: out.moveTo(e.to.x, e.to.y); break;
        case Kind::line: out.lineTo(e.to.x, e.to.y); break;
        case Kind::cubic:
            out.cubicTo(e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.to.x, e.to.y);
            break;
        case Kind::close: out.closeSubpath(); break;
        }
    }
    return out;
}

namespace {

// Icons are drawn from their path data on every paint of every button, row and sidebar item;
// each thread keeps the masks and tinted images it drew (a few dozen in all).
template <class Key>
class ImageCache {
public:
    template <class Make>
    QImage get(const Key& key, Make&& make) {
        // A linear search, which is cheap for a few dozen entries. The returned QImage shares its
        // pixels with the cached one, and a later write through either makes a copy first.
        for (const auto& [k, image] : entries_)
            if (k == key) return image;
        // Bounds the memory when keys keep changing, as with an animated ink colour: the 257th
        // distinct key empties the cache and then becomes its first entry.
        if (entries_.size() >= 256) entries_.clear();
        entries_.emplace_back(key, make());
        return entries_.back().second;
    }

private:
    std::vector<std::pair<Key, QImage>> entries_;
};

// Holds every input that changes the drawn pixels. A new drawing parameter has to be added here
// too, or the cache returns an image made for another value.
struct MaskKey {
    platform::TavikIcon::Case icon;
    double side, lineWidth, devicePixelRatio;
    bool operator==(const MaskKey&) const = default;
};

struct TintKey {
    MaskKey mask;
    quint64 color;  // QRgba64
    bool operator==(const TintKey&) const = default;
};

QImage drawTemplate(const platform::TavikIcon& icon, double side, double lineWidth, double devicePixelRatio);

}  // namespace

QImage template_(const platform::TavikIcon& icon, double side, double lineWidth, double devicePixelRatio) {
    thread_local ImageCache<MaskKey> masks;
    return masks.get(MaskKey{icon.value(), side, lineWidth, devicePixelRatio},
                     [&] { return drawTemplate(icon, side, lineWidth, devicePixelRatio); });
}

namespace {

QImage drawTemplate(const platform::TavikIcon& icon, double side, double lineWidth, double devicePixelRatio) {
    // Rounded up so a fractional size is not cut off: side 15 at ratio 1.5 is 22.5, so 23 pixels.
    // At least 1, because a painter cannot open on an empty image.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter opens, so the drawing below is in logical units and the ratio is
    // applied for it.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit icon grid to the side, pen included: at side 16 a line width of 1.75 comes
    // out about 1.17 logical pixels wide.
    painter.scale(side / 24.0, side / 24.0);
    QPen pen(Qt::black, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const std::vector<platform::PathData> paths = icon.paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QPainterPath path = painterPath(paths[i]);
        painter.setBrush(icon.isFilled(static_cast<int>(i)) ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        painter.drawPath(path);
    }
    return image;
}

}  // namespace

QIcon templateIcon(const platform::TavikIcon& icon, double side, double lineWidth) {
    QIcon result;
    for (double ratio : {1.0, 2.0}) result.addPixmap(QPixmap::fromImage(template_(icon, side, lineWidth, ratio)));
    result.setIsMask(true);
    return result;
}

QImage tinted(const QImage& mask, const QColor& color) {
    QImage out = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn replaces the black with the colour and multiplies it by the mask's alpha, so soft
    // edges survive. Painting detaches the copy, which leaves the cached mask unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units here: a 32-pixel image at ratio 2 is covered by a 16 × 16
    // rectangle.
    painter.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
    return out;
}

void IconSpec::paint(QPainter& painter, const QRectF& box, const QColor& color, double devicePixelRatio) const {
    thread_local ImageCache<TintKey> images;
    const QImage image = images.get(TintKey{{icon.value(), side, lineWidth, devicePixelRatio}, color.rgba64()}, [&] {
        return tinted(template_(icon, side, lineWidth, devicePixelRatio), color);
    });
    painter.drawImage(QPointF(box.center().x() - side / 2, box.center().y() - side / 2), image);
}

MacIcon::MacIcon(platform::TavikIcon icon, double side, double lineWidth, const Pair& ink, QWidget* parent)
    : QWidget(parent), spec_{icon, side, lineWidth}, ink_(ink) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MacIcon::setIcon(platform::TavikIcon icon) {
    spec_.icon = icon;
    update();
}

void MacIcon::setInk(const Pair& ink) {
    ink_ = ink;
    // An override colour wins over the ink in paintEvent(), so the new ink would not show until it
    // is cleared.
    inkColor_.reset();
    update();
}

void MacIcon::setInkColor(const QColor& color) {
    inkColor_ = color;
    update();
}

void MacIcon::setInkOpacity(double opacity) {
    if (opacity == inkOpacity_) return;
    inkOpacity_ = opacity;
    update();
}

QSize MacIcon::sizeHint() const {
    const int s = static_cast<int>(std::ceil(spec_.side));
    return {s, s};
}

void MacIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    spec_.paint(painter, rect(), inkColor_.value_or(color(ink_, inkOpacity_)), devicePixelRatioF());
}

// At h = 20 the still bars are 9.2, 14.8, 20 and 12 high. Animated, each is scaled by 0.55 to 1,
// with a phase step of 0.9 between neighbours that makes the movement ripple. The floor w keeps a
// bar at least as tall as it is wide, as its round ends need.
std::array<double, 4> voiceGlyphBarHeights(double h, bool animated, double t) {
    constexpr std::array<double, 4> factors{0.46, 0.74, 1.0, 0.6};
    const double w = 0.2 * h;
    std::array<double, 4> heights{};
    for (int i = 0; i < 4; ++i) {
        const double a = animated ? std::fabs(std::sin(0.9 * i + 3.2 * t)) * 0.45 + 0.55 : 1.0;
        heights[i] = std::max(w, factors[i] * h * a);
    }
    return heights;
}

// The timer is not started here even when live; showEvent() does that through sync().
VoiceGlyph::VoiceGlyph(double height, const Pair& ink, bool live, QWidget* parent)
    : QWidget(parent), height_(height), ink_(ink), live_(live), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());  // decoration only
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void VoiceGlyph::setLive(bool live) {
    live_ = live;
    sync();
    // Once the timer has stopped nothing else asks for a repaint, so this one draws the still
    // glyph.
    update();
}

bool VoiceGlyph::isAnimating() const { return timer_->isActive(); }

void VoiceGlyph::sync() {
    // The timeline only runs while it can be seen and has something to move.
    if (live_ && !reduceMotion() && isVisible())
        timer_->start();
    else
        timer_->stop();
}

void VoiceGlyph::showEvent(QShowEvent*) { sync(); }
void VoiceGlyph::hideEvent(QHideEvent*) { sync(); }

QSize VoiceGlyph::sizeHint() const {
    const double w = 0.2 * height_;
    // Four bars and three gaps: at height 20 the bar is 4 and the gap 2.2, so 22.6 rounds up to
    // 23.
    return {static_cast<int>(std::ceil(4 * w + 3 * 0.55 * w)), static_cast<int>(std::ceil(height_))};
}

void VoiceGlyph::paintEvent(QPaintEvent*) {
    // Seconds since 2001-01-01, the reference date the phase is counted from.
    const double t = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    const bool animated = live_ && !reduceMotion();
    // The phase comes from the clock and not from a start time, so glyphs shown together move in
    // step.
    const auto heights = voiceGlyphBarHeights(height_, animated, t);
    const double w = 0.2 * height_;
    const double gap = 0.55 * w;
    const double total = 4 * w + 3 * gap;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(ink_));
    double x = (width() - total) / 2;
    for (double h : heights) {
        const QRectF bar(x, (height() - h) / 2, w, h);
        painter.drawRoundedRect(bar, w / 2, w / 2);
        x += w + gap;
    }
}

}  // namespace tavik::app::kit
