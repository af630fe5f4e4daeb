// The page kit offscreen: the heading, the column's width limit, the dividers' ends, the note, the
// line-spaced label's pitch, its short last lines and whole 「…」 names, the selectable label that
// keeps its last lines long; PNGs of the heading go to $TAVIK_PNG_DIR.
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "app/kit/spaced_label.h"
#include "app/pages/kit/web_addresses.h"
#include "app/testing/fake_url_opener.h"
#include "testing/qt/qt_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTextLayout>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;
using kit::MacAppearance;
using Color = platform::DesignTokens::Color;

std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-window-png";
}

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
    // The detail's lines stand 2 apart.
    auto* detail = qobject_cast<SpacedLabel*>(page.heading()->detailLabel());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->lineSpacing(), 2);
    qt::captureLightAndDark(page, pngDir(), "page-heading-long");

    PageScaffold style("个性化风格", QString("默认关闭。从你采用的 AI 结果里学你的用词、句长、语气，让之后的结果更像你。"),
                       kit::HelpTopic{"writing-style", "个性化风格", "说明"}, nullptr, new Card(20, new QLabel("卡片")));
    style.resize(360, 300);
    qt::captureLightAndDark(style, pngDir(), "page-heading-detail");
    EXPECT_TRUE(qt::textFits(style));
}

TEST(PageKitView, SpacedLabelPutsItsSpacingBetweenLinesOnly) {
    const QString text = QString("很长的说明").repeated(12);
    SpacedLabel tight(text, Color::macMuted, kit::font(13), 0);
    const int lines = int(tight.lines(200).size());
    ASSERT_GE(lines, 3);
    for (double spacing : {2.0, 3.0, 4.0}) {
        SpacedLabel spaced(text, Color::macMuted, kit::font(13), spacing);
        EXPECT_EQ(spaced.lines(200).size(), lines);
        EXPECT_NEAR(spaced.heightForWidth(200) - tight.heightForWidth(200), (lines - 1) * spacing, 1) << spacing;
        // One line: no spacing at all.
        EXPECT_EQ(spaced.heightForWidth(QWIDGETSIZE_MAX), tight.heightForWidth(QWIDGETSIZE_MAX));
    }

    // It paints its text in its ink, every line of it.
    SpacedLabel shown(text, Color::macInk, kit::font(13), 4);
    shown.resize(200, shown.heightForWidth(200));
    const QImage image = qt::capture(shown, MacAppearance::light);
    const qreal dpr = image.devicePixelRatio();
    int lastInkRow = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) lastInkRow = y;
    EXPECT_GT(lastInkRow / dpr, shown.height() - QFontMetricsF(shown.font()).height());
    EXPECT_TRUE(qt::textFits(shown));
}

TEST(PageKitView, SpacedLabelLeavesNoFewCharactersAloneOnALastLine) {
    struct Case {
        QString text;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        // A last line of four characters takes the sentence from its comma.
        {"在任何 App 里按一个键说话，说完，整理好的文字就写在光标处。", 420,
         {"在任何 App 里按一个键说话，说完，", "整理好的文字就写在光标处。"}},
        // Each paragraph on its own.
        {"短的一行。\n先花两分钟：登录、两项系统权限，再把四个用法各试一遍。", 420,
         {"短的一行。", "先花两分钟：登录、两项系统权限，", "再把四个用法各试一遍。"}},
        // No pause to break at: just enough characters go down.
        {"一二三四五六七八九十一二三四五六七八九十一二", 320, {"一二三四五六七八九十一二三四五六七", "八九十一二"}},
        // Too narrow for five: the longest last line the line count allows.
        {"还差一步就能用语音", 70, {"还差一", "步就能", "用语音"}},
        // What fits on one line, or ends long enough, stays as it is.
        {"好。", 420, {"好。"}},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五", 320, {"一二三四五六七八九十一二三四五六七八九十", "一二三四五"}},
    };
    for (const Case& c : cases) {
        SpacedLabel label(c.text, Color::macMuted, kit::font(16), 4);
        EXPECT_EQ(label.lines(c.width), c.lines) << c.text.toStdString();
    }
}

