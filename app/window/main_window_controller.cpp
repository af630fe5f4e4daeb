#include "app/window/main_window_controller.h"

#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "app/window/main_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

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

void MainWindow::restoreFrame() {
    if (defaults_) {
        if (auto saved = defaults_->data(frameKey)) {
            if (restoreGeometry(QByteArray::fromStdString(saved->bytes))) return;
        }
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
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
    if (auto* w = qobject_cast<MainWindow*>(window_.get())) w->saveFrame();
}

std::unique_ptr<QWidget> MainWindowController::makeWindow() {
    auto* view = new MainView(MainView::Services{services_.model, page_, services_.pages, services_.usage,
                                                 services_.events, services_.opener, services_.defaults});
    return std::make_unique<MainWindow>(services_.defaults, view);
}

void MainWindowController::show(std::optional<MainPage> page) {
    if (page) page_.set(*page);
    if (!window_) window_ = factory_ ? factory_(*this) : makeWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
    services_.model.account().refreshIfStale();
}

}  // namespace tavik::app
