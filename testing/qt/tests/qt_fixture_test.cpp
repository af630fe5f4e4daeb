#include "testing/qt/qt_fixture.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QStyle>

#include <gtest/gtest.h>

namespace tavik::testing::qt {
namespace {

TEST(QtFixture, OffscreenApplicationDrawsChineseInTheAppFont) {
    QApplication& app = application();
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_EQ(app.style()->name(), "fusion");
    EXPECT_EQ(QLocale().name(), "zh_CN");

    QLabel label(QString::fromUtf8("设置"));
    label.show();
    EXPECT_EQ(QFontInfo(label.font()).family(), "Noto Sans CJK SC");
    QPixmap shot = label.grab();
    ASSERT_FALSE(shot.isNull());
    // Something was drawn: the label's glyphs differ from its background somewhere.
    QImage image = shot.toImage();
    QRgb background = image.pixel(0, 0);
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != background;
    EXPECT_TRUE(inked);
}

}  // namespace
}  // namespace tavik::testing::qt
