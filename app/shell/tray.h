// The tray: the icon and its menu, brought up to date in place from MenuContent at each change
// and each time it opens. Without a tray host (Qt then shows nothing at all) a small stand-in
// window carries the status line and the same menu.
#pragma once

#include "app/shell/menu_content.h"
#include "app/shell/pointer_button.h"

#include <QImage>
#include <QObject>
#include <QWidget>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QLabel;
class QVBoxLayout;

namespace tavik::app {

// The tray icon: the filled microphone (16, line 2) while listening, else the brand mark at a
// height of 15; drawn in `color`, because X11 trays do not tint.
QImage trayIconImage(bool listening, const QColor& color, double devicePixelRatio);

// Brings `menu` to `items` in place: an item that stays keeps its action (and so the id a tray
// host knows it by), one that goes is hidden. Chosen actions go to `perform`.
void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const std::function<void(MenuItem::Command)>& perform);

// The menu's quit: leaves Qt's event loop (a dialog's too) at once, asking no window to close.
// QApplication::quit() asks every shown window in turn, in the order of Qt's set of widgets, and
// gives up at the first that refuses, as the main window does (it only hides): whatever came after
// it in that order stayed on screen and kept the program running.
void quitApplication();

// The window shown in place of the tray: the mark and name, a note, and the menu's lines and
// actions on a card, drawn with the kit like the app's other windows.
class TrayStandIn final : public QWidget {
public:
    static constexpr const char* note = "没有找到系统托盘，菜单在这里。";
    static constexpr int kWidth = 300;

    explicit TrayStandIn(MenuContent& menu, QWidget* parent = nullptr);
    // Brings the lines and buttons to the menu's current state in place; while a row, or the
    // window, holds a press that began on it, once the mouse lets go of it, wherever.
    void rebuild();
    // Centred on the primary screen's free area, a third of the way down, as a new small window is.
    void placeOnScreen();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool rowDown() const;
    void apply();
    // A change held back may go once nothing it waited for is left.
    void settle();

    MenuContent& menu_;
    QVBoxLayout* items_ = nullptr;
    WindowPress press_;
    bool pending_ = false;  // a change waits for a press on the window to end
};

class Tray final : public QObject {
public:
    Tray(AppModel& model, MenuContent& menu);
    ~Tray() override;

    // The desktop has a tray host now.
    static bool hostAvailable();
    // Shows the icon when a host is there; otherwise the stand-in window (trace line included).
    void show();
    // The stand-in window again, when there is no tray (each reopen).
    void showStandInIfNoTray();
    QMenu& menu() { return *menuWidget_; }
    TrayStandIn* standIn() { return standIn_.get(); }

private:
    void updateIcon();

    AppModel& model_;
    MenuContent& content_;
    std::unique_ptr<QMenu> menuWidget_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayStandIn> standIn_;
    std::vector<os::observe::Subscription> subscriptions_;
    bool listening_ = false;
};

}  // namespace tavik::app
