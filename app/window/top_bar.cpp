#include "app/window/top_bar.h"

#include "app/kit/hover_highlight.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "app/window/sidebar.h"

#include <QActionGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;
using platform::TavikIcon;

QLabel* plainLabel(const QString& text, const kit::Pair& ink, QFont font, QWidget* parent) {
    auto* l = new kit::KitLabel(text, ink, parent);
    // Inside a button a label takes the button-text role; these paint in their own ink.
    l->setForegroundRole(QPalette::WindowText);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

TavikIcon appearanceIcon(kit::MacAppearance a) {
    switch (a.value()) {
        case kit::MacAppearance::Case::light: return TavikIcon::sun;
        case kit::MacAppearance::Case::dark: return TavikIcon::moon;
        case kit::MacAppearance::Case::system: break;
    }
    return TavikIcon::monitor;
}

const char* appearanceTitle(kit::MacAppearance a) {
    switch (a.value()) {
        case kit::MacAppearance::Case::light: return "浅色";
        case kit::MacAppearance::Case::dark: return "深色";
        case kit::MacAppearance::Case::system: break;
    }
    return "跟随系统";
}

// A button whose popup (its menu, the notices) just closed: the open popup held the pointer, so
// the button heard no leave when a choice or a click elsewhere closed it. Its hover plate stays
// only while the pointer is on it, else it would stay lit through later menus and page switches.
void settlePlate(QWidget* button) {
    if (auto* plate = qobject_cast<kit::HoverHighlight*>(button->parentWidget()))
        plate->setHovered(button->rect().contains(button->mapFromGlobal(QCursor::pos())));
}

}  // namespace

// ---- NoticeLine ----

NoticeLine::NoticeLine(const MainNotices::Item& item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    setObjectName(QString::fromStdString("notice-" + item.id));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16 + 6 + 10, 10, 16, 10);  // the dot is painted in the left margin
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    text_ = plainLabel(QString::fromStdString(item.text), Color::macInk, kit::font(12.5), this);
    text_->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    text_->setSizePolicy(policy);
    column->addWidget(text_);
    column->addWidget(plainLabel(QString::fromUtf8("去设置"), Color::macAccentText, kit::font(11.5, QFont::Medium), this));
    row->addLayout(column, 1);
}

void NoticeLine::setHovered(bool hovered) {
    hovered_ = hovered;
    update();
}

void NoticeLine::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void NoticeLine::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void NoticeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) p.fillRect(rect(), kit::color(Color::macHover));
    // The dot rests 1 below the first line's baseline.
    const int baseline = text_->y() + QFontMetrics(text_->font()).ascent();
    p.setPen(Qt::NoPen);
    p.setBrush(kit::color(systemOrange));
    p.drawEllipse(QRectF(16, baseline + 1 - 6, 6, 6));
}

// ---- NoticeList ----

NoticeList::NoticeList(const std::vector<MainNotices::Item>& items, std::function<void(const MainNotices::Item&)> open,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName("notice-list");
    setFixedWidth(listWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = plainLabel(QString::fromUtf8("通知"), Color::macInk, kit::font(13, QFont::DemiBold), this);
    title->setContentsMargins(16, 14, 16, 8);
    column->addWidget(title);
    if (items.empty()) {
        auto* empty = new QWidget(this);
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(0, 22, 0, 22);
        e->setSpacing(8);
        auto* bell = new kit::MacIcon(TavikIcon::bell, 18, 2, Color::macMuted, empty);
        bell->setInkOpacity(0.6);  // the colour itself follows the appearance while shown
        e->addWidget(bell, 0, Qt::AlignHCenter);
        e->addWidget(plainLabel(QString::fromUtf8("都处理好了，没有新通知"), Color::macMuted, kit::font(12), empty), 0,
                     Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) column->addWidget(new RowDivider(16, this));
            auto* line = new NoticeLine(items[i], this);
            connect(line, &QAbstractButton::clicked, this, [open, item = items[i]] { open(item); });
            lines_.push_back(line);
            column->addWidget(line);
        }
        column->addSpacing(6);
    }
}

