// The history row: a plain layout of kit labels and icons; the hover fill and the controls'
// opacity follow one spring.
#include "app/pages/history/history_row.h"

#include "app/kit/appearance.h"
#include "app/kit/buttons.h"
#include "app/kit/hover_highlight.h"
#include "app/kit/icon_image.h"
#include "app/kit/motion.h"
#include "app/kit/plain_icon_button.h"
#include "app/kit/typography.h"
#include "app/pages/history/history_feed_model.h"
#include "app/kit/spaced_label.h"

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tavik::app {
namespace {

using Color = platform::DesignTokens::Color;
using platform::TavikIcon;

// The row as one accessible element whose one action copies the result.
class HistoryRowAccessible : public QAccessibleWidget {
public:
    explicit HistoryRowAccessible(HistoryRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        auto* row = static_cast<HistoryRow*>(widget());
        QStringList parts;
        for (QLabel* l : {row->timeLabel(), row->kindLabel(), row->resultLabel(), row->originLabel()}) {
            if (l) parts << l->text();
        }
        return parts.join(QLatin1Char(' '));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {QStringLiteral("复制")}; }
    void doAction(const QString& name) override {
        if (name == QStringLiteral("复制")) static_cast<HistoryRow*>(widget())->model().copy();
    }
};

QAccessibleInterface* rowAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("tavik::app::HistoryRow") && object && object->isWidgetType()) {
        return new HistoryRowAccessible(static_cast<HistoryRow*>(object));
    }
    return nullptr;
}

TailKeepingLabel* textLabel(const QString& text, double size, QFont::Weight weight, const kit::Pair& ink) {
    // No one or two characters left alone on the last line of a narrow row; lines beside the
    // controls end before them.
    // Selectable from the row's first hover on (a selectable label keeps a text document).
    auto* label = new TailKeepingLabel(text, ink, kit::font(size, weight));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);  // as word wrap set it: the height follows the width given
    label->setSizePolicy(policy);
    return label;
}

}  // namespace

HistoryRow::HistoryRow(const platform::InputHistory::Entry& entry, bool showsOriginal, std::optional<bool> picked,
                       HistoryFeedModel* feed, os::pasteboard::Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<HistoryRowModel>(entry, pasteboard)), feed_(feed), picked_(picked) {
    static const bool factory = (QAccessible::installFactory(&rowAccessible), true);
    (void)factory;
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(picked_ ? Qt::StrongFocus : Qt::NoFocus);
    motion_ = new kit::Motion(this, kit::Motion::Curve::spring(0.22, 1.0), 0, [this](double v) {
        fill_ = v;
        showControls();
        update();
    });

    auto* row = new QHBoxLayout(this);
    // The controls sit 5 higher than the rest: the row's top padding is 12 for the content.
    row->setContentsMargins(16, 7, 16, 12);
    row->setSpacing(0);

    content_ = new QWidget;
    auto* contentRow = new QHBoxLayout(content_);
    contentRow->setContentsMargins(0, 5, 0, 0);
    contentRow->setSpacing(0);
    if (picked_) {
        auto* box = new kit::MacIcon(*picked_ ? TavikIcon::squareCheck : TavikIcon::square, 15, 2,
                                     *picked_ ? Color::macInk : Color::macMuted);
        auto* boxHolder = new QWidget;
        auto* boxPad = new QHBoxLayout(boxHolder);
        boxPad->setContentsMargins(0, 1, 12, 0);
        boxPad->addWidget(box);
        contentRow->addWidget(boxHolder, 0, Qt::AlignTop);
    }
    time_ = new kit::KitLabel(QString::fromStdString(historyTimeLabel(entry.createdAt)), Color::macMuted);
    QFont timeFont = kit::font(12);
    // Digits from the monospaced face keep the times in one column.
    timeFont.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), timeFont.family()});
    time_->setFont(timeFont);
    time_->setFixedWidth(timeWidth);
    time_->setContentsMargins(0, 2, 0, 0);
    time_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentRow->addWidget(time_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->setContentsMargins(0, 0, 0, 0);
    if (auto kind = historyKindLabel(entry)) {
        auto* kindRow = new QHBoxLayout;
        kindRow->setSpacing(5);
        kindRow->addWidget(new kit::MacIcon(kind->icon, 11, 2, Color::macMuted), 0, Qt::AlignVCenter);
        kind_ = new kit::KitLabel(QString::fromStdString(kind->text), Color::macMuted);
        kind_->setFont(kit::font(11, QFont::Medium));
        kindRow->addWidget(kind_, 0, Qt::AlignVCenter);
        kindRow->addStretch(1);
        column->addLayout(kindRow);
    }
    result_ = textLabel(QString::fromStdString(entry.result), 14, QFont::Normal, Color::macInk);
    column->addWidget(result_);
    if (showsOriginal && !picked_) {
        std::optional<std::string> tidiedFrom;
        if (feed_ && entry.source.empty()) tidiedFrom = feed_->actionsOf(entry).tidiedFrom;
        if (auto line = historyOriginLine(entry, tidiedFrom)) {
            origin_ = textLabel(QString::fromStdString(*line), 12, QFont::Normal, Color::macMuted);
            column->addWidget(origin_);
        }
    }
    column->addStretch(1);
    contentRow->addLayout(column, 1);
    // The text runs the row's width; the controls sit over its top right, where the lines beside
    // them keep a band free, whether they show or not: hovering changes no line.
    row->addWidget(content_, 1, Qt::AlignTop);
    if (!picked_) {
        row->addStrut(controlsSide);  // a row is never lower than its controls
        // Where the layout will put the result: under the row's and the content's top padding and
        // the kind label, its right edge the controls'. Checked again once laid out.
        int top = 7 + 5;
        if (kind_) top += std::max(11, kind_->sizeHint().height()) + column->spacing();
        static_cast<TailKeepingLabel*>(result_)->setBand(
            QSize(controlsRect().width() + plateGap, 7 + controlsSide - top));
        for (QLabel* label : {result_, origin_})
            if (label) label->installEventFilter(this);
    }
    changed_ = model_->changed.connect([this] { sync(); });
    sync();
}

