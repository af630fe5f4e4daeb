// Serves Qt's event loop until a condition holds, for tests against a real display: waits for
// events, never for a fixed time.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace tavik::testing::qt {

// False when `deadlineMs` passed first.
inline bool serveUntil(const std::function<bool()>& done, int deadlineMs = 10'000) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

}  // namespace tavik::testing::qt
