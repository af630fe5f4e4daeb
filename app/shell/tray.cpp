#include "app/shell/tray.h"

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "app/shell/brand_mark.h"
#include "app/shell/pointer_button.h"
#include "platform/icons/tavik_icon.h"
#include "platform/trace/trace_log.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tavik::app {

using Phase = VoiceControllerInterface::Phase;

QImage trayIconImage(bool listening, const QColor& color, double dpr) {
    if (listening) return kit::tinted(kit::template_(platform::TavikIcon::micFilled, 16, 2, dpr), color);
    // No brand-mark image of our own yet: the voice icon, brought to a height of 15 as the mark would be.
    QImage mark = kit::template_(platform::TavikIcon::voice, 16, 2, dpr);
    const double height = mark.height() / dpr;
    const double width = mark.width() / dpr;
    const QSize size = height > 0 ? QSize(qRound(width * 15 / height * dpr), qRound(15 * dpr))
                                   : QSize(qRound(15 * dpr), qRound(15 * dpr));
    QImage scaled = mark.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    return kit::tinted(scaled, color);
}

namespace {

// Which row an item is across changes of the model: its place in MenuContent's one order of rows
// (the dictation item is one row, "开始语音输入" or "结束录音" by the phase). A row keeps its action
// or widget, so a click (or a host's id) that met it before a change still lands on it.
constexpr const char* kRowKey = "tavikMenuRow";
constexpr int kStatusLineKey = static_cast<int>(MenuItem::Row::statusLine);
constexpr int kRetired = -1;

int rowKey(const MenuItem& item) { return static_cast<int>(item.row); }

// What the reconciliation below does to a list of rows (a menu's actions, a column of widgets).
struct Rows {
    std::function<int()> count;
    std::function<int(int index)> key;
    std::function<void(int index, const MenuItem& item)> update;  // and show it
    std::function<void(int index, const MenuItem& item, int key)> insert;
    std::function<void(int index)> hide;
    std::function<void(int index)> retire;  // hide it for good: its key is free again
};

// Brings `rows` to `items` in place: a row whose key stays is updated where it is, a new one is
// made in its place in the order of rows, after every row (hidden ones too) that comes before it,
// and one that went is hidden, never deleted. MenuContent gives its items in that order, so rows
// never move and a hidden row that comes back finds itself in place; were one out of order, it
// would be made anew in its new place.
void reconcile(const std::vector<MenuItem>& items, const Rows& rows) {
    std::vector<bool> used(static_cast<std::size_t>(rows.count()), false);
    int cursor = 0;
    for (const MenuItem& item : items) {
        const int key = rowKey(item);
        int found = -1;
        for (int i = 0; i < static_cast<int>(used.size()) && found < 0; ++i)
            if (rows.key(i) == key) found = i;
        if (found >= cursor) {
            rows.update(found, item);
            used[static_cast<std::size_t>(found)] = true;
            cursor = found + 1;
            continue;
        }
        if (found >= 0) rows.retire(found);
        int at = cursor;
        while (at < static_cast<int>(used.size()) && rows.key(at) < key) ++at;
        rows.insert(at, item, key);
        used.insert(used.begin() + at, true);
        cursor = at + 1;
    }
    for (int i = 0; i < static_cast<int>(used.size()); ++i)
        if (!used[static_cast<std::size_t>(i)]) rows.hide(i);
}

MenuItem::Command commandOf(const QObject& row) {
    return static_cast<MenuItem::Command>(row.property("tavikCommand").toInt());
}

}  // namespace

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const std::function<void(MenuItem::Command)>& perform) {
    auto at = [&menu](int index) { return menu.actions().at(index); };
    auto set = [](QAction& action, const MenuItem& item) {
        action.setText(QString::fromStdString(item.title));
        action.setShortcut(item.keys.empty() ? QKeySequence() : QKeySequence(QString::fromStdString(item.keys)));
        action.setEnabled(item.kind != MenuItem::Kind::text);
        action.setProperty("tavikCommand", static_cast<int>(item.command));
        action.setVisible(true);
    };
    reconcile(items, Rows{
        .count = [&menu] { return static_cast<int>(menu.actions().size()); },
        .key = [at](int index) { return at(index)->property(kRowKey).toInt(); },
        .update = [at, set](int index, const MenuItem& item) { set(*at(index), item); },
        .insert =
            [&menu, at, set, perform](int index, const MenuItem& item, int key) {
                auto* action = new QAction(&menu);
                action->setSeparator(item.kind == MenuItem::Kind::separator);
                action->setProperty(kRowKey, key);
                set(*action, item);
                QObject::connect(action, &QAction::triggered, &menu, [perform, action] { perform(commandOf(*action)); });
                menu.insertAction(index < menu.actions().size() ? at(index) : nullptr, action);
            },
        .hide = [at](int index) { at(index)->setVisible(false); },
        .retire =
            [at](int index) {
                at(index)->setProperty(kRowKey, kRetired);
                at(index)->setVisible(false);
            },
    });
}