TEST(PageKitView, LineBreaksKeepNamesWholeAndLeaveNoCharacterAlone) {
    struct Case {
        QString text;
        double size;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        // A 「…」 name the line would split goes down whole, in the middle of a paragraph as at its end.
        {"处理完不保存，也不用于训练模型。随时可以在「账号 › 隐私与同意」关掉「AI 处理」。", 11, 240,
         {"处理完不保存，也不用于训练模型。随时可以在", "「账号 › 隐私与同意」关掉「AI 处理」。"}},
        {"处理完不保存，也不用于训练模型。随时可以在「账号 › 隐私与同意」关掉「AI 处理」。", 11, 200,
         {"处理完不保存，也不用于训练模型。随时", "可以在「账号 › 隐私与同意」关掉", "「AI 处理」。"}},
        {"在登录界面选 X11 会话（如「GNOME on Xorg」）再登录", 14, 240,
         {"在登录界面选 X11 会话（如", "「GNOME on Xorg」）再登录"}},
        // A name longer than a line breaks where it must.
        {"「一二三四五六七八九十一二三四五六七八九十」", 14, 100,
         {"「一二三四五", "六七八九十一", "二三四五六七", "八九十」"}},
        // No one or two characters alone on a last line: "表。", "件。", "一次。".
        {"明天下午三点的会改到四点，记得带上季度报表。", 14, 302, {"明天下午三点的会改到四点，", "记得带上季度报表。"}},
        {"帮我写一封请假邮件。", 14, 122, {"帮我写一封", "请假邮件。"}},
        {"结果在右边的练习框里。在任何 App 里都这样用；想再练就再说一次。", 12, 300,
         {"结果在右边的练习框里。在任何 App 里都这样用；想再", "练就再说一次。"}},
    };
    for (const Case& c : cases) {
        const QStringList lines = wrappedLines(c.text, kit::font(c.size), c.width);
        EXPECT_EQ(lines, c.lines) << c.text.toStdString() << " at " << c.width << ": " << lines.join("|").toStdString();
    }
}

