#include "app/shell/pointer_button.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

// Last: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>

namespace tavik::app {

namespace {

Display* qtDisplay() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// XInput 2's device events (XI_ButtonPress 4, XI_ButtonRelease 5) in a generic event, as they come
// on the wire: the button at byte 16, the window reported to at 24.
constexpr std::uint16_t kXiButtonPress = 4;
constexpr std::uint16_t kXiButtonRelease = 5;

std::uint32_t word(const void* event, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(event) + offset, sizeof value);
    return value;
}

}  // namespace

WindowPress::WindowPress(QWidget& window, std::function<void()> settled)
    : window_(window), settled_(std::move(settled)) {
    Display* display = qtDisplay();
    if (!display) return;
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xinputOpcode_, &event, &error)) xinputOpcode_ = -1;
    markerAtom_ = XInternAtom(display, "_TAVIK_WINDOW_PRESS_MARKER", False);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowPress::~WindowPress() {
    if (markerAtom_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowPress::held() {
    Display* display = markerAtom_ ? qtDisplay() : nullptr;
    if (!display || !window_.isVisible()) {
        // A window taken off the screen loses its press without a release.
        pressed_ = false;
        return false;
    }
    if (asking_) return true;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    const auto window = static_cast<::Window>(window_.winId());
    XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    const bool down = (mask & Button1Mask) != 0;
    if (pressed_ == down) return pressed_;
    // The display is ahead of what Qt has read: a press not read yet (on this window or on
    // another, which the pointer's place now does not tell), or the release of ours. The events
    // up to the marker tell which.
    XClientMessageEvent marker{};
    marker.type = ClientMessage;
    marker.window = window;
    marker.message_type = markerAtom_;
    marker.format = 32;
    // No mask: the event goes to the window's maker, which is Qt's connection, behind the others.
    XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&marker));
    XFlush(display);
    asking_ = true;
    upAtAsk_ = !down;
    return true;
}

bool WindowPress::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const auto window = static_cast<xcb_window_t>(window_.internalWinId());
    if (eventType != "xcb_generic_event_t" || !window) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    std::optional<bool> press;  // true: a press of the left button, false: its release
    if (type == XCB_CLIENT_MESSAGE) {
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window != window || client->type != markerAtom_) return false;
        if (!asking_) return true;
        asking_ = false;
        // Every press and release the display had sent before the marker has been read: a
        // release it had and we never saw (the window lost its press) is over too.
        if (upAtAsk_) pressed_ = false;
        if (settled_) settled_();
        return true;  // ours alone: Qt would note it as a message it does not know
    }
    if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        const auto* button = static_cast<const xcb_button_press_event_t*>(message);
        if (button->event == window && button->detail == XCB_BUTTON_INDEX_1) press = type == XCB_BUTTON_PRESS;
    } else if (type == XCB_GE_GENERIC && xinputOpcode_ >= 0) {
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        const std::uint16_t xiType = generic->event_type;
        if (generic->extension == static_cast<std::uint8_t>(xinputOpcode_) &&
            (xiType == kXiButtonPress || xiType == kXiButtonRelease) && word(message, 16) == 1 &&
            word(message, 24) == window)
            press = xiType == kXiButtonPress;
    }
    if (!press) return false;
    if (*press) {
        pressed_ = true;
    } else if (pressed_) {
        pressed_ = false;
        if (settled_) settled_();
    }
    return false;
}

}  // namespace tavik::app