HistoryRow::~HistoryRow() = default;

void HistoryRow::makeControls() {
    if (controls_ || picked_) return;
    controls_ = new QWidget(this);
    auto* bar = new QHBoxLayout(controls_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    const QSize side(controlsSide, controlsSide);
    copy_ = new kit::PlainIconButton(TavikIcon::copy, 14, 1.8, Color::macMuted, side);
    check_ = new kit::PlainIconButton(TavikIcon::check, 14, 2.4, Color::macAccentText, side);
    copy_->setToolTip(QStringLiteral("复制"));
    check_->setToolTip(QStringLiteral("已复制"));
    check_->hide();
    for (auto* b : {copy_, check_}) {
        connect(b, &QAbstractButton::clicked, this, [this] { model_->copy(); });
        bar->addWidget(b);
    }
    if (feed_) {
        auto* moreIcon = new kit::PlainIconButton(TavikIcon::more, 14, 1.8, Color::macMuted, side);
        moreIcon->setToolTip(QStringLiteral("更多"));
        connect(moreIcon, &QAbstractButton::clicked, this, [this] { openMenu(); });
        auto* highlight = new kit::HoverHighlight(moreIcon, 8, true);
        highlight->setFixedSize(side);
        more_ = highlight;
        bar->addWidget(more_);
        auto* trash = new kit::MacButton(TavikIcon::trash, 14, 1.8);
        trash->setToolTip(QStringLiteral("删除"));
        connect(trash, &QAbstractButton::clicked, this, [this] {
            // The feed's change reloads the list, which may replace this row: leave first.
            auto entry = model_->entry();
            auto* feed = feed_;
            QTimer::singleShot(0, qApp, [feed, alive = feed->token(), entry] {
                if (!alive.expired()) feed->delete_(entry);
            });
        });
        delete_ = trash;
        bar->addWidget(trash);
    }
    opacity_ = new QGraphicsOpacityEffect(controls_);
    opacity_->setOpacity(0);
    controls_->setGraphicsEffect(opacity_);
    placeControls();
    controls_->show();
}

void HistoryRow::showControls() {
    // One value shows the fill and the controls: the hover's, or fully while just copied.
    const double shown = std::max(fill_, model_->copied() ? 1.0 : 0.0);
    if (shown > 0) makeControls();
    if (!controls_) return;
    opacity_->setOpacity(shown);
    // Fully shown, they draw as they are, without the effect: a fully opaque effect draws the last
    // picture it took while fading, kept at the place in the window it was taken, so after a
    // scroll or a move of the window's content (or once changed since) the row showed no controls.
    opacity_->setEnabled(shown < 1);
    if (controls_->geometry() != controlsRect()) placeControls();
    // Made while the row was being shown (a pointer resting where it appears), they can miss the
    // showing of the row's children: shown again here, with the row.
    if (shown > 0 && isVisible() && !controls_->isVisible()) {
        controls_->hide();
        controls_->show();
    }
}

QRect HistoryRow::controlsRect() const {
    if (picked_) return {};
    // Each control a square, 2 apart: the copy button, and the menu and delete with a feed.
    const int count = feed_ ? 3 : 1;
    const QSize size(count * controlsSide + (count - 1) * 2, controlsSide);
    // At the row's right edge, aligned to its top: where its layout would put them.
    const QMargins m = layout()->contentsMargins();
    return QRect(QPoint(width() - m.right() - size.width(), m.top()), size);
}

void HistoryRow::placeControls() {
    if (controls_) controls_->setGeometry(controlsRect());
}

void HistoryRow::keepBandFree() {
    if (picked_) return;
    // The band: the controls and the room before them (the texts end where the controls do), as
    // deep as the controls reach below each text's top.
    const QRect band = controlsRect().adjusted(-plateGap, 0, 0, 0);
    for (QLabel* label : {result_, origin_}) {
        if (!label) continue;
        const int top = label->mapTo(this, QPoint(0, 0)).y();
        static_cast<TailKeepingLabel*>(label)->setBand(QSize(band.width(), band.bottom() + 1 - top));
    }
}

void HistoryRow::sync() {
    if (model_->copied()) makeControls();  // the check shows without the pointer
    if (copy_) {
        copy_->setVisible(!model_->copied());
        check_->setVisible(model_->copied());
    }
    showControls();
    update();
}

QWidget* HistoryRow::copyButton() const { return copy_ && model_->copied() ? static_cast<QWidget*>(check_) : copy_; }

double HistoryRow::controlsOpacity() const { return opacity_ ? opacity_->opacity() : 0; }

void HistoryRow::setHovering(bool on) {
    if (hovering_ == on) return;
    hovering_ = on;
    if (on) {
        // Made at the first hover, not with the row; the pointer passes over the row before any
        // press on its text.
        makeControls();
        for (QLabel* label : {result_, origin_})
            if (label && !(label->textInteractionFlags() & Qt::TextSelectableByMouse))
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    motion_->animateTo(on ? 1 : 0);
    sync();
}

void HistoryRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void HistoryRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showControls();
}

bool HistoryRow::eventFilter(QObject* watched, QEvent* event) {
    // The texts' own layout places them after the row's: the band follows where they are, measured
    // once they have settled (a layout moves and sizes them several times on its way there), before
    // they are painted.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) bandPlaced_ = false;
    return QWidget::eventFilter(watched, event);
}

void HistoryRow::paintEvent(QPaintEvent*) {
    // Painted before its texts: where the layout left them is where they stay.
    if (!bandPlaced_) {
        bandPlaced_ = true;
        keepBandFree();
    }
    // The hover fill only under shown controls, and with them: never one without the other (the
    // check of a copy keeps both after the pointer leaves).
    const bool controlsShown = controls_ && controls_->isVisible();
    const double fill = picked_.value_or(false) ? 1.0 : controlsShown ? controlsOpacity() : 0;
    if (fill <= 0) return;
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macHover, hoverOpacity * fill));
}

void HistoryRow::enterEvent(QEnterEvent*) { setHovering(true); }
void HistoryRow::leaveEvent(QEvent*) { setHovering(false); }

void HistoryRow::mouseReleaseEvent(QMouseEvent* event) {
    if (picked_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && activated) {
        activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HistoryRow::keyPressEvent(QKeyEvent* event) {
    if (picked_ && activated && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)) {
        activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryRow::openMenu() {
    if (!feed_ || !more_) return;
    QMenu menu(this);
    const auto entry = model_->entry();
    for (const auto& item : feed_->entryMenu(entry)) {
        QAction* action = menu.addAction(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
        auto* feed = feed_;
        const auto what = item.action;
        connect(action, &QAction::triggered, qApp, [feed, alive = feed->token(), what, entry] {
            QTimer::singleShot(0, qApp, [feed, alive, what, entry] {
                if (!alive.expired()) feed->perform(what, entry);
            });
        });
    }
    menu.exec(more_->mapToGlobal(QPoint(0, more_->height())));
}

}  // namespace tavik::app
