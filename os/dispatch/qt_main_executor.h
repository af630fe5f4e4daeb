// The main executor of the application: work runs on Qt's main thread as queued calls, delayed
// work on single-shot timers. Install it once the QApplication exists.
#pragma once

#include "os/dispatch/executor.h"

#include <memory>

class QObject;

namespace tavik::os::dispatch {

class QtMainExecutor final : public MainExecutor {
public:
    // Call on the main thread, after the QApplication is made.
    QtMainExecutor();
    ~QtMainExecutor() override;

    // Both from any thread. Work posted to an executor that has died is dropped.
    void post(std::function<void()> work) override;
    Cancellable post_after(int64_t delay_ms, std::function<void()> work) override;

private:
    std::unique_ptr<QObject> context_;  // lives on the main thread; queued calls target it
};

}  // namespace tavik::os::dispatch