void NoticeList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macRaised));
}

// ---- NoticePopover ----

NoticePopover::NoticePopover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("notice-popover");
    auto* layout = new QVBoxLayout(this);
    // Room for the edge: the list's raised surface alone hardly parts from the page in light, and
    // X11 without a compositor draws no shadow.
    layout->setContentsMargins(edge, edge, edge, edge);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // always the list's size
}

void NoticePopover::setList(NoticeList* list) {
    delete list_;
    list_ = list;
    layout()->addWidget(list);
    // A widget made without a parent counts as hidden in its new layout until shown: without this
    // the popover measures 0 × 0 where it is placed and grows out from there once shown.
    list->show();
    layout()->activate();
    adjustSize();
}

void NoticePopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The edge in the muted ink, 3:1 or more from every surface it may open over: in the hairline
    // token (about 1.2:1) the popover hardly parted from the page.
    p.fillRect(rect(), kit::color(Color::macMuted));
}

void NoticePopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    Q_EMIT hidden();
}

// ---- BellButton ----

BellButton::BellButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("notice-bell");
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromUtf8("通知"));
    setAccessibleName(QString::fromUtf8("通知"));
}

void BellButton::setBadge(bool on) {
    if (badge_ == on) return;
    badge_ = on;
    update();
}

void BellButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::IconSpec{TavikIcon::bell, 15, 2}.paint(p, rect(), kit::color(Color::macMuted), devicePixelRatioF());
    if (!badge_) return;
    // 7 × 7 at the top-trailing corner, moved 5 in and 5 down, ringed in the canvas colour.
    const QRectF dot(width() - 5 - 3.5, 5 - 3.5, 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::color(Color::macCanvas));
    p.drawEllipse(dot);
    p.setBrush(kit::color(Color::macAccentText));
    p.drawEllipse(dot.adjusted(1.5, 1.5, -1.5, -1.5));
}

// ---- TopBar ----

TopBar::TopBar(MainNotices& notices, std::function<void()> setup, std::shared_ptr<os::defaults::Defaults> defaults,
               QWidget* parent)
    : QWidget(parent),
      notices_(notices),
      setup_(std::move(setup)),
      defaults_(std::move(defaults)),
      appearance_(storedAppearance()) {
    setObjectName("top-bar");
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 0);
    row->setSpacing(6);
    row->addStretch(1);

    appearanceButton_ = new QToolButton;
    appearanceButton_->setObjectName("appearance-menu");
    appearanceButton_->setFixedSize(28, 28);
    appearanceButton_->setAutoRaise(true);
    appearanceButton_->setPopupMode(QToolButton::InstantPopup);
    appearanceButton_->setStyleSheet(
        "QToolButton { border: none; background: transparent; } QToolButton::menu-indicator { image: none; }");
    appearanceButton_->setToolTip(QString::fromUtf8("外观"));
    appearanceButton_->setAccessibleName(QString::fromUtf8("外观"));
    auto* menu = new QMenu(appearanceButton_);
    appearanceGroup_ = new QActionGroup(menu);
    appearanceGroup_->setExclusive(true);
    for (kit::MacAppearance a : kit::MacAppearance::allCases) {
        QAction* action = menu->addAction(kit::templateIcon(appearanceIcon(a), 14, 1.8), QString::fromUtf8(appearanceTitle(a)));
        action->setCheckable(true);
        action->setChecked(a == appearance_);
        action->setData(QString::fromLatin1(a.rawValue().data(), static_cast<qsizetype>(a.rawValue().size())));
        appearanceGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, a] { chooseAppearance(a); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { syncAppearance(); });
    appearanceButton_->setMenu(menu);
    connect(menu, &QMenu::aboutToHide, this, [this] { settlePlate(appearanceButton_); });
    row->addWidget(new kit::HoverHighlight(appearanceButton_, 8, true, this), 0, Qt::AlignVCenter);

    bell_ = new BellButton;
    connect(bell_, &QAbstractButton::clicked, this, [this] { setShowingNotices(!showing_); });
    row->addWidget(new kit::HoverHighlight(bell_, 8, true, this), 0, Qt::AlignVCenter);

    noticesChanged_ = notices_.changed().connect([this] {
        bell_->setBadge(notices_.hasUnseen());
        if (popover_ && showing_) {
            popover_->setList(new NoticeList(notices_.items(), [this](const auto& item) { openNotice(item); }));
        }
    });
    bell_->setBadge(notices_.hasUnseen());
    syncAppearanceIcon();
}

