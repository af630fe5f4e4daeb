/*
 * Builds one QApplication on the first call of application() and keeps it until
 * releaseApplication(), with the test environment calling both. The rest works on widgets under
 * that application: capture() lays out and grabs, clippedTexts() compares the room text needs with
 * the room it has, and drawnAlone() feeds inkWithin(). The applied appearance is shared by the
 * whole process, so a capture affects whatever is painted after it.
 */
#include "testing/qt/qt_fixture.h"

#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "app/kit/qt_translations.h"
#include "app/kit/typography.h"
#include "os/keys/key_layout.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QFontDatabase>
#include <QRawFont>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace tavik::testing::qt {
namespace {

// Returns a reference to the pointer itself, so that application() can fill it and
// releaseApplication() can empty it.
std::unique_ptr<QApplication>& instance() {
    static std::unique_ptr<QApplication> app;
    return app;
}

QString describe(const QWidget* widget, const QString& text) {
    QString name = widget->objectName().isEmpty() ? QString(widget->metaObject()->className()) : widget->objectName();
    return name + " \"" + text + "\"";
}

// How much room a label's text needs against what it has.
bool labelClipped(const QLabel& label) {
    const QString text = label.text();
    if (text.isEmpty()) return false;
    const QRect room = label.contentsRect();
    // Wrapped text folds to the width it is given, so only its height can fall short.
    if (label.wordWrap()) {
        // The height the text wraps to at the label's width, against the height it has.
        return label.heightForWidth(label.width()) > label.height();
    }
    const QFontMetricsF metrics(label.font());
    QSizeF needed;
    // Markup is measured as laid out, not as its tags would read. The document's own margin is
    // dropped because it would add to the size.
    if (Qt::mightBeRichText(text) && label.textFormat() != Qt::PlainText) {
        QTextDocument doc;
        doc.setDefaultFont(label.font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        needed = doc.size();
    } else {
        needed = metrics.size(0, text);
    }
    // The 0.01 absorbs rounding noise: 40.005 needed in 40 gives 40 and fits, while 40.3 gives 41
    // and is clipped.
    return std::ceil(needed.width() - 0.01) > room.width() || std::ceil(needed.height() - 0.01) > room.height();
}

// The size hint covers the style's padding as well as the text, so a button squeezed below it
// counts as clipped.
bool buttonClipped(const QAbstractButton& button) {
    if (button.text().isEmpty()) return false;
    const QSize needed = button.sizeHint();
    return needed.width() > button.width() || needed.height() > button.height();
}

}  // namespace

QApplication& application() {
    auto& app = instance();
    // Only the first call does the setup. The environment is set before the QApplication exists,
    // because its constructor picks the platform plugin.
    if (!app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        // QApplication keeps referring to argc and argv for as long as it lives, so they must be
        // static.
        static int argc = 1;
        static char name[] = "tavik-test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        app::kit::installKitStyle();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        app::kit::applyAppFont();
        // As the app starts: Qt's words in Chinese, keys named by a US layout (offscreen gives none).
        app::kit::installQtTranslations();
        os::keys::install_built_in_key_layout();
        app::kit::setReduceMotion(true);
        app::kit::MacAppearance::apply(app::kit::MacAppearance::light);
    }
    return *app;
}

void QtEnvironment::SetUp() { application(); }

void QtEnvironment::TearDown() { releaseApplication(); }

// Destroys the application at a chosen moment instead of during static destruction; references
// from application() are invalid afterwards.
void releaseApplication() { instance().reset(); }

QImage capture(QWidget& widget, app::kit::MacAppearance appearance) {
    app::kit::MacAppearance::apply(appearance);
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    // A window the test has resized itself keeps that size.
    if (widget.isWindow() && !widget.testAttribute(Qt::WA_Resized)) {
        // Its own size, not adjustSize(), which caps a window to part of the (small) offscreen
        // screen; wrapped text gets the height it needs at that width.
        QSize size = widget.sizeHint();
        if (widget.hasHeightForWidth()) size.setHeight(std::max(size.height(), widget.heightForWidth(size.width())));
        widget.resize(size);
    }
    widget.show();
    // Delivers the pending show and layout events before the grab.
    QApplication::processEvents();
    return widget.grab().toImage();
}

std::vector<std::filesystem::path> captureLightAndDark(QWidget& widget, const std::filesystem::path& dir,
                                                       const std::string& stem) {
    std::vector<std::filesystem::path> written;
    QDir().mkpath(QString::fromStdString(dir.string()));
    for (auto appearance : {app::kit::MacAppearance::light, app::kit::MacAppearance::dark}) {
        const auto path = dir / (stem + "-" + std::string(appearance.rawValue()) + ".png");
        // A failed save leaves its path out, so the result may hold one path or none. The first
        // capture's resize marks a window as resized, so the dark picture keeps the light one's
        // size.
        if (capture(widget, appearance).save(QString::fromStdString(path.string()), "PNG")) written.push_back(path);
    }
    app::kit::MacAppearance::apply(app::kit::MacAppearance::light);
    return written;
}

std::vector<QString> clippedTexts(QWidget& root) {
    std::vector<QString> clipped;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren() leaves out the root itself.
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        // Asks whether the widget would show if the root did, so the root need not be on screen.
        if (widget != &root && !widget->isVisibleTo(&root)) continue;
        // An unset property reads as false, and the exemption does not extend to the widget's
        // children.
        if (widget->property(elidesProperty).toBool()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && labelClipped(*label))
            clipped.push_back(describe(label, label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && buttonClipped(*button))
            clipped.push_back(describe(button, button->text()));
    }
    return clipped;
}

::testing::AssertionResult textFits(QWidget& root) {
    const std::vector<QString> clipped = clippedTexts(root);
    if (clipped.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "text cut short:";
    for (const QString& item : clipped) failure << " " << item.toStdString() << ";";
    return failure;
}

QImage drawnAlone(QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    // The image is in device pixels: a 100x20 widget at ratio 2 gets 200x40. Setting the ratio
    // lets the widget still paint in its own coordinates.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool inkWithin(const QImage& image, const QRect& rect) {
    const qreal ratio = image.devicePixelRatio();
    // Scales to device pixels: at ratio 2, a 20x10 rectangle at (10, 5) becomes 40x20 at (20, 10).
    // Clipping keeps pixel() in range, and a rectangle wholly outside gives false.
    const QRect pixels = QRect(rect.topLeft() * ratio, rect.size() * ratio).intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

bool drawsEveryCharacter(const QString& text, const QFont& font) {
    std::vector<QRawFont> fonts{QRawFont::fromFont(font)};
    for (const QString& family : QFontDatabase::families()) {
        QFont one(family);
        // Without merging, a family answers for its own glyphs and not for a fallback's.
        one.setStyleStrategy(QFont::NoFontMerging);
        fonts.push_back(QRawFont::fromFont(one));
    }
    // UCS-4 joins surrogate pairs, so a character outside the basic plane is checked as one.
    for (char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) continue;
        if (std::none_of(fonts.begin(), fonts.end(), [&](const QRawFont& f) { return f.isValid() && f.supportsCharacter(c); }))
            return false;
    }
    return true;
}

}  // namespace tavik::testing::qt
