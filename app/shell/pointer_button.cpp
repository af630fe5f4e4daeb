#include "app/shell/pointer_button.h"

#include <QGuiApplication>
#include <QWidget>

// Last: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>

namespace tavik::app {

bool leftButtonDownOver(const QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.isVisible()) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, static_cast<::Window>(window.winId()), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;  // the pointer is on another screen
    const double ratio = window.devicePixelRatioF();
    return (mask & Button1Mask) != 0 && x >= 0 && y >= 0 && x < window.width() * ratio && y < window.height() * ratio;
}

}  // namespace tavik::app
