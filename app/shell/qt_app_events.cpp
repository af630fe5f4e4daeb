/*
 * Turns Qt's application state and focus window signals into AppEvents. The states other than
 * active collapse into one flag, so a move from inactive to hidden emits nothing, and only real
 * changes are announced.
 */
#include "app/shell/qt_app_events.h"

#include <QGuiApplication>
#include <QWindow>

namespace tavik::app {

QtAppEvents::QtAppEvents() {
    auto* app = qGuiApp;
    active_ = app->applicationState() == Qt::ApplicationActive;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == active_) return;
        active_ = active;
        if (active) {
            becameActive().emit();
        } else {
            resignedActive().emit();
        }
    });
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { focusWindowChanged().emit(); });
}

}  // namespace tavik::app
