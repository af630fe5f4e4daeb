// The right column's cards.
#include "app/pages/home/home_panels.h"

#include "app/kit/buttons.h"
#include "app/kit/icon_image.h"
#include "app/kit/keycap.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "platform/design/design_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

// A 1-pixel rule in the line colour, across or down.
class Rule : public QWidget {
public:
    // One axis is fixed at a pixel and the other expands, so the layout stretches the rule to the
    // width or height it separates.
    explicit Rule(Qt::Orientation orientation) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit::color(Color::macLine)); }
};

}  // namespace

// --- FigureCell ---

FigureCell::FigureCell(const QString& label, double size, QWidget* parent) : QWidget(parent) {
    setObjectName("FigureCell");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    value_ = pageLabel(QStringLiteral("0"), Color::macInk, kit::font(size, QFont::DemiBold));
    caption_ = pageLabel(label, Color::macMuted, kit::font(12));
    caption_->setWordWrap(true);
    // Two lines of the caption's own font plus 2 spare pixels: a line spacing of 15 gives a cap of
    // 32. A longer label is cut there instead of making the card taller.
    caption_->setMaximumHeight(2 * caption_->fontMetrics().lineSpacing() + 2);
    column->addWidget(value_);
    column->addWidget(caption_);
}

void FigureCell::setValue(const QString& text) { value_->setText(text); }

// --- StatsPanel ---

StatsPanel::StatsPanel(std::function<void()> more, QWidget* parent) : QWidget(parent), more_(std::move(more)) {
    setObjectName("StatsPanel");
    setToolTip(QStringLiteral("查看全部数据"));
    setAccessibleName(QStringLiteral("查看全部数据"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(0);
    chars_ = new FigureCell(QStringLiteral("本周说了多少字"), 34);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 20, 0, 16);
    top->addWidget(chars_);
    // Joining the layout that belongs to `content` also makes `chars_`, created without a parent,
    // a child of `content`, which then owns it.
    column->addLayout(top);
    column->addWidget(new Rule(Qt::Horizontal));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(0);
    minutes_ = new FigureCell(QStringLiteral("本周省下的分钟"), 22);
    streak_ = new FigureCell(QStringLiteral("连续使用天数"), 22);
    // Equal stretch factors share out the width left by the rule and the gap. Top alignment keeps
    // both numbers level when one caption wraps to two lines and the other does not.
    row->addWidget(minutes_, 1, Qt::AlignTop);
    row->addWidget(new Rule(Qt::Vertical));
    row->addSpacing(16);
    row->addWidget(streak_, 1, Qt::AlignTop);
    column->addLayout(row);

    card_ = new Card(0, content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    // The chevron belongs to no layout: it floats over the card's corner, and resizeEvent() places
    // it.
    chevron_ = new kit::MacIcon(platform::TavikIcon::chevronRight, 13, 2, Color::macMuted, this);
    chevron_->setObjectName("StatsChevron");
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The search reaches every depth, so a press on a label or on the card lands on the panel
    // itself and the whole card acts as one button. It covers the widgets present now; one added
    // later needs the attribute too.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Applies the resting opacity of 0.45, so it has to follow the creation of `chevron_`.
    setHovering(false);
}

void StatsPanel::setFigures(const QString& chars, const QString& minutes, const QString& streak) {
    chars_->setValue(chars);
    minutes_->setValue(minutes);
    streak_->setValue(streak);
}

void StatsPanel::setHovering(bool hovering) {
    hovering_ = hovering;
    chevron_->setInkOpacity(chevronOpacity());  // the colour itself follows the appearance
}

void StatsPanel::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void StatsPanel::leaveEvent(QEvent* event) {
    setHovering(false);
    // A press does not survive the pointer leaving: a later release needs a new press here to
    // count as a click.
    pressed_ = false;
    QWidget::leaveEvent(event);
}

void StatsPanel::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the flag, so left down, right down, left up is no click.
    pressed_ = event->button() == Qt::LeftButton;
}

void StatsPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    // Runs last, with the press already cleared, so the handler uses no member once the callback
    // returns.
    if (click && more_) more_();
}

void StatsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize side = chevron_->sizeHint();
    // Keeps 16 pixels to the right and top edges: a panel 300 wide and a chevron 13 wide give x =
    // 300 − 16 − 13 = 271.
    chevron_->setGeometry(width() - 16 - side.width(), 16, side.width(), side.height());
    chevron_->raise();
}

// --- ShortcutsPanel ---

ShortcutsPanel::ShortcutsPanel(std::function<void()> change, std::function<void()> practise, QWidget* parent)
    : QWidget(parent) {
    setObjectName("ShortcutsPanel");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = pageLabel(QStringLiteral("快捷键"), Color::macInk, kit::font(13, QFont::DemiBold));
    auto* titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(18, 16, 18, 6);
    titleBox->addWidget(title);
    column->addLayout(titleBox);
    rowsBox_ = new QWidget;
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(rowsBox_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 8, 18, 16);
    buttons->setSpacing(16);
    change_ = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("改快捷键"));
    practise_ = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("再练一遍"));
    // Both callbacks are called unchecked, unlike `more_` in StatsPanel, so the caller has to pass
    // non-empty ones; calling an empty std::function throws.
    connect(change_, &QPushButton::clicked, this, [change = std::move(change)] { change(); });
    connect(practise_, &QPushButton::clicked, this, [practise = std::move(practise)] { practise(); });
    buttons->addWidget(change_);
    buttons->addWidget(practise_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Card(0, content));
}

void ShortcutsPanel::setRows(const std::vector<HomePageModel::ShortcutRow>& rows) {
    // Deleting a row takes it out of the layout and destroys its icon, title and caps at once.
    // Pointers got earlier from row() or capsOf() end here, so `caps_` has to be cleared together
    // with `rows_`.
    for (QWidget* w : rows_) delete w;
    rows_.clear();
    caps_.clear();
    auto* layout = static_cast<QVBoxLayout*>(rowsBox_->layout());
    for (const auto& r : rows) {
        auto* row = new QWidget;
        row->setObjectName("ShortcutRow");
        row->setFixedHeight(38);
        row->setToolTip(QString::fromStdString(r.hint));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(18, 0, 18, 0);
        line->setSpacing(10);
        auto* icon = new kit::MacIcon(r.icon, 14, 1.8, Color::macMuted);
        // A fixed icon column lines the titles up whatever the glyph's width: each starts at 18 +
        // 16 + 10 = 44 pixels.
        icon->setFixedWidth(16);
        line->addWidget(icon);
        auto* title = pageLabel(QString::fromStdString(r.title), Color::macInk, kit::font(13));
        line->addWidget(title);
        line->addStretch(1);
        // Created for an unbound action too, with no keys, so `rows_` and `caps_` stay the same
        // length and one index fits both.
        auto* caps = new kit::ShortcutCaps(r.keys, 22);
        line->addWidget(caps);
        layout->addWidget(row);
        rows_.push_back(row);
        caps_.push_back(caps);
    }
}

}  // namespace tavik::app
