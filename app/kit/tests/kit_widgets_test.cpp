// The kit's views offscreen, in the shared test application.
#include "app/dictation/shortcut.h"
#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/kit/help.h"
#include "app/kit/hover_highlight.h"
#include "app/kit/icon_image.h"
#include "app/kit/keycap.h"
#include "app/kit/kit_style.h"
#include "app/kit/motion.h"
#include "app/kit/spaced_label.h"
#include "app/kit/switch_paint.h"
#include "app/kit/typography.h"
#include "testing/qt/contrast.h"
#include "testing/qt/qt_fixture.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace tavik::app::kit {
namespace {

using app::Shortcut;

using Color = platform::DesignTokens::Color;
using testing::qt::textFits;

// Gives an opaque colour, so comparing it with color() works only for tokens that have no
// transparency.
QColor rgb(const platform::DesignTokens::RGB& c) { return QColor(c.red, c.green, c.blue); }

// No events are processed between apply() and the checks, so the label must already be recoloured
// when apply() returns. The appearance belongs to the application, not to the label.
TEST(KitAppearance, ApplySwitchesTheColoursAndRecolorsLabels) {
    KitLabel label("标题", Color::macInk);
    MacAppearance::apply(MacAppearance::dark);
    EXPECT_EQ(currentAppearance(), platform::Appearance::dark);
    EXPECT_EQ(color(Color::macInk), rgb(Color::macInk.dark));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), rgb(Color::macInk.dark));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), rgb(Color::macCanvas.dark));
    MacAppearance::apply(MacAppearance::light);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), rgb(Color::macInk.light));
    // No portal answers here: "system" follows the platform palette, which is light.
    MacAppearance::apply(MacAppearance::system);
    // applied() keeps the choice as made, system, while currentAppearance() gives what it resolves
    // to, light or dark.
    EXPECT_EQ(MacAppearance::applied(), MacAppearance::system);
    EXPECT_EQ(currentAppearance(), platform::Appearance::light);
    // Puts back the light appearance, which would otherwise carry over as system into the tests
    // that follow.
    MacAppearance::apply(MacAppearance::light);
}

TEST(KitTitle, TrackingFollowsTheLanguageAndLongTitlesWrap) {
    {
        // Relies on the default locale being Chinese at this point; the title itself is given no
        // language.
        MacTitle title("历史记录", 28);
        EXPECT_DOUBLE_EQ(title.tracking(), -0.56);
        // QFont keeps letter spacing in sixty-fourths of a pixel, so -0.56 cannot be stored
        // exactly and one such step is allowed. tracking() returns the unrounded number.
        EXPECT_NEAR(title.font().letterSpacing(), -0.56, 1.0 / 64);
        EXPECT_EQ(title.font().letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_TRUE(title.wordWrap());
    }
    // A title takes its tracking from the default locale while it is constructed, so the locale is
    // switched first and a new title made for each language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MacTitle english("History", 28);
    EXPECT_DOUBLE_EQ(english.tracking(), -1.12);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_DOUBLE_EQ(MacTitle("履歴", 28).tracking(), -0.56);
    // The default locale is shared by the process: the title below and later tests expect Chinese
    // again.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

    // A long title asks for the lines it wraps to, and fits in them.
    MacTitle title("一个相当长的页面标题，在窄窗口里要折成几行而不是被截断", 28);
    ASSERT_TRUE(title.hasHeightForWidth());
    // At 28 pixels the 27 full-width characters come to roughly 740 pixels, which takes at least
    // four lines at width 218. That is well beyond the two line heights checked below.
    title.resize(218, title.heightForWidth(218));
    title.show();
    EXPECT_GT(title.height(), 2 * title.fontMetrics().height());
    EXPECT_TRUE(textFits(title));
}

// The widgets nest as outer > inner > innermost > nested, with plain directly in outer. The size
// hints are asked for again after each change, so compactness must be looked up along the parents
// and not fixed when a button is made.
TEST(KitButtons, CompactComesFromTheNearestContainer) {
    QWidget outer;
    auto* inner = new QWidget(&outer);
    auto* innermost = new QWidget(inner);
    auto* plain = new MacButton(ButtonStyle::primary, "继续", &outer);
    auto* nested = new MacButton(ButtonStyle::secondary, "取消", innermost);
    EXPECT_EQ(plain->sizeHint().height(), 40);
    EXPECT_EQ(nested->sizeHint().height(), 40);
    // Reaches nested through two containers that have no setting of their own.
    setCompactButtons(&outer, true);
    EXPECT_EQ(plain->sizeHint().height(), 32);
    EXPECT_EQ(nested->sizeHint().height(), 32);
    // An explicit false is not the same as no setting: it ends the search at inner, so nested is
    // full size again while plain still follows outer.
    setCompactButtons(inner, false);
    EXPECT_EQ(nested->sizeHint().height(), 40);
    EXPECT_EQ(plain->sizeHint().height(), 32);
}

// The state reports the three flags as they are, even in a combination such as disabled and
// pressed. Deciding which flag wins is left to buttonLook(), which gives the resting fill here.
TEST(KitButtons, StateFollowsTheButton) {
    MacButton button(ButtonStyle::secondary, "保存");
    button.setEnabled(false);
    button.setHovered(true);
    button.setDown(true);
    const ButtonState state = button.state();
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.hovered);
    EXPECT_TRUE(state.pressed);
    EXPECT_EQ(buttonLook(button.style(), state).fill, Color::macRaised);
    // The label fits the width the button asks for.
    button.resize(button.sizeHint());
    EXPECT_TRUE(textFits(button));
}

