/*
 * Carries a stop signal from the handler to the Qt event loop through a non-blocking pipe. The
 * handler writes the signal's number as one byte; the notifier reads it, disables itself and calls
 * `quit` in ordinary context. The pipe and wakeFd are set up before the first handler is
 * installed, so the handler has a descriptor to write to.
 */
#include "app/shell/stop_signals.h"

#include "platform/trace/trace_log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tavik::app {
namespace {

int wakeFd = -1;  // the pipe's end the handler writes to

void onStopSignal(int signal) {
    // The handler can interrupt code that is about to read errno, so write's own value must not
    // leak out.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Full (signals after the first go unread) or gone: nothing to do either way.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &byte, 1);
    errno = saved;
}

std::string nameOf(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "信号 " + std::to_string(signal);
    }
}

}  // namespace

bool quitOnStopSignals(std::function<void()> quit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeFd = fds[1];
    // Parented to the application object, so that must exist before this call.
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, fd = fds[0], quit = std::move(quit)] {
                         unsigned char signal = 0;
                         if (::read(fd, &signal, 1) != 1) return;
                         notifier->setEnabled(false);  // once; later signals stay in the pipe
                         platform::TraceLog::note("Mac 收到 " + nameOf(signal) + "：和菜单的退出一样收尾");
                         quit();
                     });
    bool handled = true;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before{};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction handler{};
        handler.sa_handler = onStopSignal;
        ::sigemptyset(&handler.sa_mask);
        // Restarts many interrupted system calls instead of failing them with EINTR.
        handler.sa_flags = SA_RESTART;
        // sigaction stands left of &&, so the remaining handlers are installed even after one has
        // failed.
        handled = ::sigaction(signal, &handler, nullptr) == 0 && handled;
    }
    return handled;
}

}  // namespace tavik::app
