/*
 * Makes the kit's fonts, tells whether a text can be drawn with the installed ones, and implements
 * labels that follow the appearance. A KitLabel turns its ink pair and opacity into palette
 * colours in restyle(), which runs at construction, when either changes and when the application
 * palette does. Its size queries go through measures(), a cache tied to the label's current text,
 * font and layout settings, and QLabel does the measuring on a miss. MacTitle adds letter spacing
 * taken from the default locale when it is constructed.
 */
#include "app/kit/typography.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QRawFont>
#include <QLocale>
#include <QMovie>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::app::kit {

using Color = platform::DesignTokens::Color;

QFont font(double size, QFont::Weight weight) {
    QFont f(appFontFamily);
    f.setFamilies({appFontFamily});
    // Rounds to whole pixels and never below 1, because Qt refuses a pixel size of zero or less:
    // 13.5 becomes 14 and 0.2 becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(weight);
    return f;
}

void applyAppFont() { QApplication::setFont(font(13)); }

// True if each character is in the given font or in some installed family; different characters
// may come from different families. White space is skipped, so an empty text counts as drawable.
bool fontsDraw(const QString& text, const QFont& font) {
    // Each font on its own and by its character map: a lookup by script (as metrics or a layout make)
    // for a script no font has makes Qt search every family and warn about each.
    const auto has = [](const QFont& f, char32_t c) {
        QFont alone(f);
        // Without this, Qt could fall back to another font and the answer would not be about this
        // one.
        alone.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(alone);
        return raw.isValid() && raw.supportsCharacter(c);
    };
    std::vector<char32_t> missing;
    for (char32_t c : text.toUcs4())
        if (!QChar::isSpace(c) && !has(font, c)) missing.push_back(c);
    if (missing.empty()) return true;
    const QStringList families = QFontDatabase::families();
    for (char32_t c : missing)
        if (std::none_of(families.begin(), families.end(), [&](const QString& family) { return has(QFont(family), c); }))
            return false;
    return true;
}

QString drawableName(const QString& own, const QString& fallback, const QFont& font) {
    return fontsDraw(own, font) ? own : fallback;
}

double titleTracking(std::string_view languageCode) {
    // Only the bare codes match; "zh-CN" would get the tighter value.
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
    // No loop arises: setPalette() in restyle() sends a PaletteChange, not this event.
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
    return handled;
}

// Results for one state of the label. A new property that affects the size must join Key, or stale
// sizes are returned.
struct KitLabel::Measures {
    // What QLabel's measures of a text depend on.
    struct Key {
        QString text;
        QFont font;
        Qt::TextFormat format;
        Qt::Alignment alignment;
        Qt::TextInteractionFlags interaction;
        bool wordWrap;
        int margin, indent, frame;
        QMargins contents;
        bool operator==(const Key&) const = default;
    } key;
    std::optional<QSize> hint, minimum;
    std::vector<std::pair<int, int>> heights;  // width, height
};

// Returns null for a movie or pixmap, whose size the key does not cover; callers then ask QLabel.
// The pointer holds only until a call finds the key changed and replaces the whole cache.
KitLabel::Measures* KitLabel::measures() const {
    if (movie() || !pixmap().isNull()) return nullptr;
    // Polishing can change the font, which is part of the key, so it comes first.
    ensurePolished();
    Measures::Key key{text(), font(), textFormat(), alignment(), textInteractionFlags(), wordWrap(),
                      margin(), indent(), frameWidth(), contentsMargins()};
    if (!measures_ || !(measures_->key == key)) measures_ = std::make_shared<Measures>(Measures{std::move(key), {}, {}, {}});
    return measures_.get();
}

QSize KitLabel::sizeHint() const {
    Measures* m = measures();
    if (!m) return QLabel::sizeHint();
    if (!m->hint) m->hint = QLabel::sizeHint();
    return *m->hint;
}

QSize KitLabel::minimumSizeHint() const {
    Measures* m = measures();
    if (!m) return QLabel::minimumSizeHint();
    if (!m->minimum) m->minimum = QLabel::minimumSizeHint();
    return *m->minimum;
}

int KitLabel::heightForWidth(int width) const {
    Measures* m = measures();
    if (!m) return QLabel::heightForWidth(width);
    for (const auto& [w, h] : m->heights)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    // Keeps the last eight widths measured; a ninth pushes out the oldest.
    if (m->heights.size() >= 8) m->heights.erase(m->heights.begin());
    m->heights.emplace_back(width, h);
    return h;
}

void KitLabel::restyle() {
    QPalette p = palette();
    // Starts from the token each time, so repeated calls do not fade the label further.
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
    // This policy replaces the one setWordWrap() adjusted, so height-for-width must be switched on
    // again.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace tavik::app::kit