TEST(KitShortcutCaps, OneUnlitCapPerKeyLabelOrUnset) {
    // Right Option alone (key code 61, no modifier flags).
    ShortcutCaps caps(std::optional<Shortcut>(Shortcut{61, 0}), 17);
    auto keys = caps.keycaps();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->label(), QString::fromUtf8("右 Alt"));
    EXPECT_FALSE(keys[0]->isLit());
    // 17 is the cap height, so a cap is never narrower than it is high.
    EXPECT_GE(keys[0]->sizeHint().width(), 17);

    caps.setKeyLabels(std::vector<std::string>{"Ctrl", "Shift", "D"});
    // The list holds plain pointers to the caps as they were at the earlier call, so it has to be
    // read again once the labels change.
    keys = caps.keycaps();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2]->label(), "D");

    // No labels at all means no shortcut: the caps go and a text saying so takes their place.
    caps.setKeyLabels(std::nullopt);
    EXPECT_TRUE(caps.keycaps().empty());
    EXPECT_TRUE(ShortcutCaps(std::optional<Shortcut>(), 17).keycaps().empty());
    // With the caps gone, the first QLabel found below the widget is expected to be that text; the
    // assertion keeps a missing one from being dereferenced.
    auto* none = caps.findChild<QLabel*>();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QString::fromUtf8("未设置"));
    caps.show();
    QApplication::processEvents();
    EXPECT_TRUE(textFits(caps));
}

TEST(KitFields, SearchClearButtonShowsWithTextAndClears) {
    SearchField field("搜索", 220);
    // Collects each reported text in order, so the final comparison catches a missing report as
    // well as a doubled one.
    std::vector<QString> seen;
    field.onTextChanged = [&](const QString& text) { seen.push_back(text); };
    field.show();
    QApplication::processEvents();
    EXPECT_EQ(field.size(), QSize(220, 30));
    EXPECT_FALSE(field.clearButton()->isVisible());
    // insert() and backspace() act on the line edit as typing would, whereas setText() further
    // down changes the field from code. The clear button must follow both without events being
    // processed.
    field.lineEdit()->insert("a");
    EXPECT_TRUE(field.clearButton()->isVisible());
    EXPECT_EQ(field.clearButton()->toolTip(), QString::fromUtf8("清除"));
    field.lineEdit()->backspace();
    EXPECT_FALSE(field.clearButton()->isVisible());
    field.setText("会议");
    EXPECT_TRUE(field.clearButton()->isVisible());
    // click() runs the button's handler directly, so no mouse position or focus is involved.
    static_cast<QAbstractButton*>(field.clearButton())->click();
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(field.clearButton()->isVisible());
    // Four changes, four reports: typing, deleting, setting and clearing. Showing the empty field
    // reports nothing.
    EXPECT_EQ(seen, (std::vector<QString>{"a", "", "会议", ""}));
}