TopBar::~TopBar() { delete popover_; }

kit::MacAppearance TopBar::storedAppearance() const {
    return defaults_ ? kit::MacAppearance::stored(*defaults_) : kit::MacAppearance::applied();
}

void TopBar::syncAppearance() {
    // The settings page writes the same key: read it afresh rather than trust what we last chose.
    appearance_ = storedAppearance();
    for (QAction* action : appearanceGroup_->actions()) {
        const std::string raw = action->data().toString().toStdString();
        action->setChecked(raw == appearance_.rawValue());
    }
    syncAppearanceIcon();
}

void TopBar::chooseAppearance(kit::MacAppearance appearance) {
    // The same choice as the stored and applied one changes nothing.
    if (appearance == storedAppearance() && appearance == kit::MacAppearance::applied()) {
        syncAppearance();
        return;
    }
    if (defaults_) (void)defaults_->set(kit::MacAppearance::storageKey, std::string(appearance.rawValue()));
    kit::MacAppearance::apply(appearance);
    syncAppearance();
}

void TopBar::syncAppearanceIcon() {
    appearanceButton_->setIcon(
        QIcon(QPixmap::fromImage(kit::tinted(kit::template_(appearanceIcon(appearance_), 15, 2, devicePixelRatioF()),
                                             kit::color(Color::macMuted)))));
    appearanceButton_->setIconSize(QSize(15, 15));
}

bool TopBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // An appearance was applied (here, by the settings page or at launch): show the stored choice,
    // its icon tinted again in the new appearance.
    if (event->type() == QEvent::ApplicationPaletteChange) syncAppearance();
    return handled;
}

void TopBar::setShowingNotices(bool showing) {
    if (showing_ == showing) return;
    showing_ = showing;
    if (showing) {
        if (!popover_) {
            popover_ = new NoticePopover(this);
            connect(popover_, &NoticePopover::hidden, this, [this] {
                showing_ = false;
                settlePlate(bell_);
            });
        }
        popover_->setList(new NoticeList(notices_.items(), [this](const auto& item) { openNotice(item); }));
        popover_->move(noticesPosition(popover_->size()));
        popover_->show();
        notices_.markSeen();  // the badge goes out as the popover opens
    } else if (popover_) {
        popover_->hide();
    }
}

QPoint TopBar::noticesPosition(QSize size) const {
    // Below the bell, its right edge under the bell's, but clear of the window's edges: the bell
    // sits a few pixels from the window's right edge.
    const QPoint anchor = bell_->mapToGlobal(QPoint(bell_->width(), bell_->height() + 4));
    const QWidget* w = window();
    const QRect inside =
        QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).adjusted(popoverMargin, 0, -popoverMargin, -popoverMargin);
    const int right = std::min(anchor.x(), inside.right() + 1);
    const int x = std::max(inside.left(), right - size.width());
    const int y = std::max(inside.top(), std::min(anchor.y(), inside.bottom() + 1 - size.height()));
    return {x, y};
}

void TopBar::openNotice(const MainNotices::Item& item) {
    setShowingNotices(false);
    if (item.target == MainNotices::Item::Target::setup && setup_) setup_();
}

}  // namespace tavik::app
