// Writes PNG sheets of the design kit, light and dark, for looking at: every icon at 24 and 48 with
// its name, and the kit's views in their states. Fails when any text on a sheet is cut short.
//
//   tavik_kit_gallery <output directory>
#include "app/dictation/key_names.h"
#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/fields.h"
#include "app/kit/help.h"
#include "app/kit/hover_highlight.h"
#include "app/kit/icon_image.h"
#include "app/kit/keycap.h"
#include "app/kit/typography.h"
#include "testing/qt/qt_fixture.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace kit = tavik::app::kit;
namespace qt = tavik::testing::qt;
namespace keys = tavik::app::keys;
using Color = tavik::platform::DesignTokens::Color;
using tavik::platform::TavikIcon;

namespace {

// The sheet's background follows the appearance like a window's.
class Sheet : public QWidget {
public:
    // A plain QWidget child would otherwise show whatever lies beneath it; filling with the
    // palette's window role makes the sheet change when apply installs a new palette.
    Sheet() { setAutoFillBackground(true); }
};

kit::KitLabel* caption(const QString& text, QWidget* parent = nullptr) {
    auto* label = new kit::KitLabel(text, Color::macMuted, parent);
    label->setFont(kit::font(12));
    return label;
}

// Stacks a row with the icon at both sizes above its name. The stretches on either side keep the
// pair centred in the cell.
QWidget* iconCell(const TavikIcon& icon) {
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    row->addWidget(new kit::MacIcon(icon, 24, 2, Color::macInk), 0, Qt::AlignVCenter);
    row->addWidget(new kit::MacIcon(icon, 48, 2, Color::macInk), 0, Qt::AlignVCenter);
    row->addStretch();
    column->addLayout(row);
    // The length is passed explicitly because the name is treated as a pointer and a size, with no
    // reliance on a terminating zero.
    auto* name = caption(QString::fromUtf8(icon.name().data(), static_cast<int>(icon.name().size())));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    // A fixed width keeps the grid columns even whatever the length of the names. A name too long
    // for it is what the clipped text check in write is there to report.
    cell->setFixedWidth(112);
    return cell;
}

std::unique_ptr<QWidget> iconSheet() {
    auto sheet = std::make_unique<Sheet>();
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(24, 20, 24, 20);
    column->addWidget(new kit::MacTitle(QString::fromUtf8("图标 · 24 与 48"), 22));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    // Fills rows of ten from left to right: the icon at index 23 lands in row 2, column 3, both
    // counted from zero.
    for (std::size_t i = 0; i < TavikIcon::allCases.size(); ++i)
        grid->addWidget(iconCell(TavikIcon::allCases[i]), static_cast<int>(i / 10), static_cast<int>(i % 10));
    column->addLayout(grid);
    return sheet;
}

// The icon style needs the icon constructor, since the text one leaves icon_ empty and paintEvent
// would draw text instead. The text argument is ignored in that case.
kit::MacButton* button(kit::ButtonStyle style, const QString& text) {
    if (style == kit::ButtonStyle::icon) return new kit::MacButton(TavikIcon::copy, 16, 2);
    return new kit::MacButton(style, text);
}

// The grid is returned without a parent widget. When kitSheet adds it to its column, the sheet
// becomes the parent of the widgets placed here; until then nothing owns them.
QLayout* buttonGrid() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const QString states[] = {"常态", "悬停", "按下", "停用", "停用且悬停", "紧凑"};
    // Row 0 and column 0 hold the captions, so the samples are shifted by one in both directions.
    for (int c = 0; c < 6; ++c) grid->addWidget(caption(states[c]), 0, c + 1, Qt::AlignCenter);
    struct Row {
        kit::ButtonStyle style;
        const char* name;
        const char* text;
    };
    const Row rows[] = {{kit::ButtonStyle::primary, "主要", "开始使用"},
                        {kit::ButtonStyle::secondary, "次要", "稍后再说"},
                        {kit::ButtonStyle::quiet, "安静", "清除全部"},
                        {kit::ButtonStyle::icon, "图标", ""}};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(caption(QString::fromUtf8(rows[r].name)), r + 1, 0);
        for (int c = 0; c < 6; ++c) {
            // Each button gets a holder of its own, so that the compact property set below reaches
            // that single sample and not its neighbours.
            auto* holder = new QWidget;
            auto* box = new QHBoxLayout(holder);
            box->setContentsMargins(0, 0, 0, 0);
            kit::MacButton* b = button(rows[r].style, QString::fromUtf8(rows[r].text));
            box->addWidget(b, 0, Qt::AlignCenter);
            // The column index selects the state: 1 hovered, 2 pressed, 3 disabled, 4 disabled and
            // hovered, 5 compact. Column 0 stays as built. Column 4 matches two of these tests,
            // which is how it combines both states.
            if (c == 1 || c == 4) b->setHovered(true);
            // setDown emits no pressed signal, so the press motion is still at rest here;
            // paintEvent makes it jump to its end, and the capture shows the full pressed scale.
            if (c == 2) b->setDown(true);
            if (c == 3 || c == 4) b->setEnabled(false);
            // The button must already be in the holder's layout, which made it a child of the
            // holder, for the refresh to find it.
            if (c == 5) kit::setCompactButtons(holder, true);
            grid->addWidget(holder, r + 1, c + 1, Qt::AlignCenter);
        }
    }
    return grid;
}

