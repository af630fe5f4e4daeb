// A plain X11 client that pastes: asks the owner of CLIPBOARD (or of another selection, PRIMARY
// for a middle click) for one target (UTF8_STRING by default) and writes what it got to standard
// output. Exit 0 with the bytes, 1 when the owner refused the target or nobody owns the selection,
// 2 when no answer came within five seconds.
//
//   tavik-clipboard-reader [target [selection]]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

#include <poll.h>

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const char* targetName = argc > 1 ? argv[1] : "UTF8_STRING";
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, argc > 2 ? argv[2] : "CLIPBOARD", False);
    Atom target = XInternAtom(d, targetName, False);
    Atom property = XInternAtom(d, "TAVIK_PASTED", False);
    XConvertSelection(d, clipboard, target, property, w, CurrentTime);
    XFlush(d);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != SelectionNotify) continue;
            if (ev.xselection.property == None) return 1;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            if (data) {
                std::fwrite(data, 1, count * static_cast<unsigned long>(format / 8), stdout);
                XFree(data);
            }
            XCloseDisplay(d);
            return type == target ? 0 : 1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return 2;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}
