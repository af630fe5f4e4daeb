// Icons as images and views: the template image of a TavikIcon, the tinted icon view, and the
// animated voice glyph.
#pragma once

#include "app/kit/appearance.h"
#include "platform/icons/tavik_icon.h"

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <array>

class QPainter;
class QTimer;

namespace tavik::app::kit {

QPainterPath painterPath(const platform::PathData& path);

// The icon drawn black on transparent: side × side logical pixels at the device pixel ratio,
// scaled side / 24, round caps and joins, `lineWidth` in icon units (it grows with the side), the
// case's filled paths filled as well as stroked. Named as the template image it stands for
// (`template` is a keyword).
QImage template_(const platform::TavikIcon& icon, double side, double lineWidth, double devicePixelRatio = 1);
// The same as a mask icon: the kit style draws it in a menu in the colour of the item's text.
QIcon templateIcon(const platform::TavikIcon& icon, double side, double lineWidth);
// The mask in one colour, alpha kept.
QImage tinted(const QImage& mask, const QColor& color);

// An icon as a view draws it: which one, its side and its line width.
struct IconSpec {
    platform::TavikIcon icon;
    double side;
    double lineWidth;
    // Draws it in `color`, centred in `box`.
    void paint(QPainter& painter, const QRectF& box, const QColor& color, double devicePixelRatio) const;
};

// A template icon in a token colour.
class MacIcon : public QWidget {
    Q_OBJECT

public:
    MacIcon(platform::TavikIcon icon, double side, double lineWidth, const Pair& ink, QWidget* parent = nullptr);
    void setIcon(platform::TavikIcon icon);
    void setInk(const Pair& ink);
    void setInkColor(const QColor& color);  // a colour the owner animates
    // The ink at a strength, read from the current appearance at every paint.
    void setInkOpacity(double opacity);
    platform::TavikIcon icon() const { return spec_.icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconSpec spec_;
    Pair ink_;
    double inkOpacity_ = 1;
    std::optional<QColor> inkColor_;
};

// Heights of the voice glyph's four bars at glyph height h; `t` in seconds since the reference
// date when animated, ignored (still glyph) otherwise.
std::array<double, 4> voiceGlyphBarHeights(double h, bool animated, double t);

// Four capsules that breathe while `live` (and reduce motion is off); a still glyph otherwise.
class VoiceGlyph : public QWidget {
    Q_OBJECT

public:
    VoiceGlyph(double height, const Pair& ink, bool live, QWidget* parent = nullptr);
    void setLive(bool live);
    bool isAnimating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    double height_;
    Pair ink_;
    bool live_;
    QTimer* timer_;
};

}  // namespace tavik::app::kit
