#include "app/shell/web_login_sheet.h"

#include "app/shell/web_login_frame.h"
#include "platform/trace/trace_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QOpenGLContext>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

// QtGui exports these; only its private header declares them.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace tavik::app {

namespace {

constexpr const char* kLibraryName = "libtavik_weblogin.so";

// Closing the window cancels the session.
class SheetWindow final : public QWidget {
public:
    SheetWindow(std::function<void()> cancel, QWidget* parent) : QWidget(parent, Qt::Window), cancel_(std::move(cancel)) {}
    void dismiss() {
        cancel_ = {};
        QWidget::close();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
        event->accept();
    }

private:
    std::function<void()> cancel_;
};

std::string besideExecutable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / kLibraryName).string();
}

}  // namespace

WebLoginSheet::WebLoginSheet(std::string library, std::string trustedPem)
    : library_(std::move(library)), trustedPem_(std::move(trustedPem)) {}

WebLoginSheet::~WebLoginSheet() {
    close();
    // The library stays mapped: WebEngine keeps process-wide state until the application ends.
}

// The page's renderer needs one OpenGL context that all contexts share. Qt makes it at start when
// asked to, which maps the GL driver into every run; it is made here, before the page library
// loads, on the first sign-in only.
static void shareOpenGlContexts() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(qApp);
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool WebLoginSheet::loadLibrary() {
    if (handle_) return true;
    shareOpenGlContexts();
    std::vector<std::string> candidates;
    if (!library_.empty()) candidates.push_back(library_);
    candidates.push_back(besideExecutable());
#ifdef TAVIK_WEBLOGIN_BUILD_PATH
    candidates.emplace_back(TAVIK_WEBLOGIN_BUILD_PATH);
#endif
    for (const auto& path : candidates) {
        std::error_code ec;
        if (path.empty() || !std::filesystem::exists(path, ec)) continue;
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) return true;
    }
    return false;
}

void WebLoginSheet::open(const std::string& url, Navigate navigate, std::function<void()> cancel) {
    close();
    using Create = WebPageHost* (*)(WebPageHost::Navigate*, const char*);
    auto create = loadLibrary() ? reinterpret_cast<Create>(::dlsym(handle_, "tavik_weblogin_create")) : nullptr;
    if (!create) {
        platform::TraceLog::note("Mac 内嵌登录页打不开：找不到登录页组件");
        cancel();
        return;
    }
    // Nothing reaches the session once this page is closed.
    live_ = std::make_shared<bool>(true);
    WebPageHost::Navigate hook = [live = live_, navigate = std::move(navigate)](const std::string& u, bool mainFrame) {
        return *live && navigate(u, mainFrame);
    };
    host_.reset(create(&hook, trustedPem_.empty() ? nullptr : trustedPem_.c_str()));

    QWidget* parent = QApplication::activeWindow();
    auto* window = new SheetWindow([live = live_, cancel] { if (*live) cancel(); }, parent);
    window_ = window;
    window->setWindowTitle(QString::fromUtf8("用 Apple 或邮箱登录"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WebLoginFrame(host_->view(), [live = live_, cancel] { if (*live) cancel(); }));
    window->resize(480, 680);
    if (parent) {
        window->setWindowModality(Qt::WindowModal);
    } else if (auto* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - QPoint(240, 340));
    }

    // A load that takes longer than a minute is stopped; the page stays as it is.
    timer_ = new QTimer(window);
    timer_->setSingleShot(true);
    timer_->setInterval(loadTimeoutMs);
    QObject::connect(timer_, &QTimer::timeout, window, [this] {
        if (host_) host_->stop();
    });
    // A refused navigation ends in a failed load: that is not an error to show.
    host_->onLoad([timer = QPointer<QTimer>(timer_)] { if (timer) timer->start(); },
                  [timer = QPointer<QTimer>(timer_)](bool) { if (timer) timer->stop(); });

    window->show();
    window->raise();
    window->activateWindow();
    host_->view()->setFocus();
    host_->load(url);
}

void WebLoginSheet::close() {
    if (!host_) return;
    *live_ = false;
    if (auto* view = host_->view()) {
        view->hide();
        view->setParent(nullptr);
    }
    if (window_) {
        static_cast<SheetWindow*>(window_.data())->dismiss();
        window_->deleteLater();
    }
    window_ = nullptr;
    timer_ = nullptr;
    // Later: this may run inside one of the page's own callbacks (a navigation that ended it).
    QTimer::singleShot(0, qApp, [host = host_.release()] {
        host->release();
        delete host;
    });
}

}  // namespace tavik::app