TEST(KitFields, InputSubmitsOnReturn) {
    std::vector<QString> submitted;
    InputField field("邀请码", [&](const QString& text) { submitted.push_back(text); });
    field.show();
    field.setText("ABC123");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent() delivers the key at once and leaves ownership with the caller, which is why the
    // event may live on the stack. It goes straight to the line edit, so the field needs no
    // keyboard focus.
    QApplication::sendEvent(field.lineEdit(), &press);
    // Comparing the whole list also rules out a second submission for the one key press.
    EXPECT_EQ(submitted, std::vector<QString>{"ABC123"});
    EXPECT_EQ(field.height(), 32);
}

// The object names of button and card are both built from the topic's id, here "chimes", while the
// accessible name is built from its title.
TEST(KitHelp, ButtonNamesItselfAndTogglesItsCard) {
    HelpButton button(HelpTopic{"chimes", "提示音", "开始和结束录音时播放一声短促的提示音。"});
    button.show();
    EXPECT_EQ(button.objectName(), "help-chimes");
    EXPECT_EQ(button.toolTip(), QString::fromUtf8("显示说明"));
    EXPECT_EQ(button.accessibleName(), QString::fromUtf8("关于「提示音」"));
    EXPECT_EQ(button.size(), QSize(34, 34));

    button.click();
    // An ASSERT together with the null check below, as the rest of the test reads from the card.
    ASSERT_TRUE(button.isShowing());
    HelpPopover* card = button.popover();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), "help-card-chimes");
    EXPECT_EQ(card->width(), 380);
    QApplication::processEvents();
    EXPECT_TRUE(textFits(*card));

    // Closing the card any way (here as a click outside would) resets the button.
    card->close();
    QApplication::processEvents();
    EXPECT_FALSE(button.isShowing());
    EXPECT_EQ(button.popover(), nullptr);
    button.click();
    EXPECT_TRUE(button.isShowing());
    // A second click closes the card, and the button reports it closed right away, with no events
    // processed in between.
    button.click();
    EXPECT_FALSE(button.isShowing());
}

// Shared by the line-break test and the help-card test; it holds both a two-part key name and a
// three-key combination.
const QString shortcutsHelp = QString::fromUtf8(
    "按一下键开始说话，再按一下就做；录音中按 Esc 取消。点键帽再按想用的键：可以单独一个修饰键（如右 Alt），也可以组合键（如 Ctrl Alt E）。");

TEST(KitLineBreaks, KeyCombinationsStayOnOneLine) {
    struct Case {
        QString text;
        QStringList combinations;
    };
    const Case cases[] = {
        {shortcutsHelp, {"右 Alt", "Ctrl Alt E"}},
        {"想换就按 Ctrl Shift Space，或者先按左 Super 再按 F12 试一下。", {"Ctrl Shift Space", "左 Super"}},
        {"同时按下 Ctrl Alt ← 就回到上一段，按 Alt F4 关掉窗口。", {"Ctrl Alt ←", "Alt F4"}},
        {"设好以后，按 Ctrl Num 1 开始说话，说完再按一次 Ctrl Num 1 就好。", {"Ctrl Num 1"}},
    };
    const QFont font = kit::font(14);
    // Steps through the widths two pixels at a time so that the break point falls at many places
    // in each text, including inside the combinations.
    for (const Case& c : cases)
        for (int width = 170; width <= 420; width += 2) {
            const QStringList lines = wrappedLines(c.text, font, width);
            // The lines joined again must give the very same text: wrapping keeps the space at a
            // line's end and neither drops nor adds a character. The checks on line ends below
            // depend on this.
            ASSERT_EQ(lines.join(QString()), c.text);
            for (const QString& combination : c.combinations)
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(combination); }))
                    << combination.toStdString() << " at " << width << ": " << lines.join("|").toStdString();
        }
    // Words that only look like key names are text: "Alt" before a word, a key name alone.
    const QString plain = QString::fromUtf8("这一段说的是 Alt text 和按 Esc 的事情，它们都可以在行尾断开。");
    // One width at which a line ends right after "Alt " is enough to show that the space is an
    // ordinary break point, so the search stops at the first.
    bool brokeInside = false;
    for (int width = 60; width <= 420 && !brokeInside; width += 2)
        for (const QString& line : wrappedLines(plain, font, width)) brokeInside |= line.endsWith(QStringLiteral("Alt "));
    EXPECT_TRUE(brokeInside);
    // A key name of several words is never split, even where its combination is longer than a line.
    const QString names = QString::fromUtf8(
        "按住 Ctrl Alt Shift Num Enter 说话，或者按 Ctrl Shift Volume Down，也可以按右 Alt 加 Num 1 试一下。");
    for (int width = 110; width <= 420; width += 2) {  // "Volume Down" fits from 110
        // Here only the key names are checked, not the combinations, because "Ctrl Alt Shift Num
        // Enter" may have to break between its keys at the narrow widths.
        const QStringList lines = wrappedLines(names, font, width);
        ASSERT_EQ(lines.join(QString()), names);
        for (const char* name : {"Num Enter", "Volume Down", "右 Alt", "Num 1"})
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(QString::fromUtf8(name)); }))
                << name << " at " << width << ": " << lines.join("|").toStdString();
    }
    // Shortened in the middle to a number of lines, the whole text in none fewer.
    SpacedLabel two(names, Color::macInk, font, 0);
    // With a limit set, the label cuts from the middle: the shown text must keep the first and
    // last two characters and have an ellipsis (U+2026) between them.
    two.setMaximumLines(2);
    for (int width : {100, 160, 240}) {
        const QString shown = two.shownText(width);
        EXPECT_LE(two.lines(width).size(), 2) << width;
        EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.startsWith(names.left(2)) && shown.endsWith(names.right(2)))
            << shown.toStdString();
    }
    // Where the whole text fits, it comes back unchanged, without an ellipsis.
    EXPECT_EQ(two.shownText(2000), names);
    // Wider than the line: broken where it must be, nothing lost.
    EXPECT_EQ(wrappedLines(shortcutsHelp, font, 40).join(QString()), shortcutsHelp);
}

