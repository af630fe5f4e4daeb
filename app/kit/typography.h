// Fonts and titles. The app font is named explicitly: left to fontconfig, Han characters come out
// in Japanese glyph shapes under most locales. Sizes are logical pixels (the design's points).
#pragma once

#include "app/kit/appearance.h"

#include <QFont>
#include <QLabel>

#include <memory>

#include <string_view>

namespace tavik::app::kit {

inline constexpr const char* appFontFamily = "Noto Sans CJK SC";

// The app font at `size` logical pixels and the given weight.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// Makes the app font (13) the application's default; call once the application exists.
void applyAppFont();

// Whether some installed font has a glyph for every character of `text` (spaces aside): `font`
// itself, or any other family the font database knows.
bool fontsDraw(const QString& text, const QFont& font);
// A name written in its own script where an installed font draws it, else `fallback` (a name that
// the app's font draws): without a font for the script the name would show as empty boxes.
QString drawableName(const QString& own, const QString& fallback, const QFont& font);

// Letter spacing of large titles as a fraction of their size: −0.02 for Chinese and Japanese,
// −0.04 otherwise (and without a language).
double titleTracking(std::string_view languageCode);
// The same for the language of the default locale.
double titleTracking();

// A label whose text colour is a token, re-read whenever the appearance changes.
class KitLabel : public QLabel {
    Q_OBJECT

public:
    KitLabel(const QString& text, const Pair& ink, QWidget* parent = nullptr);
    void setInk(const Pair& ink);
    // Fades the text (1 opaque, 0 gone) without a graphics effect.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    // QLabel lays its text out afresh for each of these, and a layout asks a wrapped label
    // several times per pass; the answers are kept while what they depend on stays the same.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    struct Measures;
    Measures* measures() const;  // none for a picture or a movie
    void restyle();
    Pair ink_;
    double opacity_ = 1;
    mutable std::shared_ptr<Measures> measures_;
};

// A page title: heavy, tracked tighter by language, wrapping onto further lines, never cut.
class MacTitle : public KitLabel {
    Q_OBJECT

public:
    MacTitle(const QString& text, double size, QWidget* parent = nullptr);
    double size() const { return size_; }
    // The letter spacing in pixels; the font holds the nearest value it can store (1/64 pixel).
    double tracking() const { return tracking_; }

private:
    double size_;
    double tracking_;
};

}  // namespace tavik::app::kit
