#include "app/shell/tray.h"

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "app/kit/typography.h"
#include "platform/icons/tavik_icon.h"
#include "platform/trace/trace_log.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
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

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const std::function<void(MenuItem::Command)>& perform) {
    menu.clear();
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::separator: menu.addSeparator(); break;
            case MenuItem::Kind::text: menu.addAction(QString::fromStdString(item.title))->setEnabled(false); break;
            case MenuItem::Kind::action: {
                QAction* action = menu.addAction(QString::fromStdString(item.title));
                if (!item.keys.empty()) action->setShortcut(QKeySequence(QString::fromStdString(item.keys)));
                const MenuItem::Command command = item.command;
                QObject::connect(action, &QAction::triggered, &menu, [perform, command] { perform(command); });
                break;
            }
        }
    }
}

TrayStandIn::TrayStandIn(MenuContent& menu, QWidget* parent) : QWidget(parent), menu_(menu) {
    setWindowTitle("TavikKey");
    setWindowRole("tavik-tray-stand-in");  // tells it apart from the main window, same title
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    auto* noteLabel = new QLabel(QString::fromUtf8(note), this);
    noteLabel->setFont(kit::font(13));
    noteLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(noteLabel);
    items_ = new QVBoxLayout();
    items_->setSpacing(4);
    layout->addLayout(items_);
    layout->addStretch(1);
    rebuild();
}

void TrayStandIn::rebuild() {
    while (QLayoutItem* old = items_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    bool first = true;
    for (const MenuItem& item : MenuContent::items(menu_.state())) {
        QWidget* row = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::separator: {
                auto* line = new QFrame(this);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Plain);
                line->setForegroundRole(QPalette::Mid);
                row = line;
                break;
            }
            case MenuItem::Kind::text: {
                auto* label = new QLabel(QString::fromStdString(item.title), this);
                // The first text is the status line: the one thing worth reading here.
                label->setFont(first ? kit::font(15, QFont::DemiBold) : kit::font(13));
                row = label;
                break;
            }
            case MenuItem::Kind::action: {
                auto* button = new QPushButton(QString::fromStdString(item.title), this);
                button->setFont(kit::font(13));
                if (!item.keys.empty()) {
                    button->setShortcut(QKeySequence(QString::fromStdString(item.keys)));
                    button->setToolTip(QKeySequence(QString::fromStdString(item.keys)).toString(QKeySequence::NativeText));
                }
                const MenuItem::Command command = item.command;
                connect(button, &QPushButton::clicked, this, [this, command] {
                    menu_.perform(command);
                    rebuild();
                });
                row = button;
                break;
            }
        }
        first = false;
        items_->addWidget(row);
    }
    adjustSize();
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
        // Hosts read the exported menu without opening it: keep it current.
        if (!menuWidget_->isVisible()) fillMenu(*menuWidget_, MenuContent::items(content_.state()), perform);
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
    if (!standIn_) standIn_ = std::make_unique<TrayStandIn>(content_);
    standIn_->rebuild();
    standIn_->show();
    standIn_->raise();
    standIn_->activateWindow();
}

}  // namespace tavik::app
