// Wakes from sleep, from logind's PrepareForSleep(false) on the system bus.
#pragma once

#include <QObject>

#include <functional>

namespace tavik::app {

class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    std::function<void()> onWake;
    // False when there is no system bus (then no wake is ever reported).
    bool start();

public Q_SLOTS:
    void prepareForSleep(bool sleeping);
};

}  // namespace tavik::app
