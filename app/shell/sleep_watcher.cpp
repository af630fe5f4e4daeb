/*
 * Subscribes to logind's sleep signal and calls onWake, if set, when the signal carries false; the
 * true sent before sleeping is ignored.
 */
#include "app/shell/sleep_watcher.h"

#include <QDBusConnection>

namespace tavik::app {

bool SleepWatcher::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    return bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping && onWake) onWake();
}

}  // namespace tavik::app
