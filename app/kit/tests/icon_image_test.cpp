#include "app/kit/icon_image.h"

#include "testing/qt/qt_fixture.h"

#include <QPainterPath>

#include <gtest/gtest.h>

namespace tavik::app::kit {
namespace {

using platform::TavikIcon;

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(IconTemplate, CheckIsTwoUnitRoundEndedStrokesThatScaleWithTheSide) {
    const QImage small = template_(TavikIcon::check, 24, 2);
    ASSERT_EQ(small.size(), QSize(24, 24));
    // Pixel centres on the two strokes (20, 6)→(9, 17)→(4, 12) are fully inked; 2.1 units off, blank.
    EXPECT_EQ(alphaAt(small, 14, 11), 255);
    EXPECT_EQ(alphaAt(small, 6, 14), 255);
    EXPECT_EQ(alphaAt(small, 9, 16), 255);
    EXPECT_EQ(alphaAt(small, 16, 12), 0);
    EXPECT_EQ(alphaAt(small, 4, 15), 0);
    // Past each end a round cap of radius 1 covers a quarter disc of the corner pixel (≈ 0.79);
    // a flat end would leave it blank. Further out nothing.
    EXPECT_GT(alphaAt(small, 20, 5), 150);
    EXPECT_GT(alphaAt(small, 3, 11), 150);
    EXPECT_EQ(alphaAt(small, 21, 4), 0);
    EXPECT_EQ(alphaAt(small, 2, 10), 0);
    // 1.4 pixels from the centre line is outside a 2-pixel stroke (at most a sliver)...
    EXPECT_LT(alphaAt(small, 15, 12), 100);

    const QImage large = template_(TavikIcon::check, 48, 2);
    ASSERT_EQ(large.size(), QSize(48, 48));
    EXPECT_EQ(alphaAt(large, 29, 23), 255);
    EXPECT_EQ(alphaAt(large, 12, 29), 255);
    // ...and inside the 4-pixel stroke at side 48.
    EXPECT_GT(alphaAt(large, 29, 24), 200);
    EXPECT_EQ(alphaAt(large, 40, 11), 255);  // within the 2-pixel round cap
    EXPECT_EQ(alphaAt(large, 42, 9), 0);
    EXPECT_EQ(alphaAt(large, 33, 25), 0);

    // Drawn at a device pixel ratio of 2 the image has twice the pixels and the same logical size.
    const QImage sharp = template_(TavikIcon::check, 24, 2, 2);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(24, 24));
    EXPECT_EQ(sharp.convertToFormat(QImage::Format_ARGB32), large.convertToFormat(QImage::Format_ARGB32));
}

// The two filled icons differ from their outlines only inside the filled path.
TEST(IconTemplate, FilledVariantsDifferOnlyInsideTheFilledPath) {
    struct Pair {
        TavikIcon outline, filled;
        int path;
    };
    for (const Pair& p : {Pair{TavikIcon::mic, TavikIcon::micFilled, 2}, Pair{TavikIcon::shift, TavikIcon::shiftFilled, 0}}) {
        const QImage a = template_(p.outline, 48, 2);
        const QImage b = template_(p.filled, 48, 2);
        QPainterPath fill = painterPath(p.filled.paths().at(p.path));
        fill = QTransform::fromScale(2, 2).map(fill);
        int differing = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ++differing;
                EXPECT_TRUE(fill.contains(QPointF(x + 0.5, y + 0.5))) << p.filled.name() << " at " << x << "," << y;
            }
        EXPECT_GT(differing, 20) << p.filled.name();
    }
}

TEST(IconTemplate, EveryIconDrawsSomething) {
    for (const TavikIcon& icon : TavikIcon::allCases) {
        const QImage image = template_(icon, 24, 2);
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10) << icon.name();
    }
}

TEST(IconTemplate, TintingKeepsCoverageAndMaskIconsAreMasks) {
    EXPECT_TRUE(templateIcon(TavikIcon::mic, 16, 2).isMask());
    const QImage mask = template_(TavikIcon::check, 24, 2);
    const QImage red = tinted(mask, QColor(255, 0, 0)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(red.pixel(14, 11), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(red.pixel(16, 12)), 0);
    EXPECT_EQ(qAlpha(red.pixel(20, 5)), qAlpha(mask.pixel(20, 5)));
}

}  // namespace
}  // namespace tavik::app::kit
