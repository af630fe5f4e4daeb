#include "app/kit/typography.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>

namespace tavik::app::kit {

using Color = platform::DesignTokens::Color;

QFont font(double size, QFont::Weight weight) {
    QFont f(appFontFamily);
    f.setFamilies({appFontFamily});
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(weight);
    return f;
}

void applyAppFont() { QApplication::setFont(font(13)); }

double titleTracking(std::string_view languageCode) {
    return languageCode == "zh" || languageCode == "ja" ? -0.02 : -0.04;
}

double titleTracking() {
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return titleTracking("");
    return titleTracking(QLocale::languageToCode(locale.language()).toStdString());
}

KitLabel::KitLabel(const QString& text, const Pair& ink, QWidget* parent) : QLabel(text, parent), ink_(ink) {
    restyle();
}

void KitLabel::setInk(const Pair& ink) {
    ink_ = ink;
    restyle();
}

void KitLabel::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    restyle();
}

bool KitLabel::event(QEvent* event) {
    // The application palette changes with the appearance; the label's own colour follows.
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
    return handled;
}

void KitLabel::restyle() {
    QPalette p = palette();
    QColor ink = color(ink_);
    ink.setAlphaF(ink.alphaF() * float(opacity_));  // the token's own alpha is kept
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    setPalette(p);
}

MacTitle::MacTitle(const QString& text, double size, QWidget* parent)
    : KitLabel(text, Color::macInk, parent), size_(size), tracking_(titleTracking() * size) {
    QFont f = kit::font(size, QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking_);
    setFont(f);
    setWordWrap(true);
    // Never shorter than its wrapped lines: layouts ask it for its height at their width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace tavik::app::kit