void quitApplication() { QCoreApplication::exit(0); }

namespace {

using Color = platform::DesignTokens::Color;

// The stand-in's card: the surface of the app's groups, a hairline round it.
class StandInCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::color(Color::macLine), 1));
        p.setBrush(kit::color(Color::macSurface));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// One menu action as a full-width row: its title, its keys on the right, a soft fill on hover.
class StandInRow final : public QPushButton {
public:
    StandInRow(const QString& title, const QString& keys, QWidget* parent) : QPushButton(title, parent), keys_(keys) {
        setFont(kit::font(13));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFlat(true);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        const int keys = keys_.isEmpty() ? 0 : m.horizontalAdvance(keys_) + 24;
        return {m.horizontalAdvance(text()) + keys + 2 * kPadding, 30};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    void setKeys(const QString& keys) {
        if (keys == keys_) return;
        keys_ = keys;
        updateGeometry();
        update();
    }
    // Told once the mouse lets go of the row, clicked or not.
    std::function<void()> released;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QPushButton::mouseReleaseEvent(event);
        if (released) released();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || keyboardFocus_) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::color(Color::macCard));
            p.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        const QRect inner = rect().adjusted(kPadding, 0, -kPadding, 0);
        p.setFont(font());
        p.setPen(kit::color(Color::macInk));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());
        if (!keys_.isEmpty()) {
            p.setPen(kit::color(Color::macMuted));
            p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, keys_);
        }
    }

    // Lit for focus only when the keyboard brought it, as a menu's row is.
    void focusInEvent(QFocusEvent* event) override {
        keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QPushButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        keyboardFocus_ = false;
        QPushButton::focusOutEvent(event);
    }

private:
    static constexpr int kPadding = 10;
    QString keys_;
    bool keyboardFocus_ = false;
};

// A hairline between groups of rows.
class StandInLine final : public QWidget {
public:
    explicit StandInLine(QWidget* parent) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(10, 4, width() - 20, 1), kit::color(Color::macLine));
    }
};

}  // namespace

TrayStandIn::TrayStandIn(MenuContent& menu, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      menu_(menu),
      press_(*this, [this] { QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection); }) {
    setWindowTitle("TavikKey");
    setWindowRole("tavik-tray-stand-in");  // tells it apart from the main window, same title
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new BrandMark(22, Color::macInk, this), 0, Qt::AlignVCenter);
    auto* name = new kit::KitLabel(QStringLiteral("TavikKey"), Color::macInk, this);
    name->setFont(kit::font(15, QFont::DemiBold));
    header->addWidget(name, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* noteLabel = new kit::KitLabel(QString::fromUtf8(note), Color::macMuted, this);
    noteLabel->setFont(kit::font(12));
    noteLabel->setWordWrap(true);
    layout->addWidget(noteLabel);

    auto* card = new StandInCard(this);
    items_ = new QVBoxLayout(card);
    items_->setContentsMargins(6, 8, 6, 8);
    items_->setSpacing(2);
    layout->addWidget(card);
    rebuild();
}

bool TrayStandIn::rowDown() const {
    for (QPushButton* row : findChildren<QPushButton*>())
        if (row->isDown()) return true;
    return false;
}

void TrayStandIn::rebuild() {
    // A pressed row stays where it is until the mouse lets go, so that the release lands on the
    // row it pressed (a press that ends a round changes the model before its release). The press
    // counts from when the display has it: the key source hears it on a connection of its own, and
    // the round it ends may change the model before Qt has handed the press to the row. A press
    // that another window took holds nothing back, even with the pointer over this one.
    if (rowDown() || press_.held()) {
        pending_ = true;
        return;
    }
    apply();
}

void TrayStandIn::settle() {
    if (pending_ && !rowDown() && !press_.waiting()) apply();
}

