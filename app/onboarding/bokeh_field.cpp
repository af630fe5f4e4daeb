/*
 * Paints the onboarding backdrop with QPainter and shows it in a widget that takes neither mouse
 * nor focus. A paint event asks cachedBokeh for the image of the widget's size, tone and current
 * appearance; on a miss paintBokeh draws the base colour, the ellipses and the grain, in that
 * order. The cache and the grain are statics shared by all callers, and the cache has no lock, so
 * the calls belong on one thread.
 */
#include "app/onboarding/bokeh_field.h"

#include "app/kit/appearance.h"

#include <QPainter>
#include <QRadialGradient>

#include <list>
#include <tuple>

namespace tavik::app {
namespace {

QColor qcolor(const BokehRgb& c, double opacity) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(opacity)); }

// Glow and creamCore have no colour of their own and fall through to cream; their gradient stops
// set them apart.
const BokehRgb& layerColor(const BokehPalette& p, BokehLayer layer) {
    switch (layer) {
        case BokehLayer::deep: return p.deep;
        case BokehLayer::gold: return p.gold;
        default: return p.cream;
    }
}

// The tone's doubles are compared exactly, so even a tiny change of pan or hue is a miss.
struct CacheKey {
    int w, h;
    BokehTone tone;
    platform::Appearance appearance;
    bool operator==(const CacheKey&) const = default;
};

}  // namespace

const QImage& grainImage() {
    static const QImage image = [] {
        QImage out(grainSide, grainSide, QImage::Format_Grayscale8);
        const auto& bytes = grainBytes();
        // QImage aligns its scan lines to four bytes, so rows are copied one by one; a single
        // block copy would skew the grain for a side that is not a multiple of four.
        for (int y = 0; y < grainSide; ++y)
            std::copy_n(bytes.data() + y * grainSide, grainSide, out.scanLine(y));
        return out;
    }();
    return image;
}

QImage paintBokeh(QSize size, const BokehTone& tone, platform::Appearance appearance) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const BokehPalette palette = bokehPalette(tone, appearance);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A new QImage holds uninitialised pixels; this opaque fill sets every one before anything is
    // blended over it.
    p.fillRect(image.rect(), qcolor(palette.base, 1));
    p.setPen(Qt::NoPen);
    for (const BokehEllipse& e : bokehEllipses(size.width(), size.height(), tone)) {
        const BokehRgb& c = layerColor(palette, e.layer);
        // Gradient and circle both have radius 1 at the origin, and the transform below stretches
        // them together into the ellipse.
        QRadialGradient gradient(QPointF(0, 0), 1);
        for (const BokehStop& stop : bokehStops(e.layer)) gradient.setColorAt(stop.position, qcolor(c, stop.opacity));
        p.save();
        p.translate(e.cx, e.cy);
        p.scale(e.rx, e.ry);
        p.setBrush(gradient);
        p.drawEllipse(QPointF(0, 0), 1, 1);
        p.restore();
    }
    // The grain, tiled from the centre so it sits the same way at every size.
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.setOpacity(0.25);
    // In an 880 × 580 view the origin is (360, 210).
    const QPointF origin((size.width() - grainSide) / 2.0, (size.height() - grainSide) / 2.0);
    p.setBrushOrigin(origin);
    p.fillRect(image.rect(), QBrush(grainImage()));
    p.end();
    return image;
}

QImage cachedBokeh(QSize size, const BokehTone& tone, platform::Appearance appearance) {
    // A handful of entries: the welcome page, one per step tone, in two appearances at most.
    static std::list<std::pair<CacheKey, QImage>> cache;
    constexpr std::size_t capacity = 24;
    const CacheKey key{size.width(), size.height(), tone, appearance};
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            // Moves the hit to the front without copying it, which keeps the list ordered from
            // most to least recently used.
            cache.splice(cache.begin(), cache, it);
            return cache.front().second;
        }
    }
    cache.emplace_front(key, paintBokeh(size, tone, appearance));
    // The new entry is at the front, so the one dropped here is the least recently used.
    if (cache.size() > capacity) cache.pop_back();
    return cache.front().second;
}

BokehField::BokehField(BokehTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void BokehField::setTone(BokehTone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

void BokehField::paintEvent(QPaintEvent*) {
    // An empty size would give a null image, which no painter can draw on, and would take up a
    // cache entry.
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.drawImage(0, 0, cachedBokeh(size(), tone_, kit::currentAppearance()));
}

}  // namespace tavik::app
