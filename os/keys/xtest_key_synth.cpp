#include "os/keys/xtest_key_synth.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace tavik::os::keys {

XTestKeySynth::XTestKeySynth(GlobalKeySource* source, std::string display)
    : source_(source), display_(std::move(display)) {}

bool XTestKeySynth::paste(PasteChord chord, Done done) {
    auto failed = [&done] {
        if (done) done(false);
        return false;
    };
    Display* d = XOpenDisplay(display_.empty() ? nullptr : display_.c_str());
    if (!d) return failed();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return failed();
    }
    std::vector<KeyCode> keys;
    if (chord == PasteChord::shiftInsert) {
        keys = {XKeysymToKeycode(d, XK_Shift_L), XKeysymToKeycode(d, XK_Insert)};
    } else {
        keys.push_back(XKeysymToKeycode(d, XK_Control_L));
        if (chord == PasteChord::controlShiftV) keys.push_back(XKeysymToKeycode(d, XK_Shift_L));
        keys.push_back(XKeysymToKeycode(d, XK_v));
    }
    for (KeyCode k : keys) {
        if (k == 0) {
            XCloseDisplay(d);
            return failed();
        }
    }
    std::vector<std::uint32_t> codes(keys.begin(), keys.end());
    // The key source types it where it can: it follows the keyboard's SlowKeys and BounceKeys,
    // and knows whether each key landed.
    if (source_ && source_->typeOwnChord(codes, done)) {
        XCloseDisplay(d);
        return true;
    }
    if (source_) source_->expectOwnInjection(codes);
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    if (done) done(true);
    return true;
}

}  // namespace tavik::os::keys