void TrayStandIn::apply() {
    pending_ = false;
    QWidget* card = items_->parentWidget();
    auto at = [this](int index) { return items_->itemAt(index)->widget(); };
    auto keysText = [](const MenuItem& item) {
        return item.keys.empty() ? QString()
                                 : QKeySequence(QString::fromStdString(item.keys)).toString(QKeySequence::NativeText);
    };
    auto set = [keysText](QWidget& row, const MenuItem& item) {
        if (auto* button = dynamic_cast<StandInRow*>(&row)) {
            button->setText(QString::fromStdString(item.title));
            button->setKeys(keysText(item));
            button->setShortcut(item.keys.empty() ? QKeySequence() : QKeySequence(QString::fromStdString(item.keys)));
            button->setProperty("tavikCommand", static_cast<int>(item.command));
        } else if (auto* label = dynamic_cast<kit::KitLabel*>(&row)) {
            label->setText(QString::fromStdString(item.title));
        }
        // In a shown window a new child would show only later, after the height below was fixed
        // without it.
        row.show();
    };
    reconcile(MenuContent::items(menu_.state()), Rows{
        .count = [this] { return items_->count(); },
        .key = [at](int index) { return at(index)->property(kRowKey).toInt(); },
        .update = [at, set](int index, const MenuItem& item) { set(*at(index), item); },
        .insert =
            [this, card, set, keysText](int index, const MenuItem& item, int key) {
                QWidget* row = nullptr;
                switch (item.kind) {
                    case MenuItem::Kind::separator: row = new StandInLine(card); break;
                    case MenuItem::Kind::text: {
                        // The first text is the status line: the one thing worth reading here.
                        const bool first = key == kStatusLineKey;
                        auto* label = new kit::KitLabel(QString(), first ? Color::macInk : Color::macMuted, card);
                        label->setFont(first ? kit::font(15, QFont::DemiBold) : kit::font(13));
                        label->setWordWrap(true);
                        label->setContentsMargins(10, first ? 4 : 2, 10, first ? 6 : 2);
                        row = label;
                        break;
                    }
                    case MenuItem::Kind::action: {
                        auto* button = new StandInRow(QString(), keysText(item), card);
                        connect(button, &QPushButton::clicked, this, [this, button] {
                            menu_.perform(commandOf(*button));
                            rebuild();
                        });
                        button->released = [this] {
                            if (pending_) QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                        };
                        row = button;
                        break;
                    }
                }
                row->setProperty(kRowKey, key);
                items_->insertWidget(index, row);
                set(*row, item);
            },
        .hide = [at](int index) { at(index)->hide(); },
        .retire =
            [at](int index) {
                at(index)->setProperty(kRowKey, kRetired);
                at(index)->hide();
            },
    });
    // As tall as the wrapped lines need at the fixed width, measured as for a window built now: a
    // row changed in place (a new text, a row hidden) has so far told only the card's layout, by a
    // request posted for later, and the window's layout still holds the card's height from before.
    items_->invalidate();
    card->updateGeometry();
    QLayout* column = layout();
    column->invalidate();
    column->activate();
    setFixedHeight(column->hasHeightForWidth() ? column->heightForWidth(kWidth) : column->sizeHint().height());
    column->setGeometry(rect());
    items_->setGeometry(card->rect());
}

void TrayStandIn::placeOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Where a desktop puts a new small window: centred, a little above the middle.
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 3);
}

void TrayStandIn::mouseReleaseEvent(QMouseEvent* event) {
    // A press beside the rows held a change back too.
    QWidget::mouseReleaseEvent(event);
    if (pending_) QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void TrayStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macCanvas));
}

Tray::Tray(AppModel& model, MenuContent& content)
    : model_(model), content_(content), menuWidget_(std::make_unique<QMenu>()) {
    auto perform = [this](MenuItem::Command command) { content_.perform(command); };
    QObject::connect(menuWidget_.get(), &QMenu::aboutToShow, this, [this, perform] {
        content_.menuOpened();
        fillMenu(*menuWidget_, MenuContent::items(content_.state()), perform);
    });
    fillMenu(*menuWidget_, MenuContent::items(content_.state()), perform);
    subscriptions_.push_back(model_.changed().connect([this, perform] {
        updateIcon();
        if (standIn_) standIn_->rebuild();
        // Hosts read the exported menu without opening it: keep it current, shown or not (its
        // items change in place).
        fillMenu(*menuWidget_, MenuContent::items(content_.state()), perform);
    }));
}

Tray::~Tray() = default;

bool Tray::hostAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::updateIcon() {
    const bool listening = model_.voice().phase()->is(Phase::Case::listening);
    if (!icon_) return;
    if (listening == listening_ && !icon_->icon().isNull()) return;
    listening_ = listening;
    const double dpr = qApp->devicePixelRatio();
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    icon_->setIcon(QIcon(QPixmap::fromImage(trayIconImage(listening, ink, dpr))));
}

void Tray::show() {
    if (hostAvailable()) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setToolTip("TavikKey");
        icon_->setContextMenu(menuWidget_.get());
        listening_ = !model_.voice().phase()->is(Phase::Case::listening);  // forces the first draw
        updateIcon();
        icon_->show();
        return;
    }
    platform::TraceLog::note("Mac 启动：没有系统托盘，改用窗口");
    showStandInIfNoTray();
}

void Tray::showStandInIfNoTray() {
    if (icon_) return;
    const bool created = !standIn_;
    if (created) standIn_ = std::make_unique<TrayStandIn>(content_);
    standIn_->rebuild();
    if (created) standIn_->placeOnScreen();
    standIn_->show();
    standIn_->raise();
    standIn_->activateWindow();
}

}  // namespace tavik::app