QLayout* keycaps() {
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // The two heights give one row each, and every label appears twice in a row, first with the
    // flag false and then true.
    for (double height : {17.0, 34.0}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(caption(QString("%1").arg(height)));
        for (std::string_view label : {keys::super, keys::rightAlt, keys::fn, std::string_view("F5"), std::string_view("Space")}) {
            const QString text = QString::fromUtf8(label.data(), qsizetype(label.size()));
            row->addWidget(new kit::Keycap(text, false, height));
            row->addWidget(new kit::Keycap(text, true, height));
        }
        row->addStretch();
        column->addLayout(row);
    }
    auto* caps = new QHBoxLayout;
    caps->setSpacing(20);
    caps->addWidget(new kit::ShortcutCaps(std::vector<std::string>{std::string(keys::rightAlt)}, 22));
    caps->addWidget(new kit::ShortcutCaps(std::vector<std::string>{std::string(keys::ctrl), std::string(keys::shift), "D"}, 22));
    // The optional is spelled out with its type to pass an absent list, so the sheet also shows
    // what ShortcutCaps draws when it is given no keys.
    caps->addWidget(new kit::ShortcutCaps(std::optional<std::vector<std::string>>(), 22));
    caps->addStretch();
    column->addLayout(caps);
    return column;
}

// Shows the search field empty and filled. The clear button starts hidden and appears once there
// is text, so the two samples cover both of its states.
QLayout* fields() {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new kit::SearchField(QString::fromUtf8("搜索历史记录"), 220));
    auto* filled = new kit::SearchField(QString::fromUtf8("搜索历史记录"), 220);
    filled->setText(QString::fromUtf8("会议纪要"));
    row->addWidget(filled);
    // No submit handler is needed for a picture; InputField checks for an empty one before calling
    // it.
    auto* input = new kit::InputField(QString::fromUtf8("输入邀请码"), nullptr);
    // InputField fixes its height but expands sideways, so without this it would compete with the
    // stretch for the row's free width.
    input->setFixedWidth(220);
    row->addWidget(input);
    row->addStretch();
    return row;
}

QLayout* extras() {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (bool hovered : {false, true}) {
        auto* label = new kit::KitLabel(QString::fromUtf8(hovered ? "悬停的一行" : "一行内容"), Color::macInk);
        label->setContentsMargins(10, 6, 10, 6);
        auto* highlight = new kit::HoverHighlight(label, 8, true);
        // Hover is set from code because no pointer rests on the sheet while it is captured.
        highlight->setHovered(hovered);
        row->addWidget(highlight);
    }
    row->addWidget(new kit::VoiceGlyph(20, Color::macInk, false));
    row->addWidget(new kit::VoiceGlyph(34, Color::macAccentText, false));
    row->addWidget(new kit::MacIcon(TavikIcon::micFilled, 24, 2, Color::macAccentText));
    auto* help = new kit::HelpButton(kit::HelpTopic{"chimes", "提示音", ""});
    row->addWidget(help);
    row->addStretch();
    return row;
}

