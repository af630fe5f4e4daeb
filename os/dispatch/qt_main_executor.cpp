#include "os/dispatch/qt_main_executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tavik::os::dispatch {

QtMainExecutor::QtMainExecutor() : context_(std::make_unique<QObject>()) {}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(std::function<void()> work) {
    // Queued even from the main thread: work never runs inside the caller.
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

Cancellable QtMainExecutor::post_after(int64_t delay_ms, std::function<void()> work) {
    Cancellable handle = Cancellable::create();
    int delay = static_cast<int>(std::clamp<int64_t>(delay_ms, 0, INT32_MAX));
    QObject* context = context_.get();
    // The timer must start on the main thread, which owns the context.
    post([context, delay, handle, work = std::move(work)]() mutable {
        if (handle.is_cancelled()) return;
        QTimer::singleShot(delay, Qt::PreciseTimer, context, [handle, work = std::move(work)] {
            if (!handle.is_cancelled()) work();
        });
    });
    return handle;
}

}  // namespace tavik::os::dispatch
