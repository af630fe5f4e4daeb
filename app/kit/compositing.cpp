/*
 * Answers by looking for an owner of the X11 selection that a compositing manager holds, named per
 * screen: screen 0 gives _NET_WM_CM_S0.
 */
#include "app/kit/compositing.h"

#include <QGuiApplication>

#include <string>

// Last: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>

namespace tavik::app::kit {

bool compositingManagerRunning() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    // With no X display there is nothing to query, so the answer is no.
    if (!display) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != 0;
}

}  // namespace tavik::app::kit
