// AppEvents fed from Qt: the application state (active when one of our windows is) and the
// focus window.
#pragma once

#include "app/shell/app_events.h"

#include <QObject>

namespace tavik::app {

class QtAppEvents final : public QObject, public AppEvents {
    Q_OBJECT

public:
    // Needs the QGuiApplication to exist.
    QtAppEvents();

private:
    bool active_ = false;
};

}  // namespace tavik::app