// One topic has key combinations and the other is plain prose, so the rule on the last line is
// checked with and without them.
TEST(KitHelp, CardsEndOnNoShortLineAndKeepKeyCombinations) {
    const HelpTopic topics[] = {
        {"settings-shortcuts", QString::fromUtf8("快捷键"), shortcutsHelp},
        {"vocabulary", QString::fromUtf8("我的词"), QString::fromUtf8("人名、产品名、术语加在这里，语音转写时会优先认成它们。")},
    };
    for (const HelpTopic& topic : topics) {
        SCOPED_TRACE(topic.id.toStdString());
        HelpButton button(topic);
        button.show();
        button.click();
        HelpPopover* card = button.popover();
        ASSERT_NE(card, nullptr);
        QApplication::processEvents();
        auto* body = card->findChild<SpacedLabel*>("help-card-body");
        ASSERT_NE(body, nullptr);
        // Wraps at the width inside the margins, the space the text has, and not at the label's
        // full width.
        const QStringList lines = body->lines(body->contentsRect().width());
        // A single line would have no tail to judge, so at least two are required before the last
        // one is measured.
        ASSERT_GE(lines.size(), 2);
        EXPECT_GE(lines.back().trimmed().size(), SpacedLabel::shortestTail) << lines.join("|").toStdString();
        // A line ending in "Ctrl Alt" would mean that the E of "Ctrl Alt E" had slipped to the
        // next line.
        for (const QString& line : lines) EXPECT_FALSE(line.trimmed().endsWith(QStringLiteral("Ctrl Alt"))) << line.toStdString();
        // The card is as tall as its lines and cuts none of them.
        EXPECT_GE(body->height(), body->heightForWidth(body->width()));
        EXPECT_TRUE(textFits(*card));
    }
}

TEST(KitMotion, ReduceMotionStillsTheAnimatedViews) {
    // An ASSERT, since the first half proves nothing if motion is allowed: the glyph would then be
    // expected to move.
    ASSERT_TRUE(reduceMotion());  // the fixture's setting
    VoiceGlyph glyph(20, Color::macInk, true);
    glyph.show();
    EXPECT_FALSE(glyph.isAnimating());
    HoverHighlight highlight(new QLabel("行"), 8, true);
    highlight.setHovered(true);
    EXPECT_EQ(highlight.highlight(), 1);  // at once, no spring
    // The highlight drops to 0 although the hovered flag was never taken back, so an inactive row
    // shows no highlight even under the pointer.
    highlight.setActive(false);
    EXPECT_EQ(highlight.highlight(), 0);

    // From here on motion is allowed for the whole process; the last line turns it off again for
    // the tests that follow.
    setReduceMotion(false);
    // Showing the glyph did not start it while motion was reduced, so setLive() has to look at the
    // setting again and start the animation.
    glyph.setLive(true);
    EXPECT_TRUE(glyph.isAnimating());
    glyph.setLive(false);
    EXPECT_FALSE(glyph.isAnimating());
    setReduceMotion(true);
}

