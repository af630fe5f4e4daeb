/*
 * Opens a display connection of its own to turn the chord into keycodes, then offers them to the
 * key source. Only when there is no source or it declines are the keys sent here through XTest.
 * Each way out closes the connection, and a failure found here calls `done` with false and returns
 * false.
 */
#include "os/keys/xtest_key_synth.h"

#include "os/keys/x11_key_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace tavik::os::keys {
namespace {

// As every connection of ours that has set up XTest closes: under the extensions' lock.
void closeDisplay(Display* d) {
    auto extensions = lockX11Extensions();
    XCloseDisplay(d);
}

}  // namespace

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
    bool xtest = false;
    {
        // The block must end before closeDisplay, which takes the same lock: a std::mutex cannot
        // be taken twice by one thread.
        auto extensions = lockX11Extensions();
        xtest = XTestQueryExtension(d, &event, &error, &major, &minor);
    }
    if (!xtest) {
        closeDisplay(d);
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
    // Keycode 0 means the keyboard map has no key for the symbol. Checked before anything is
    // typed, so no half chord goes out.
    for (KeyCode k : keys) {
        if (k == 0) {
            closeDisplay(d);
            return failed();
        }
    }
    std::vector<std::uint32_t> codes(keys.begin(), keys.end());
    // The key source types it where it can: it follows the keyboard's SlowKeys and BounceKeys,
    // and knows whether each key landed.
    if (source_ && source_->typeOwnChord(codes, done)) {
        closeDisplay(d);
        return true;
    }
    // Must come before the first press, or the source could take these keys for the user's.
    if (source_) source_->expectOwnInjection(codes);
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    // Waits until the server has processed the queued events.
    XSync(d, False);
    closeDisplay(d);
    if (done) done(true);
    return true;
}

}  // namespace tavik::os::keys
