// Owns the main window: creates it on the first show (through a factory the tests replace), keeps
// it for good (closing only hides it and remembers its frame under "TavikKeyMain"), and brings it
// to the front on every show, asking the account model to refresh itself when stale.
#pragma once

#include "app/shell/main_window_controlling.h"
#include "app/window/page_table.h"
#include "os/defaults/defaults.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace tavik::app {

class AppEvents;
class MainView;
class UrlOpener;

// Where a window's `frame` goes on a screen whose free area is `available`: no larger than that
// area where `minimum` allows, and inside it; a frame still larger keeps its top left corner (the
// top bar) on it.
QRect fittedFrame(QRect frame, const QRect& available, QSize minimum);

// The top-level window: 1080 × 720 at first (less on a smaller screen), never below 900 × 600;
// close hides it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr std::string_view frameKey = "TavikKeyMain";
    MainWindow(std::shared_ptr<os::defaults::Defaults> defaults, QWidget* content);
    ~MainWindow() override;
    // Puts the window where it was last, else centres it on the screen; either way on the screen.
    void restoreFrame();
    void saveFrame();
    MainView* view() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<os::defaults::Defaults> defaults_;
    QWidget* content_;
};

class MainWindowController final : public MainWindowControlling {
public:
    struct Services {
        AppModelInterface& model;
        HistoryUsageStoreInterface& usage;
        AppEvents& events;
        UrlOpener& opener;
        std::shared_ptr<os::defaults::Defaults> defaults;  // the standard domain
        PageTable pages;
    };
    using WindowFactory = std::function<std::unique_ptr<QWidget>(MainWindowController&)>;

    // `factory` empty: a MainWindow holding a MainView.
    explicit MainWindowController(Services services, WindowFactory factory = {});
    ~MainWindowController() override;

    void show(std::optional<MainPage> page) override;

    QWidget* window() const { return window_.get(); }
    Services& services() { return services_; }
    // The window the default factory makes.
    std::unique_ptr<QWidget> makeWindow();

private:
    Services services_;
    WindowFactory factory_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace tavik::app