using tavik::testing::qt::contrast;

// The strongest contrast with the surface across the track's top edge, in its middle: what tells
// an off track apart from what it sits on.
double offEdgeContrast(const Pair& surface, bool enabled) {
    // A 30 by 17 image filled with the surface colour, so half-transparent and antialiased parts
    // of the track blend with it as they would on screen.
    QImage image(30, 17, QImage::Format_ARGB32_Premultiplied);
    image.fill(color(surface));
    QPainter painter(&image);
    paintSwitch(painter, QRectF(0, 0, 30, 17), false, enabled);
    painter.end();
    // 1 is the ratio of a colour with itself, the result if no edge can be seen.
    double best = 1;
    // Looks at the top three pixel rows in the middle column, away from the rounded ends. Taking
    // the strongest lets the edge line fall on any of the three.
    for (int y = 0; y < 3; ++y) best = std::max(best, contrast(image.pixelColor(15, y), color(surface)));
    return best;
}

TEST(KitSwitch, AnOffTrackStandsOutFromEverySurfaceAndDisabledFades) {
    for (auto appearance : {MacAppearance::light, MacAppearance::dark}) {
        MacAppearance::apply(appearance);
        for (const Pair& surface : {Color::macRaised, Color::macSurface, Color::macCanvas, Color::macCard}) {
            // Both values are for a switch that is off: "on" is the contrast of an enabled one and
            // "off" that of a disabled one.
            const double on = offEdgeContrast(surface, true);
            const double off = offEdgeContrast(surface, false);
            EXPECT_GE(on, 3.0) << appearance.rawValue();
            EXPECT_GE(off, 2.0) << appearance.rawValue();  // still in sight
            // Disabled must be visibly weaker as well as visible: if the enabled edge reaches just
            // 3.0, the disabled one has to lie from 2.0 up to but not including 2.5.
            EXPECT_LT(off, on - 0.5) << appearance.rawValue();
        }
    }
    // Back to light, since the loop ends in the dark appearance.
    MacAppearance::apply(MacAppearance::light);
}

// The strongest contrast with the surface a card (a help card, a menu, a drop-down list) lies on,
// across the card's leading edge at half its height: what tells the card apart from the rows it
// covers.
double cardEdgeContrast(QWidget& card, const Pair& surface) {
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(color(surface));
    // Without the DrawWindowBackground flag, whatever the card does not paint itself keeps the
    // surface colour filled in above. With it, the window's own background could cover that colour
    // and distort the comparison.
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    double best = 1;
    // Half the height is clear of rounded corners, and three columns leave room for an antialiased
    // or slightly inset border.
    for (int x = 0; x < 3; ++x) best = std::max(best, contrast(image.pixelColor(x, card.height() / 2), color(surface)));
    return best;
}

TEST(KitHelp, ACardStandsOutFromEverySurface) {
    HelpPopover help(HelpTopic{"chimes", "提示音", "开始、结束录音时轻响一声，音量跟随系统"});
    // The card is rendered without ever being shown, so no layout pass has sized it;
    // cardEdgeContrast() makes its image from this size. The menu below is sized the same way.
    help.resize(help.sizeHint());
    // A menu as a row's ··· menu or the 外观 menu is, and a picker's drop-down list.
    QMenu menu;
    for (const char* title : {"复制", "存到 Tavik", "删除"}) menu.addAction(QString::fromUtf8(title));
    menu.resize(menu.sizeHint());
    QComboBox picker;
    picker.addItems({QStringLiteral("轻整理"), QStringLiteral("书面整理")});
    picker.show();
    // The list is opened so that the view sits in its drop-down window, which is the widget to
    // render.
    picker.showPopup();
    QWidget* list = picker.view()->window();
    // Were the list not in a window of its own, window() would return the picker and the test
    // would measure the wrong widget.
    ASSERT_NE(list, &picker);
    const std::pair<const char*, QWidget*> cards[] = {{"help card", &help}, {"menu", &menu}, {"drop-down list", list}};
    for (auto appearance : {MacAppearance::light, MacAppearance::dark}) {
        MacAppearance::apply(appearance);
        const std::pair<const char*, Pair> surfaces[] = {
            {"raised", Color::macRaised}, {"surface", Color::macSurface}, {"canvas", Color::macCanvas}, {"card", Color::macCard}};
        // Three cards on four surfaces, for each of the two appearances: 24 contrasts, each named
        // in its failure message.
        for (const auto& [cardName, card] : cards)
            for (const auto& [name, surface] : surfaces)
                EXPECT_GE(cardEdgeContrast(*card, surface), 3.0) << cardName << " on " << name << ", " << appearance.rawValue();
    }
    picker.hidePopup();
    MacAppearance::apply(MacAppearance::light);
}

