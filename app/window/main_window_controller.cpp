/*
 * Makes the main window on the first show, reuses it from then on and keeps its geometry in the
 * defaults between runs. The MainWindow constructor reads the geometry; closing the window or
 * destroying the controller writes it. The page travels apart from the window, as a published
 * value the view observes, so show() can set it before a window exists.
 */
#include "app/window/main_window_controller.h"

#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/window/main_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tavik::app {

MainWindow::MainWindow(std::shared_ptr<os::defaults::Defaults> defaults, QWidget* content)
    : QWidget(nullptr), defaults_(std::move(defaults)), content_(content) {
    setObjectName("main-window");
    setWindowTitle(QStringLiteral("TavikKey"));
    setMinimumSize(900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_) layout->addWidget(content_);
    resize(1080, 720);
    restoreFrame();
}

MainWindow::~MainWindow() = default;

MainView* MainWindow::view() const { return qobject_cast<MainView*>(content_); }

QRect fittedFrame(QRect frame, const QRect& available, QSize minimum) {
    if (available.isEmpty()) return frame;
    // The minimum is applied last and so wins: 1080 × 720 on an area of 800 × 500 is cut to that,
    // then grown to 900 × 600.
    frame.setSize(frame.size().boundedTo(available.size()).expandedTo(minimum));
    // A frame larger than the free area keeps its top left corner on it: the top bar first.
    const auto within = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    // right() is the last column inside, hence the + 1: an area of 0 to 1439 lets a 1080 wide
    // frame start at 360 at most.
    frame.moveTopLeft({within(frame.x(), available.left(), available.right() + 1 - frame.width()),
                       within(frame.y(), available.top(), available.bottom() + 1 - frame.height())});
    return frame;
}

void MainWindow::restoreFrame() {
    bool restored = false;
    if (defaults_) {
        if (auto saved = defaults_->data(frameKey)) restored = restoreGeometry(QByteArray::fromStdString(saved->bytes));
    }
    // restoreGeometry() has already applied these states; a resize and move to a fitted frame
    // would work against them.
    if (restored && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    // Null when the saved centre lies on no screen, say after a monitor was unplugged; the frame
    // is then fitted onto the primary one.
    QScreen* screen = restored ? QGuiApplication::screenAt(geometry().center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame = restored ? geometry() : QRect(QPoint(0, 0), size());
    if (!restored) {
        // Centred, at most the free area's size.
        frame.setSize(frame.size().boundedTo(available.size()).expandedTo(minimumSize()));
        frame.moveCenter(available.center());
    }
    frame = fittedFrame(frame, available, minimumSize());
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::saveFrame() {
    if (!defaults_) return;
    (void)defaults_->set(frameKey, os::defaults::Data{saveGeometry().toStdString()});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides: the same window comes back on the next show.
    saveFrame();
    event->ignore();
    hide();
}

MainWindowController::MainWindowController(Services services, WindowFactory factory)
    : services_(std::move(services)), factory_(std::move(factory)) {}

MainWindowController::~MainWindowController() {
    // A custom factory may return a plain QWidget; the cast then gives null and nothing is saved.
    if (auto* w = qobject_cast<MainWindow*>(window_.get())) w->saveFrame();
}

std::unique_ptr<QWidget> MainWindowController::makeWindow() {
    auto* view = new MainView(MainView::Services{services_.model, page_, services_.pages, services_.usage,
                                                 services_.events, services_.opener, services_.defaults});
    return std::make_unique<MainWindow>(services_.defaults, view);
}

void MainWindowController::show(std::optional<MainPage> page) {
    // Set first, so a new MainView builds this page at once and not another one before it.
    if (page) page_.set(*page);
    if (!window_) window_ = factory_ ? factory_(*this) : makeWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
    services_.model.account().refreshIfStale();
}

}  // namespace tavik::app
