#include "testing/qt/qt_fixture.h"
#include "testing/qt/paste_chord.h"

#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "os/keys/key_layout.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavik::testing::qt {
namespace {

TEST(QtFixture, OffscreenApplicationDrawsChineseInTheAppFont) {
    QApplication& app = application();
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    // The app's own style, over Fusion.
    auto* style = dynamic_cast<app::kit::KitStyle*>(app.style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), "fusion");
    EXPECT_EQ(QLocale().name(), "zh_CN");
    EXPECT_TRUE(app::kit::reduceMotion());
    // As the app has them: Qt's words in Chinese, key names though offscreen gives no layout.
    EXPECT_EQ(QLineEdit::tr("&Paste"), QString::fromUtf8("粘贴(&P)"));
    ASSERT_NE(os::keys::installed_key_layout(), nullptr);
    EXPECT_EQ(os::keys::installed_key_layout()->label(14), "E");

    QLabel label(QString::fromUtf8("设置"));
    label.show();
    EXPECT_EQ(QFontInfo(label.font()).family(), "Noto Sans CJK SC");
    QImage image = capture(label, app::kit::MacAppearance::light);
    ASSERT_FALSE(image.isNull());
    // Something was drawn: the label's glyphs differ from its background somewhere.
    QRgb background = image.pixel(0, 0);
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != background;
    EXPECT_TRUE(inked);
}

TEST(QtFixture, TextFitCheckFailsOnALabelCutShort) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* roomy = new QLabel(QString::fromUtf8("历史记录"));
    auto* cut = new QLabel(QString::fromUtf8("这一行文字比它的宽度长得多"));
    cut->setObjectName("cut");
    cut->setFixedWidth(40);
    column->addWidget(roomy);
    column->addWidget(cut);
    window.show();
    QApplication::processEvents();

    std::vector<QString> clipped = clippedTexts(window);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_TRUE(clipped[0].startsWith("cut")) << clipped[0].toStdString();
    EXPECT_FALSE(textFits(window));

    // A wrapping label too short for its lines is cut short too.
    cut->setWordWrap(true);
    cut->setFixedHeight(cut->fontMetrics().height());
    QApplication::processEvents();
    EXPECT_EQ(clippedTexts(window).size(), 1u);

    // One the design lets elide is left alone; a hidden one is not looked at.
    cut->setProperty(elidesProperty, true);
    EXPECT_TRUE(textFits(window));
    cut->setProperty(elidesProperty, false);
    cut->hide();
    EXPECT_TRUE(textFits(window));
}

TEST(QtFixture, FakeKeySynthPastesIntoTheFocusedField) {
    application();
    os::keys::FakeKeySynth keys;
    keys.setOnPaste([](os::keys::PasteChord chord) { sendPasteChordToFocus(chord); });
    QApplication::clipboard()->setText(QString::fromUtf8("你好"));

    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(keys.paste(os::keys::PasteChord::controlV));
    EXPECT_EQ(field->text(), QString::fromUtf8("你好"));

    window.hide();
    QApplication::processEvents();
    EXPECT_FALSE(sendPasteChordToFocus(os::keys::PasteChord::controlV));
}

}  // namespace
}  // namespace tavik::testing::qt