// The row under the pointer (or the arrow keys) stands out from the rest of the menu, in both
// appearances.
TEST(KitStyle, AMenusHighlightedRowShows) {
    QMenu menu;
    for (const char* title : {"复制", "存到 Tavik", "删除"}) menu.addAction(QString::fromUtf8(title));
    menu.resize(menu.sizeHint());
    // Highlights the second row directly, so the menu needs neither to be open nor to have a
    // pointer over it.
    menu.setActiveAction(menu.actions()[1]);
    for (auto appearance : {MacAppearance::light, MacAppearance::dark}) {
        MacAppearance::apply(appearance);
        QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
        menu.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Right of the texts, inside the highlight's rounded rectangle.
        const int x = menu.width() - 10;
        // Both samples share one column and differ only in their row, the highlighted second and
        // the plain third, so the highlight is the only difference expected between them.
        const QColor lit = image.pixelColor(x, menu.actionGeometry(menu.actions()[1]).center().y());
        const QColor plain = image.pixelColor(x, menu.actionGeometry(menu.actions()[2]).center().y());
        // A soft tint is enough here, hence a limit far below the 3.0 asked of card edges.
        EXPECT_GE(contrast(lit, plain), 1.1) << appearance.rawValue() << ": " << lit.name().toStdString() << " on "
                                             << plain.name().toStdString();
    }
    MacAppearance::apply(MacAppearance::light);
}

TEST(KitStyle, MessageBoxesReadAcrossWithoutAStockIcon) {
    // With another style in place, the checks below would say nothing about the kit's message
    // boxes.
    ASSERT_NE(dynamic_cast<KitStyle*>(QApplication::style()), nullptr);  // the fixture's style, as the app's
    QMessageBox box;
    // A stock icon is asked for on purpose: the box must end up without a pixmap all the same.
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("放弃这条反馈？"));
    box.setInformativeText(QStringLiteral("填写的内容不会保存。"));
    box.addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("继续填写"), QMessageBox::RejectRole);
    box.show();
    QApplication::processEvents();
    // The width is read once the box has been shown and events processed. It must be at least 40
    // pixels wider than the style's text width, so the text runs across instead of in a narrow
    // column.
    EXPECT_GE(box.width(), KitStyle::messageTextWidth + 40);
    EXPECT_TRUE(box.iconPixmap().isNull());
    EXPECT_TRUE(textFits(box));
}

TEST(KitStyle, PickersAndScrollBarsTakeTheKitsShape) {
    QComboBox picker;
    picker.addItems({QStringLiteral("轻整理"), QStringLiteral("书面整理")});
    EXPECT_EQ(picker.sizeHint().height(), 28);
    // The style is asked directly, with an option built by hand; editable is set to false because
    // a style may answer differently for a combo box one can type in.
    QStyleOptionComboBox option;
    option.initFrom(&picker);
    option.editable = false;
    EXPECT_TRUE(picker.style()->styleHint(QStyle::SH_ComboBox_Popup, &option, &picker));  // the menu over the picker

    // No arrow buttons: the thumb travels the whole bar.
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(100);
    bar.resize(12, 200);
    // QScrollBar's own initStyleOption() is protected, so the values set on the bar are repeated
    // here. The style reads them from the option.
    QStyleOptionSlider slider;
    slider.initFrom(&bar);
    slider.orientation = Qt::Vertical;
    slider.minimum = 0;
    slider.maximum = 100;
    slider.pageStep = 100;
    slider.sliderPosition = 100;
    QStyle* style = bar.style();
    EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
    EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
    // The thumb's share is page / (range + page) = 100 / (100 + 100), half of the 200-pixel bar.
    // At the last position, 100, it therefore fills the lower half, from 100 to 200, which works
    // out only if no arrow buttons take up length.
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarSlider, &bar),
              QRect(0, 100, 12, 100));
}

}  // namespace
}  // namespace tavik::app::kit
