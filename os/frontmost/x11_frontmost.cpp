/*
 * Asks the X server which window is active, finds the process behind it and can request that a
 * window be activated. Each query opens its own connection through Display_, which closes it on
 * return. While windows are being inspected, ignoreErrors replaces the Xlib error handler, because
 * a window may vanish between two requests. That handler is shared by the whole process, so each
 * method puts the previous one back before it returns.
 */
#include "os/frontmost/x11_frontmost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace tavik::os::frontmost {

namespace {

struct Display_ {
    Display* d;
    // A null name makes Xlib use the DISPLAY environment variable. A failed open leaves d null,
    // which callers must test.
    explicit Display_(const std::string& name) : d(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {}
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};

// The first 32-bit item of a property, whatever its type.
std::optional<unsigned long> cardinal(Display* d, Window w, const char* name) {
    // True means look up only: an atom nobody has created cannot name a property on any window.
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib delivers format 32 items as longs, even where a long has 64 bits, so the cast must not
    // be to a 32-bit type.
    if (data && format == 32 && count >= 1) value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return value;
}

// Xlib's default handler would end the process.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;  // a window that vanished between two calls
}

}  // namespace

std::optional<FrontmostApp> X11Frontmost::frontmost() {
    Display_ x(display_);
    if (!x.d) return std::nullopt;
    auto previous = XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(x.d);
    Window w = None;
    if (auto active = cardinal(x.d, root, "_NET_ACTIVE_WINDOW"); active && *active != 0) w = *active;
    if (w == None) {
        int revert = 0;
        XGetInputFocus(x.d, &w, &revert);
        // PointerRoot is a focus mode and not a window, so there is nothing to climb from.
        if (w == PointerRoot) w = None;
    }
    std::optional<FrontmostApp> app;
    // Climb to the window that carries the process id (the focus may sit on a child).
    while (w != None && w != root) {
        if (auto pid = cardinal(x.d, w, "_NET_WM_PID"); pid && *pid > 0) {
            FrontmostApp found{static_cast<pid_t>(*pid), {}, w};
            XClassHint hint{};
            if (XGetClassHint(x.d, w, &hint)) {
                if (hint.res_class) found.appId = hint.res_class;
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
            app = std::move(found);
            break;
        }
        Window r = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x.d, w, &r, &parent, &children, &n)) break;
        if (children) XFree(children);
        w = parent;
    }
    // Waits for outstanding errors, so that they still reach ignoreErrors and not the restored
    // handler.
    XSync(x.d, False);
    XSetErrorHandler(previous);
    return app;
}

pid_t X11Frontmost::ownPid() {
    return ::getpid();
}

bool X11Frontmost::activate(std::uint64_t window) {
    Display_ x(display_);
    if (!x.d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(window);
    e.xclient.message_type = XInternAtom(x.d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // source: a pager, i.e. the user's own request
    e.xclient.data.l[1] = CurrentTime;
    // Goes to the root window with the masks a window manager listens on. Success means the
    // request was sent, not that the window became active.
    Status sent = XSendEvent(x.d, DefaultRootWindow(x.d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x.d);
    return sent != 0;
}

bool X11Frontmost::alive(const FrontmostApp& app) {
    if (app.window == 0) return false;
    Display_ x(display_);
    if (!x.d) return false;
    auto previous = XSetErrorHandler(ignoreErrors);
    // A destroyed window has no properties; a reused id would carry another process's id.
    auto pid = cardinal(x.d, static_cast<Window>(app.window), "_NET_WM_PID");
    XSync(x.d, False);
    XSetErrorHandler(previous);
    // No property, as for a window that is gone, gives false as well.
    return pid && static_cast<pid_t>(*pid) == app.pid;
}

}  // namespace tavik::os::frontmost