// The lines a word-wrapped QLabel shows at `width`.
QStringList labelLines(const QString& text, const QFont& font, int width) {
    QStringList out;
    for (const QString& paragraph : text.split('\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            out << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

TEST(PageKitView, TailKeepingLabelWrapsNarrowerWithTheSameLines) {
    struct Case {
        QString text;
        int width;
        bool narrows;
    };
    const Case cases[] = {
        // "表。" and "件。" alone: narrower, the same number of lines.
        {"明天下午三点的会改到四点，记得带上季度报表。", 150, true},
        {"明天下午三点的会改到四点，记得带上季度报表。", 302, true},
        {"帮我写一封请假邮件。", 122, true},
        // Last lines long enough, or one line: as a plain label.
        {"明天下午三点的会改到四点，记得带上季度报表。", 122, false},
        {"明天下午三点的会改到四点，记得带上季度报表。", 400, false},
        {"Could you send me the slides before the meeting?", 122, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.width));
        TailKeepingLabel label(c.text, Color::macInk, kit::font(14));
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.resize(c.width, label.heightForWidth(c.width));
        qt::capture(label, MacAppearance::light);  // shown: it has had its resize
        const QStringList plain = labelLines(c.text, label.font(), c.width);
        const QStringList shown = labelLines(c.text, label.font(), label.contentsRect().width());
        EXPECT_EQ(label.narrowing() > 0, c.narrows) << shown.join("|").toStdString();
        EXPECT_EQ(shown.size(), plain.size());
        if (c.narrows) {
            EXPECT_GE(shown.back().size(), SpacedLabel::shortestTail);
        } else {
            EXPECT_EQ(shown, plain);
        }
        // As tall as its lines at the width it was given, and laid out at that height.
        kit::KitLabel same(c.text, Color::macInk);
        same.setFont(label.font());
        same.setWordWrap(true);
        same.setTextInteractionFlags(Qt::TextSelectableByMouse);
        EXPECT_EQ(label.heightForWidth(c.width), same.heightForWidth(c.width));
        EXPECT_TRUE(qt::textFits(label));
    }
}

TEST(PageKitView, TailKeepingLabelMeasuresAsTheTextItDraws) {
    // Measured without the text document it is drawn through: as tall as a plain label wrapped at
    // the width it keeps, at every width, and as narrow as its widest word.
    const QString texts[] = {
        "明天下午三点的会改到四点，记得带上季度报表。",
        "Could you send me the slides before the meeting?",
        "第一段：接口已经联调完毕。\n第二段，前端还差两个页面，预计周五可以提测。",
        "see https://example.com/a/very/long/address/that/does/not/break 好",
        "好",
    };
    for (const QString& text : texts) {
        for (int weight : {QFont::Normal, QFont::DemiBold}) {
            TailKeepingLabel label(text, Color::macInk, kit::font(14, QFont::Weight(weight)));
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            kit::KitLabel same(text, Color::macInk);
            same.setFont(label.font());
            same.setWordWrap(true);
            same.setTextInteractionFlags(Qt::TextSelectableByMouse);
            EXPECT_EQ(label.minimumSizeHint().width(), same.minimumSizeHint().width()) << text.toStdString();
            // Every ninth width, and the widths about the one that holds each paragraph on one line.
            std::vector<int> widths;
            for (int width = 40; width < 700; width += 9) widths.push_back(width);
            const int natural = label.sizeHint().width();
            for (int width : {natural - 1, natural, natural + 1}) widths.push_back(width);
            for (int width : widths) {
                const int kept = tailKeepingWidth(text, label.font(), width);
                ASSERT_EQ(label.heightForWidth(width), same.heightForWidth(kept))
                    << text.toStdString() << " at " << width;
            }
            // Given its hinted size, it shows all of itself.
            label.resize(label.sizeHint());
            qt::capture(label, MacAppearance::light);
            EXPECT_TRUE(qt::textFits(label)) << text.toStdString();
        }
    }
}

TEST(PageKitView, TailKeepingLabelDrawsAsTheDocumentOfAPlainLabel) {
    // Drawn from its own layout while nothing is selected: pixel for pixel what a plain selectable
    // label draws at the width it wraps at, left to right or right to left.
    const QString texts[] = {
        "明天下午三点的会改到四点，记得带上季度报表。",
        "Could you send me the slides before the meeting?",
        "第一段：接口已经联调完毕。\n第二段，前端还差两个页面。",
        "هل يمكنك إرسال الشرائح قبل الاجتماع؟",
    };
    for (const QString& text : texts) {
        for (int width : {130, 220, 400}) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            TailKeepingLabel label(text, Color::macInk, kit::font(14));
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            label.resize(width, label.heightForWidth(width));
            const QImage drawn = qt::capture(label, MacAppearance::light);
            const QRect room = label.contentsRect();
            kit::KitLabel same(text, Color::macInk);
            same.setFont(label.font());
            same.setWordWrap(true);
            same.setAlignment(label.alignment());
            same.setTextInteractionFlags(Qt::TextSelectableByMouse);
            same.resize(room.size());
            EXPECT_EQ(drawn.copy(room), qt::capture(same, MacAppearance::light));
        }
    }
}

TEST(PageKitView, ColumnStaysAt1280AndTheDividersEnds) {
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

    // A card's hairline runs the whole width.
    Hairline hairline;
    hairline.resize(100, 1);
    const QImage full = qt::capture(hairline, MacAppearance::light);
    EXPECT_EQ(QColor(full.pixel(QPoint(0, 0) * dpr)), line);
    EXPECT_EQ(QColor(full.pixel(QPoint(99, 0) * dpr)), line);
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
