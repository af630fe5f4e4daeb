// The page kit offscreen: the heading, the column's width limit, the divider's ends, the note.
#include "app/pages/kit/page_kit.h"
#include "app/pages/kit/web_addresses.h"
#include "app/testing/fake_url_opener.h"
#include "testing/qt/qt_fixture.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;
using kit::MacAppearance;

TEST(PageKitView, HeadingHelpAndWrapping) {
    PageHeading bare("我的词", std::nullopt, std::nullopt);
    EXPECT_EQ(bare.detailLabel(), nullptr);
    EXPECT_EQ(bare.helpButton(), nullptr);

    PageHeading helped("我的词", QString("只存在这台电脑上。"), kit::HelpTopic{"vocabulary", "我的词", "说明"});
    helped.resize(400, 200);
    qt::capture(helped, MacAppearance::light);
    ASSERT_NE(helped.helpButton(), nullptr);
    // The help button follows the title with no gap of its own.
    const int titleRight = helped.titleLabel()->mapTo(&helped, QPoint(helped.titleLabel()->width(), 0)).x();
    EXPECT_EQ(helped.helpButton()->mapTo(&helped, QPoint(0, 0)).x(), titleRight);

    const QString longTitle = QString("很长的标题").repeated(20);
    PageScaffold page(longTitle, QString("很长的说明").repeated(40), std::nullopt, nullptr, new QLabel("内容"));
    page.resize(600, 500);
    qt::capture(page, MacAppearance::light);
    EXPECT_GT(page.heading()->titleLabel()->height(), 2 * QFontMetrics(page.heading()->titleLabel()->font()).height());
    EXPECT_TRUE(qt::textFits(page));
}

TEST(PageKitView, ColumnStaysAt1280AndTheDividerStops16Short) {
    PageScaffold page("数据", std::nullopt, std::nullopt, nullptr, new Card(16, new QLabel("卡片")));
    page.resize(2000, 600);
    qt::capture(page, MacAppearance::light);
    EXPECT_EQ(page.column()->width(), PageScaffold::maxColumnWidth);
    EXPECT_EQ(page.column()->x(), 0);

    RowDivider divider(0);
    divider.resize(100, 1);
    const QImage image = qt::capture(divider, MacAppearance::light);
    const qreal dpr = image.devicePixelRatio();
    const auto line = QColor(image.pixel(QPoint(1, 0) * dpr));
    const auto past = QColor(image.pixel(QPoint(90, 0) * dpr));
    EXPECT_EQ(line, kit::color(platform::DesignTokens::Color::macLine));
    EXPECT_NE(past, line);
    EXPECT_EQ(QColor(image.pixel(QPoint(83, 0) * dpr)), line);
}

TEST(PageKitView, EmptyNoteCentresEveryLine) {
    EmptyNote note("还没有记录\n说一句话试试");
    note.resize(500, 200);
    qt::capture(note, MacAppearance::dark);
    EXPECT_TRUE(note.textLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(note.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(qt::textFits(note));
}

TEST(PageKitView, PrivacyLinkOpensThePrivacyPage) {
    FakeUrlOpener opener;
    WebAddresses::setOriginForTesting("https://site.example");
    std::unique_ptr<QPushButton> link(privacyPolicyLink(opener));
    link->click();
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://site.example/privacy"});
    WebAddresses::setOriginForTesting("not a url");
    std::unique_ptr<QPushButton> none(privacyPolicyLink(opener));
    none->click();
    EXPECT_EQ(opener.opened().size(), 1u);
    WebAddresses::setOriginForTesting(std::nullopt);
}

}  // namespace
}  // namespace tavik::app