// Lays the sections out from top to bottom, each under its caption. The sheet owns everything
// added to its column, so releasing the returned pointer deletes the whole tree.
std::unique_ptr<QWidget> kitSheet() {
    auto sheet = std::make_unique<Sheet>();
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    column->addWidget(new kit::MacTitle(QString::fromUtf8("设计组件"), 28));
    column->addWidget(caption(QString::fromUtf8("按钮")));
    column->addLayout(buttonGrid());
    column->addWidget(caption(QString::fromUtf8("键帽（17 与 34，未亮与亮起）与快捷键")));
    column->addLayout(keycaps());
    column->addWidget(caption(QString::fromUtf8("输入框")));
    column->addLayout(fields());
    column->addWidget(caption(QString::fromUtf8("悬停、语音图形、图标与问号钮")));
    column->addLayout(extras());
    column->addWidget(caption(QString::fromUtf8("说明卡片")));
    // The card as the help button shows it, here laid into the sheet instead of popping up.
    auto* card = new kit::HelpPopover(kit::HelpTopic{"voice-tidy-level",
                                                     "整理程度",
                                                     "轻度整理只去掉口头语和重复；标准整理还会理顺语序、补上标点。"
                                                     "改动较大时，原话仍保存在历史记录里，随时可以找回。"});
    // Plain widget flags take away the card's window type, so the layout can place it as an
    // ordinary child.
    card->setWindowFlags(Qt::Widget);
    column->addWidget(card, 0, Qt::AlignLeft);
    column->addStretch();
    return sheet;
}

// Returns the number of problems found: one if the capture did not give exactly two images, plus
// one per clipped text. Two images and three clipped texts give 3. Paths go to standard output and
// complaints to standard error, so a script can read the paths alone.
int write(QWidget& sheet, const std::filesystem::path& dir, const std::string& stem) {
    const auto paths = qt::captureLightAndDark(sheet, dir, stem);
    int failures = paths.size() == 2 ? 0 : 1;
    for (const QString& clipped : qt::clippedTexts(sheet)) {
        std::fprintf(stderr, "%s: text cut short: %s\n", stem.c_str(), clipped.toUtf8().constData());
        ++failures;
    }
    // Printed even after failures, so the images that were written can still be looked at.
    for (const auto& path : paths) std::printf("%s\n", path.c_str());
    return failures;
}

}  // namespace

// Exits with 2 on wrong usage, 1 if any sheet had a problem and 0 otherwise. A failing sheet does
// not stop the later ones, so one run reports them all.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Has to come before the first sheet, because Qt widgets cannot be created without an
    // application object.
    qt::application();
    int failures = 0;
    {
        // The inner scope destroys the sheet before the next is built, and in any case before the
        // application is released at the end.
        auto sheet = iconSheet();
        failures += write(*sheet, dir, "kit-icons");
    }
    {
        auto sheet = kitSheet();
        failures += write(*sheet, dir, "kit-views");
    }
    // The popover itself, opened from its button: a short body, then two whose lines once broke
    // badly (a key combination split, a few characters alone on the last line).
    const std::pair<kit::HelpTopic, const char*> cards[] = {
        {{"shortcuts", "快捷键", "按住右侧 Alt 键说话，松开后文字写进当前输入框。也可以在这里换成别的按键。"}, "kit-help-popover"},
        {{"settings-shortcuts", "快捷键",
          "按一下键开始说话，再按一下就做；录音中按 Esc 取消。点键帽再按想用的键：可以单独一个修饰键（如右 Alt），也可以组合键（如 Ctrl Alt E）。"},
         "kit-help-card-keys"},
        {{"vocabulary", "我的词", "人名、产品名、术语加在这里，语音转写时会优先认成它们。"}, "kit-help-card-short-tail"},
    };
    for (const auto& [topic, stem] : cards) {
        // Each card gets a fresh host on the stack, which owns the row and the help button and
        // takes them down at the end of the pass.
        Sheet host;
        auto* row = new QHBoxLayout(&host);
        row->setContentsMargins(200, 20, 200, 260);
        auto* help = new kit::HelpButton(topic);
        row->addWidget(help);
        // Nothing returned by this capture is used; it puts the host through a capture in light
        // before its button opens the popover.
        qt::capture(host, kit::MacAppearance::light);
        // The popover is dereferenced on the next line without a null check, so opening it must
        // come first. It stays open while write captures it and is closed before the host goes
        // away.
        help->setShowing(true);
        failures += write(*help->popover(), dir, stem);
        help->setShowing(false);
    }
    // Every widget made above has left its scope by now, which matters because widgets must not
    // outlive the application.
    qt::releaseApplication();
    return failures == 0 ? 0 : 1;
}
