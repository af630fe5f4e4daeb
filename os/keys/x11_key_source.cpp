#include "os/keys/x11_key_source.h"

#include "os/dispatch/thread_name.h"
#include "os/keys/key_layout.h"
#include "os/keys/key_table.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace tavik::os::keys {
namespace {

// macOS flag bits
constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;
constexpr std::uint16_t kMacEscape = 53, kMacCapsLock = 57;

// The modifier keys by macOS code: the side-specific device bit and the family bit they set.
struct ModifierBits {
    std::uint16_t mac;
    std::uint64_t device;
    std::uint64_t family;
};
constexpr ModifierBits kModifierBits[] = {
    {55, 0x8, kCommand}, {54, 0x10, kCommand}, {58, 0x20, kOption},  {61, 0x40, kOption},
    {59, 0x1, kControl}, {62, 0x2000, kControl}, {56, 0x2, kShift}, {60, 0x4, kShift},
};

const ModifierBits* modifierBits(std::uint16_t mac) {
    for (const auto& m : kModifierBits) {
        if (m.mac == mac) return &m;
    }
    return nullptr;
}

std::int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool waylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

// Xlib's error handler is process-wide; each key thread registers its own connection here and
// reads back the last error of its own requests. Errors of any other connection go on to the
// handler that was there before.
thread_local Display* tlDisplay = nullptr;
thread_local int tlError = 0;
XErrorHandler previousErrorHandler = nullptr;
std::once_flag errorHandlerOnce;

XIOErrorHandler previousIOErrorHandler = nullptr;

// Xlib's default ends the process when a connection breaks; a key thread's connection may
// break (the display went away) and only that thread ends.
int ioError(Display* display) {
    if (display == tlDisplay) return 0;
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

int recordError(Display* display, XErrorEvent* event) {
    if (display == tlDisplay) {
        tlError = event->error_code;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

// How long the keymap must stay unchanged before the labels are read again.
constexpr int kLayoutQuietMs = 250;

// Under SlowKeys, how much longer than its delay a held-back press may wait for its acceptance:
// an own press not accepted by then stops its chord (released now, the server rejects it); after
// a user's press our next key goes ahead. Cut below the keyboard's repeat delay (acceptSlack): a
// key accepted without a notice must not be held into its repeat.
constexpr std::int64_t kAcceptSlackMs = 500;
// Past BounceKeys' delay from a release's raw event, so that the server's own timer has run: a
// press 50 ms after the delay was still dropped now and then under Xvfb, none at 100 ms.
constexpr std::int64_t kBounceMarginMs = 150;

// Keysyms that programs read pressed alone as that modifier (a lone Alt focuses a menu bar). A
// key that gives anything else alone (AltGr, Mode_switch, the ISO group keys, Compose) is no
// command to any program, so a fired shortcut on it needs no mask.
bool plainModifier(KeySym sym) {
    switch (sym) {
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: case XK_Super_L: case XK_Super_R:
        case XK_Control_L: case XK_Control_R: case XK_Shift_L: case XK_Shift_R:
            return true;
        default:
            return false;
    }
}

// Whether a key source has started in this process yet.
std::atomic<bool> startedBefore{false};

const char* displayName(const std::string& display) { return display.empty() ? nullptr : display.c_str(); }

// Checks the extensions a connection needs; fills the XInput opcode.
std::optional<KeySourceError> checkExtensions(Display* d, int* xiOpcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", xiOpcode, &event, &error)) return KeySourceError{"没有 XInput 扩展"};
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        return KeySourceError{"XInput 低于 2.2"};
    }
    int tev = 0, terr = 0, tmaj = 0, tmin = 0;
    if (!XTestQueryExtension(d, &tev, &terr, &tmaj, &tmin)) return KeySourceError{"没有 XTEST 扩展"};
    return std::nullopt;
}

}  // namespace

void initX11Threads() { XInitThreads(); }

std::unique_lock<std::mutex> lockX11Extensions() {
    // Never destroyed: a thread still closing its connection as the process ends may take it.
    static auto* mutex = new std::mutex;
    return std::unique_lock(*mutex);
}

std::optional<KeySourceError> x11Untrusted(const std::string& display, std::chrono::milliseconds limit) {
    if (waylandSession()) return KeySourceError{"Wayland 会话"};
    struct Check {
        std::condition_variable doneCv;
        bool done = false;
        std::optional<KeySourceError> problem;
    };
    // The checks on their way, by display: a later call waits for the one on its way rather than
    // opening a connection of its own, so a stalled server never piles them up. Never destroyed,
    // as a check's thread may outlive main.
    struct Checks {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<Check>> pending;
    };
    static auto* checks = new Checks;
    std::unique_lock lock(checks->mutex);
    std::shared_ptr<Check>& slot = checks->pending[display];
    if (!slot) {
        slot = std::make_shared<Check>();
        // The thread owns its share of the state: when we stop waiting it finishes and ends alone.
        std::thread([check = slot, display] {
            std::optional<KeySourceError> problem;
            if (Display* d = XOpenDisplay(displayName(display))) {
                auto extensions = lockX11Extensions();
                int opcode = 0;
                problem = checkExtensions(d, &opcode);
                XCloseDisplay(d);
            } else {
                problem = KeySourceError{"打不开 X 显示"};
            }
            std::lock_guard lock(checks->mutex);
            checks->pending.erase(display);
            check->problem = std::move(problem);
            check->done = true;
            check->doneCv.notify_all();
        }).detach();
    }
    const std::shared_ptr<Check> check = slot;
    if (!check->doneCv.wait_for(lock, limit, [&] { return check->done; })) return kNoAnswer;
    return check->problem;
}

// ---- the key thread ----------------------------------------------------------------------------

struct X11KeySource::Thread {
    // Set before the thread starts; read only by it.
    std::string display;
    Handlers handlers;
    std::shared_ptr<OwnInjection> own;
    bool installLayout = true;
    int wake = -1;  // eventfd: commands and stop

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable startedCv;
    bool started = false;                  // the thread has come up or failed
    std::optional<KeySourceError> failure;  // why it failed
    bool stopping = false;                 // stop asked, or the starter gave up waiting
    std::vector<KeyCombination> combinations;
    bool escapeGrab = false;
    bool captureGrab = false;
    bool commands = false;
    std::vector<std::uint16_t> masks;  // modifier keys (macOS codes) to mask, from the main thread
    struct Chord {
        std::vector<std::uint32_t> keys;
        std::function<void(bool typed)> done;
    };
    std::vector<Chord> chords;  // own chords to type, from any thread
    std::uint64_t asked = 1;    // changes of the grabs asked for (the first is the start)
    std::uint64_t applied = 0;  // of those, the ones the thread has applied
    std::condition_variable appliedCv;

    std::atomic<bool> alive{false};
    std::thread thread;

    ~Thread() {
        if (wake >= 0) ::close(wake);
    }

    void run();
};

namespace {

// One grab as the server sees it: a keycode (or any) with a base modifier mask, to be held in
// every variant of the lock masks.
struct Grab {
    int keycode;     // XIAnyKeycode for the capture grab
    unsigned base;   // modifier mask without locks; XIAnyModifier for the capture grab
    std::optional<KeyCombination> combination;  // what it stands for, when a binding
    bool operator<(const Grab& o) const { return std::tie(keycode, base) < std::tie(o.keycode, o.base); }
};

class KeyThread;
// The key thread running on this thread, if any: a mask asked for inside `event` is typed at
// once, before the modifier's release can come.
thread_local KeyThread* tlKeyThread = nullptr;

class KeyThread {
public:
    explicit KeyThread(X11KeySource::Thread& t) : t_(t) {}
    void run();
    bool serves(const OwnInjection* own) const { return t_.own.get() == own; }
    void mask(std::uint16_t mac);

private:
    // Keys this thread types itself, one chord after another.
    struct OwnChord {
        std::vector<int> keys;
        int holder = 0;  // a mask's modifier: the mask is dropped if it is up before the first press
        std::size_t pressed = 0;
        std::int64_t since = 0;  // when the current step began
        std::function<void(bool typed)> done;  // once it is through: whether every key was typed
        bool stopped = false;  // a press was not taken: release what is down, press nothing more
    };

    bool open();
    void readModifierMasks();
    void readMaskKey();
    bool masksAlone(int keycode) const;
    void readControls();
    void onXkb(const XEvent& ev);
    void typeOwn(std::vector<int> keys, int holder, std::function<void(bool)> done = {});
    std::int64_t acceptSlack() const;
    void stopOwn();
    std::int64_t pump();
    void releaseTyping();
    void releaseLeftDown();
    void readLayout();
    void seedModifiers();
    void selectRaw(bool motion);
    std::set<Grab> wantedGrabs(const std::vector<KeyCombination>& combinations, bool escape, bool capture) const;
    std::vector<unsigned> lockVariants(unsigned base) const;
    enum class Grabbed { held, taken, failed };
    Grabbed grab(const Grab& g);
    void ungrab(const Grab& g);
    void applyCommands(bool regrabAll);
    void keymapChanged(XMappingEvent* event);
    void handleGeneric(XGenericEventCookie* cookie);
    void onRaw(int type, const XIRawEvent* e);
    void onGrabbedPress(const XIDeviceEvent* e);
    bool feed(KeyKind kind, std::uint16_t mac, bool autorepeat);
    std::uint64_t flags() const;

    X11KeySource::Thread& t_;
    Display* d_ = nullptr;
    Window root_ = 0;
    int xiOpcode_ = 0;
    int keyboard_ = 0;  // the master keyboard's device id
    unsigned altMask_ = 0, superMask_ = 0, numMask_ = 0, scrollMask_ = 0;
    std::bitset<256> modifierKeys_;  // keycodes in the modifier map
    int maskKeycode_ = 0;            // the key typed to mask a modifier; 0 when the map has none
    bool noMaskNoted_ = false;       // the handler heard that this keymap has none
    // What each key gives pressed alone, per group, and how it takes a group it does not have.
    struct Alone {
        int groups = 0;
        unsigned char groupInfo = 0;
        std::array<KeySym, XkbNumKbdGroups> syms{};
    };
    std::array<Alone, 256> alone_{};
    int group_ = 0;                            // the keyboard's effective group, as XKB's state says
    std::array<int, 256> pressGroup_{};        // the group each key went down in
    int xkbEvent_ = -1;              // XKB's event code; -1 without XKB
    // The XTest keyboard (the device our own keys come from), once looked up; 0 when none.
    int ownKeyboard_ = -1;
    // AccessX on that keyboard, as the server's controls say now: delays in ms, none when off.
    std::optional<std::int64_t> slowKeysMs_, bounceKeysMs_, repeatDelayMs_;
    int ownSlow_ = 0;            // an own press SlowKeys holds back, its acceptance awaited
    bool ownSlowHeld_ = false;   // the server took it as its pending key (its notice came)
    std::bitset<256> slowPending_;  // presses SlowKeys holds until their delay passes
    std::array<std::int64_t, 256> releasedAt_;  // when each key was last released (BounceKeys)
    std::bitset<256> releasing_;  // own releases sent, their raw events not yet come
    std::deque<OwnChord> typing_;
    std::set<Grab> held_;
    std::set<std::pair<std::uint16_t, std::uint64_t>> reportedTaken_;
    std::bitset<256> down_;        // keys down, for flags and repeats
    std::uint64_t deviceBits_ = 0;  // side-specific bits of the modifier keys down
    bool leftButton_ = false;
    bool layoutDue_ = false;  // the labels are read again once the keymap has been quiet a while
    std::int64_t layoutAt_ = 0;
    std::uint64_t appliedAsked_ = 0;  // grabs applied; published once the events before are read
    // The verdict on the last raw press, for its grabbed twin (same keycode, same server time).
    struct Verdict {
        int keycode = -1;
        Time time = 0;
        bool swallow = false;
    } lastPress_;
};

bool KeyThread::open() {
    d_ = XOpenDisplay(displayName(t_.display));
    if (!d_) {
        t_.failure = KeySourceError{"打不开 X 显示"};
        return false;
    }
    tlDisplay = d_;
    std::call_once(errorHandlerOnce, [] {
        previousErrorHandler = XSetErrorHandler(&recordError);
        previousIOErrorHandler = XSetIOErrorHandler(&ioError);
    });
    // A lost connection must not end the process: note it and let the loop end.
    XSetIOErrorExitHandler(
        d_, [](Display*, void* alive) { static_cast<std::atomic<bool>*>(alive)->store(false); }, &t_.alive);
    std::optional<KeySourceError> problem;
    {
        auto extensions = lockX11Extensions();
        problem = checkExtensions(d_, &xiOpcode_);
    }
    if (problem) {
        t_.failure = problem;
        return false;
    }
    root_ = DefaultRootWindow(d_);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d_, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterKeyboard) {
            keyboard_ = devices[i].deviceid;
            break;
        }
    }
    XIFreeDeviceInfo(devices);
    if (keyboard_ == 0) {
        t_.failure = KeySourceError{"没有主键盘"};
        return false;
    }
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(d_, &xkbOpcode, &xkbEvent_, &xkbError, &xkbMajor, &xkbMinor)) {
        // Only these: Xlib reports keymap changes as MappingNotify as long as its own selection
        // of the map notices is left alone.
        XkbSelectEvents(d_, XkbUseCoreKbd, XkbControlsNotifyMask | XkbAccessXNotifyMask,
                        XkbControlsNotifyMask | XkbAccessXNotifyMask);
        XkbSelectEventDetails(d_, XkbUseCoreKbd, XkbAccessXNotify, XkbAllAccessXEventsMask,
                              XkbAXN_SKPressMask | XkbAXN_SKAcceptMask | XkbAXN_SKRejectMask | XkbAXN_SKReleaseMask);
        XkbSelectEventDetails(d_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        readControls();
    } else {
        xkbEvent_ = -1;
    }
    releasedAt_.fill(std::numeric_limits<std::int64_t>::min() / 2);
    readModifierMasks();
    readMaskKey();
    if (t_.installLayout) readLayout();
    seedModifiers();
    selectRaw(false);
    return true;
}

void KeyThread::readModifierMasks() {
    altMask_ = superMask_ = numMask_ = scrollMask_ = 0;
    modifierKeys_.reset();
    XModifierKeymap* map = XGetModifierMapping(d_);
    if (!map) return;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (KeyCode kc = map->modifiermap[i]) modifierKeys_.set(kc);
    }
    for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
            if (!kc) continue;
            KeySym sym = XkbKeycodeToKeysym(d_, kc, 0, 0);
            unsigned mask = 1u << mod;
            switch (sym) {
                case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R:
                    if (!altMask_) altMask_ = mask;
                    break;
                case XK_Super_L: case XK_Super_R:
                    if (!superMask_) superMask_ = mask;
                    break;
                case XK_Num_Lock: numMask_ = mask; break;
                case XK_Scroll_Lock: scrollMask_ = mask; break;
                default: break;
            }
        }
    }
    XFreeModifiermap(map);
}

void KeyThread::readMaskKey() {
    // A key with no symbol at any level means nothing to any program, and no shortcut or input
    // method key can be bound to it; yet it arrives as a key like any other (GTK hands it on as
    // VoidSymbol, Firefox as an "Unidentified" keydown), which is all a program needs to see that
    // the modifier held with it was part of a chord. The last such key is taken: the standard
    // maps leave the top codes (248, evdev's KEY_UNKNOWN) without symbols. Every group is read:
    // switching groups changes no map, so a key that is AltGr only in a second layout is known
    // before that layout is chosen. What each key gives pressed alone is kept for every group:
    // a group switch sends no notice of a new map, so the group is read from XKB's state as the
    // modifier goes down.
    maskKeycode_ = 0;
    alone_.fill(Alone{});
    if (XkbDescPtr xkb = XkbGetMap(d_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
        const int low = std::max<int>(xkb->min_key_code, 8);
        const int high = std::min<int>(xkb->max_key_code, 255);
        for (int kc = high; kc >= low; --kc) {
            const auto key = static_cast<KeyCode>(kc);
            bool bound = false;
            Alone& alone = alone_[static_cast<std::size_t>(kc)];
            alone.groups = std::min<int>(XkbKeyNumGroups(xkb, key), XkbNumKbdGroups);
            alone.groupInfo = XkbKeyGroupInfo(xkb, key);
            for (int g = 0; g < XkbKeyNumGroups(xkb, key); ++g) {
                // The level no modifier selects: the first, unless the key's type maps none there.
                int level = 0;
                const XkbKeyTypePtr type = XkbKeyKeyType(xkb, key, g);
                for (int e = 0; type && e < type->map_count; ++e) {
                    if (type->map[e].active && type->map[e].mods.mask == 0) level = type->map[e].level;
                }
                for (int l = 0; l < XkbKeyGroupWidth(xkb, key, g); ++l) {
                    KeySym sym = XkbKeySymEntry(xkb, key, l, g);
                    bound = bound || sym != NoSymbol;
                    if (l == level && g < XkbNumKbdGroups) alone.syms[static_cast<std::size_t>(g)] = sym;
                }
            }
            if (maskKeycode_ == 0 && !bound && !modifierKeys_.test(static_cast<std::size_t>(kc)) &&
                !mac_from_x11(static_cast<std::uint32_t>(kc))) {
                maskKeycode_ = kc;
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    XkbStateRec state{};
    if (XkbGetState(d_, XkbUseCoreKbd, &state) == Success) group_ = state.group;
    if (maskKeycode_ != 0) {
        noMaskNoted_ = false;
    } else if (!noMaskNoted_) {
        noMaskNoted_ = true;
        if (t_.handlers.noMaskKey) t_.handlers.noMaskKey();
    }
}

// Whether `keycode`, pressed alone in the group the keyboard was in as it went down, reads as a
// plain modifier: the group it takes there is XKB's, wrapped, clamped or redirected into the
// key's own groups as the key says.
bool KeyThread::masksAlone(int keycode) const {
    const Alone& alone = alone_[static_cast<std::size_t>(keycode)];
    if (alone.groups == 0) return false;
    int group = pressGroup_[static_cast<std::size_t>(keycode)];
    if (group < 0 || group >= alone.groups) {
        switch (XkbOutOfRangeGroupAction(alone.groupInfo)) {
            case XkbClampIntoRange: group = group < 0 ? 0 : alone.groups - 1; break;
            case XkbRedirectIntoRange: {
                const int to = XkbOutOfRangeGroupNumber(alone.groupInfo);
                group = to < alone.groups ? to : 0;
                break;
            }
            default: group = ((group % alone.groups) + alone.groups) % alone.groups; break;
        }
    }
    return plainModifier(alone.syms[static_cast<std::size_t>(group)]);
}

void KeyThread::readControls() {
    // Our keys come from the XTest keyboard, whose AccessX controls may differ from the core
    // keyboard's (they are set on it alone): it holds them back or not, and sends the notices.
    if (ownKeyboard_ < 0) {
        ownKeyboard_ = 0;
        int count = 0;
        if (XIDeviceInfo* devices = XIQueryDevice(d_, XIAllDevices, &count)) {
            for (int i = 0; i < count; ++i) {
                const std::string_view name = devices[i].name ? devices[i].name : "";
                if (devices[i].use == XISlaveKeyboard && devices[i].attachment == keyboard_ &&
                    name.ends_with(" XTEST keyboard")) {
                    ownKeyboard_ = devices[i].deviceid;
                    break;
                }
            }
            XIFreeDeviceInfo(devices);
        }
        if (ownKeyboard_) XkbSelectEvents(d_, static_cast<unsigned>(ownKeyboard_), XkbControlsNotifyMask, XkbControlsNotifyMask);
    }
    slowKeysMs_.reset();
    bounceKeysMs_.reset();
    repeatDelayMs_.reset();
    XkbDescPtr xkb = XkbAllocKeyboard();
    if (!xkb) return;
    if (ownKeyboard_) xkb->device_spec = static_cast<unsigned short>(ownKeyboard_);
    if (XkbGetControls(d_, XkbAllControlsMask, xkb) == Success && xkb->ctrls) {
        const unsigned enabled = xkb->ctrls->enabled_ctrls;
        if (enabled & XkbSlowKeysMask) slowKeysMs_ = xkb->ctrls->slow_keys_delay;
        if (enabled & XkbBounceKeysMask) bounceKeysMs_ = xkb->ctrls->debounce_delay;
        if (enabled & XkbRepeatKeysMask) repeatDelayMs_ = xkb->ctrls->repeat_delay;
    }
    XkbFreeKeyboard(xkb, 0, True);
    if (!slowKeysMs_) {
        slowPending_.reset();
        ownSlow_ = 0;
    }
}

void KeyThread::onXkb(const XEvent& ev) {
    const auto& xkb = reinterpret_cast<const XkbEvent&>(ev);
    if (xkb.any.xkb_type == XkbStateNotify) {
        group_ = xkb.state.group;
    } else if (xkb.any.xkb_type == XkbControlsNotify) {
        readControls();
    } else if (xkb.any.xkb_type == XkbAccessXNotify && xkb.accessx.keycode >= 0 && xkb.accessx.keycode < 256) {
        // The core keyboard's notices: they tell what reaches programs. It holds one press back
        // at a time, and a new press takes the place of the one it held: an own press whose place
        // is taken, or that is rejected, never reaches programs, and its chord stops.
        const int keycode = xkb.accessx.keycode;
        switch (xkb.accessx.detail) {
            case XkbAXN_SKPress:
                if (ownSlow_ == keycode) {
                    ownSlowHeld_ = true;
                } else if (ownSlow_ && ownSlowHeld_) {
                    stopOwn();
                }
                break;
            case XkbAXN_SKAccept:  // it reached programs
                slowPending_.reset(static_cast<std::size_t>(keycode));
                if (ownSlow_ == keycode) ownSlow_ = 0;
                break;
            case XkbAXN_SKReject:  // released too soon: it never did
                slowPending_.reset(static_cast<std::size_t>(keycode));
                if (ownSlow_ == keycode) stopOwn();
                break;
            case XkbAXN_SKRelease:
                slowPending_.reset(static_cast<std::size_t>(keycode));
                break;
            default:
                break;
        }
    }
}

void KeyThread::stopOwn() {
    ownSlow_ = 0;
    if (!typing_.empty()) typing_.front().stopped = true;
}

std::int64_t KeyThread::acceptSlack() const {
    return repeatDelayMs_ ? std::min<std::int64_t>(kAcceptSlackMs, *repeatDelayMs_ * 3 / 4) : kAcceptSlackMs;
}

void KeyThread::mask(std::uint16_t mac) {
    auto keycode = x11_from_mac(mac);
    if (!keycode || *keycode >= down_.size() || !down_.test(*keycode) || maskKeycode_ == 0 ||
        !masksAlone(static_cast<int>(*keycode))) {
        return;
    }
    typeOwn({maskKeycode_}, static_cast<int>(*keycode));
}

void KeyThread::typeOwn(std::vector<int> keys, int holder, std::function<void(bool)> done) {
    if (keys.empty()) {
        if (done) done(true);
        return;
    }
    // The longest the chord may take, after the chords still ahead of it: under SlowKeys each
    // press (and first whatever press is held back now) waits for its delay, under BounceKeys the
    // first for the delay after a release.
    auto longest = [this](std::size_t count) {
        std::int64_t ms = 0;
        if (slowKeysMs_) ms += static_cast<std::int64_t>(count + 1) * (*slowKeysMs_ + kAcceptSlackMs);
        if (bounceKeysMs_) ms += *bounceKeysMs_ + kBounceMarginMs + kAcceptSlackMs;
        return ms;
    };
    std::int64_t hold = longest(keys.size());
    for (const OwnChord& ahead : typing_) hold += longest(ahead.keys.size());
    std::vector<std::uint32_t> own(keys.begin(), keys.end());
    const std::int64_t now = monotonicMs();
    t_.own->expect(own, now, hold);
    typing_.push_back(OwnChord{std::move(keys), holder, 0, now, std::move(done)});
    pump();
}

std::int64_t KeyThread::pump() {
    bool sent = false;
    while (!typing_.empty()) {
        OwnChord& c = typing_.front();
        const std::int64_t now = monotonicMs();
        if (c.stopped) {
            // What is down goes up; a press still held back is rejected by it and never lands.
            for (std::size_t i = c.pressed; i-- > 0;) {
                const auto k = static_cast<std::size_t>(c.keys[i]);
                XTestFakeKeyEvent(d_, static_cast<unsigned>(k), False, CurrentTime);
                releasedAt_[k] = now;
                releasing_.set(k);
            }
            sent = true;
            auto done = std::move(c.done);
            typing_.pop_front();
            if (done) done(false);
            continue;
        }
        if (c.pressed < c.keys.size()) {
            const int kc = c.keys[c.pressed];
            if (c.pressed == 0 && c.holder && !down_.test(static_cast<std::size_t>(c.holder))) {
                typing_.pop_front();  // the modifier is up: nothing left to mask
                continue;
            }
            // SlowKeys keeps one held-back press, and a new press takes its place: wait until
            // none is held back. Our own press not accepted by then never will be. BounceKeys
            // drops a press soon after its release.
            std::int64_t until = now;
            if (slowKeysMs_ && slowPending_.any()) until = c.since + *slowKeysMs_ + acceptSlack();
            if (ownSlow_ && until <= now) {
                stopOwn();
                continue;
            }
            if (bounceKeysMs_) {
                // An own release counts from its raw event, when the server has done it.
                const auto k = static_cast<std::size_t>(kc);
                const std::int64_t released = releasedAt_[k] + (releasing_.test(k) ? kAcceptSlackMs : 0);
                until = std::max(until, released + *bounceKeysMs_ + kBounceMarginMs);
            }
            if (until > now) {
                if (sent) XFlush(d_);
                return until - now;
            }
            XTestFakeKeyEvent(d_, static_cast<unsigned>(kc), True, CurrentTime);
            sent = true;
            if (slowKeysMs_) {
                slowPending_.set(static_cast<std::size_t>(kc));
                ownSlow_ = kc;
                ownSlowHeld_ = false;
            }
            c.pressed += 1;
            c.since = now;
            continue;
        }
        // A release before the last press is accepted would drop that press.
        if (slowKeysMs_ && ownSlow_) {
            const std::int64_t acceptBy = c.since + *slowKeysMs_ + acceptSlack();
            if (now < acceptBy) {
                if (sent) XFlush(d_);
                return acceptBy - now;
            }
            stopOwn();
            continue;
        }
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) {
            XTestFakeKeyEvent(d_, static_cast<unsigned>(*it), False, CurrentTime);
            releasedAt_[static_cast<std::size_t>(*it)] = now;
            releasing_.set(static_cast<std::size_t>(*it));
        }
        sent = true;
        auto done = std::move(c.done);
        typing_.pop_front();
        if (done) done(true);
    }
    // One write for what needed no wait: a chord's presses and releases reach the server together.
    if (sent) XFlush(d_);
    return -1;
}

void KeyThread::releaseTyping() {
    // Nothing of ours stays held when the thread ends.
    if (typing_.empty()) return;
    const OwnChord& c = typing_.front();
    for (std::size_t i = c.pressed; i-- > 0;) XTestFakeKeyEvent(d_, static_cast<unsigned>(c.keys[i]), False, CurrentTime);
}

void KeyThread::releaseLeftDown() {
    // A process that ended in the middle of a chord (a crash) left its keys down on the XTest
    // keyboard, for the whole desktop: the next process's first start lets them go. Only the keys
    // our chords use, only those that keyboard itself holds; a key held on another keyboard is
    // the user's.
    if (startedBefore.exchange(true) || ownKeyboard_ <= 0) return;
    XDevice* device = XOpenDevice(d_, static_cast<XID>(ownKeyboard_));
    if (!device) return;
    std::bitset<256> held;
    if (XDeviceState* state = XQueryDeviceState(d_, device)) {
        auto* cls = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (cls->c_class == KeyClass) {
                // A bit per keycode from 0 (num_keys counts from the lowest keycode, not from 0).
                const auto* keys = reinterpret_cast<const XKeyState*>(cls);
                for (int kc = 0; kc < 256; ++kc) {
                    if (keys->keys[kc / 8] & (1 << (kc % 8))) held.set(static_cast<std::size_t>(kc));
                }
            }
            cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(d_, device);
    std::vector<int> keys{maskKeycode_};
    for (KeySym sym : {XK_Control_L, XK_Shift_L, XK_v, XK_Insert}) keys.push_back(XKeysymToKeycode(d_, sym));
    bool sent = false;
    for (int kc : keys) {
        if (kc > 0 && kc < 256 && held.test(static_cast<std::size_t>(kc))) {
            XTestFakeKeyEvent(d_, static_cast<unsigned>(kc), False, CurrentTime);
            held.reset(static_cast<std::size_t>(kc));
            sent = true;
        }
    }
    if (sent) XFlush(d_);
}

void KeyThread::readLayout() {
    // xkbcommon reads the server's keymap over xcb: a short connection of its own.
    xcb_connection_t* c = xcb_connect(displayName(t_.display), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (ctx && device >= 0) {
            if (xkb_keymap* keymap = xkb_x11_keymap_new_from_device(ctx, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                install_key_layout(KeyLayout::from_keymap(keymap));
                xkb_keymap_unref(keymap);
            }
        }
        if (ctx) xkb_context_unref(ctx);
    }
    xcb_disconnect(c);
}

void KeyThread::seedModifiers() {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    down_.reset();
    deviceBits_ = 0;
    for (int kc = 0; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        down_.set(static_cast<std::size_t>(kc));
        if (auto mac = mac_from_x11(static_cast<std::uint32_t>(kc))) {
            if (const auto* m = modifierBits(*mac)) deviceBits_ |= m->device;
        }
    }
}

void KeyThread::selectRaw(bool motion) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    if (motion) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d_, root_, &mask, 1);
    XFlush(d_);
}

std::uint64_t KeyThread::flags() const {
    std::uint64_t out = deviceBits_;
    for (const auto& m : kModifierBits) {
        if (deviceBits_ & m.device) out |= m.family;
    }
    return out;
}

std::vector<unsigned> KeyThread::lockVariants(unsigned base) const {
    std::vector<unsigned> locks;
    for (unsigned lock : {static_cast<unsigned>(LockMask), numMask_, scrollMask_}) {
        if (lock && !(lock & base) && std::find(locks.begin(), locks.end(), lock) == locks.end()) locks.push_back(lock);
    }
    std::vector<unsigned> out;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned mask = base;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i)) mask |= locks[i];
        }
        out.push_back(mask);
    }
    return out;
}

std::set<Grab> KeyThread::wantedGrabs(const std::vector<KeyCombination>& combinations, bool escape,
                                      bool capture) const {
    std::set<Grab> out;
    for (const auto& c : combinations) {
        auto keycode = x11_from_mac(c.keyCode);
        if (!keycode) continue;
        unsigned base = 0;
        if (c.modifiers & kControl) base |= ControlMask;
        if (c.modifiers & kShift) base |= ShiftMask;
        if (c.modifiers & kOption) {
            if (!altMask_) continue;  // no Alt on this keymap: observed only
            base |= altMask_;
        }
        if (c.modifiers & kCommand) {
            if (!superMask_) continue;
            base |= superMask_;
        }
        out.insert(Grab{static_cast<int>(*keycode), base, c});
    }
    if (escape) {
        if (auto keycode = x11_from_mac(kMacEscape)) out.insert(Grab{static_cast<int>(*keycode), 0, std::nullopt});
    }
    if (capture) out.insert(Grab{XIAnyKeycode, XIAnyModifier, std::nullopt});
    return out;
}

KeyThread::Grabbed KeyThread::grab(const Grab& g) {
    std::vector<unsigned> masks =
        g.base == XIAnyModifier ? std::vector<unsigned>{XIAnyModifier} : lockVariants(g.base);
    // XInput does not report another client's core grab of the same key, so try one first:
    // BadAccess means the desktop (or some program) owns the combination.
    if (g.keycode != XIAnyKeycode) {
        tlError = 0;
        for (unsigned m : masks) XGrabKey(d_, g.keycode, m, root_, False, GrabModeAsync, GrabModeAsync);
        XSync(d_, False);
        bool taken = tlError == BadAccess;
        for (unsigned m : masks) XUngrabKey(d_, g.keycode, m, root_);
        XSync(d_, False);
        tlError = 0;
        if (taken) return Grabbed::taken;
    }
    std::vector<XIGrabModifiers> mods(masks.size());
    for (std::size_t i = 0; i < masks.size(); ++i) mods[i] = XIGrabModifiers{static_cast<int>(masks[i]), 0};
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    // With the raw types in the grab mask the raw twin of a swallowed key's release still comes.
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{keyboard_, static_cast<int>(sizeof bits), bits};
    // On the master keyboard itself: a grab for XIAllMasterDevices does not freeze, and a replay
    // through it loses the key.
    tlError = 0;
    int failed = XIGrabKeycode(d_, keyboard_, g.keycode, root_, XIGrabModeSync, XIGrabModeAsync, False, &mask,
                               static_cast<int>(mods.size()), mods.data());
    XSync(d_, False);
    if (failed == 0 && tlError == 0) return Grabbed::held;
    // A positive count is of variants another client holds (BadAccess); a negative one, or an
    // error, is a request that failed (the connection may be going).
    bool taken = failed > 0 || tlError == BadAccess;
    if (t_.alive) XIUngrabKeycode(d_, keyboard_, g.keycode, root_, static_cast<int>(masks.size()), mods.data());
    tlError = 0;
    return taken && t_.alive ? Grabbed::taken : Grabbed::failed;
}

void KeyThread::ungrab(const Grab& g) {
    std::vector<unsigned> masks =
        g.base == XIAnyModifier ? std::vector<unsigned>{XIAnyModifier} : lockVariants(g.base);
    std::vector<XIGrabModifiers> mods(masks.size());
    for (std::size_t i = 0; i < masks.size(); ++i) mods[i] = XIGrabModifiers{static_cast<int>(masks[i]), 0};
    XIUngrabKeycode(d_, keyboard_, g.keycode, root_, static_cast<int>(mods.size()), mods.data());
}

void KeyThread::applyCommands(bool regrabAll) {
    std::vector<KeyCombination> combinations;
    bool escape, capture;
    std::uint64_t asked;
    {
        std::lock_guard lock(t_.mutex);
        combinations = t_.combinations;
        escape = t_.escapeGrab;
        capture = t_.captureGrab;
        t_.commands = false;
        asked = t_.asked;
    }
    std::set<Grab> wanted = wantedGrabs(combinations, escape, capture);
    if (regrabAll) {
        for (const auto& g : held_) ungrab(g);
        held_.clear();
    }
    for (auto it = held_.begin(); it != held_.end();) {
        if (!wanted.contains(*it)) {
            ungrab(*it);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<KeyCombination> taken;
    for (const auto& g : wanted) {
        if (held_.contains(g)) continue;
        Grabbed result = grab(g);
        if (result == Grabbed::held) {
            held_.insert(g);
        } else if (result == Grabbed::taken && g.combination) {
            auto key = std::make_pair(g.combination->keyCode, g.combination->modifiers);
            if (!reportedTaken_.contains(key)) {
                reportedTaken_.insert(key);
                taken.push_back(*g.combination);
            }
        }
    }
    // A round trip: whatever the server sent before (a keymap change) is read before the grabs
    // count as applied.
    XSync(d_, False);
    appliedAsked_ = std::max(appliedAsked_, asked);
    if (!taken.empty() && t_.handlers.taken) t_.handlers.taken(taken);
}

bool KeyThread::feed(KeyKind kind, std::uint16_t mac, bool autorepeat) {
    if (!t_.handlers.event) return false;
    return t_.handlers.event(KeyEvent{kind, mac, flags(), autorepeat});
}

void KeyThread::onRaw(int type, const XIRawEvent* e) {
    switch (type) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            bool press = type == XI_RawKeyPress;
            int keycode = e->detail;
            if (keycode < 0 || keycode >= 256) return;
            bool wasDown = down_.test(static_cast<std::size_t>(keycode));
            down_.set(static_cast<std::size_t>(keycode), press);
            // Raw events come before XKB acts on the key: the group is still the one it left.
            if (press && !wasDown) pressGroup_[static_cast<std::size_t>(keycode)] = group_;
            // Raw events come as the key is typed, before SlowKeys decides on it.
            if (press && !wasDown && slowKeysMs_) slowPending_.set(static_cast<std::size_t>(keycode));
            if (!press) {
                slowPending_.reset(static_cast<std::size_t>(keycode));
                releasing_.reset(static_cast<std::size_t>(keycode));
                releasedAt_[static_cast<std::size_t>(keycode)] = monotonicMs();
            }
            bool swallow = false;
            auto mac = mac_from_x11(static_cast<std::uint32_t>(keycode));
            if (t_.own->consume(static_cast<std::uint32_t>(keycode), monotonicMs())) {
                // Our own key: keep the modifier state true, judge nothing.
                if (mac) {
                    if (const auto* m = modifierBits(*mac)) {
                        deviceBits_ = press ? (deviceBits_ | m->device) : (deviceBits_ & ~m->device);
                    }
                }
            } else if (mac) {
                if (const auto* m = modifierBits(*mac)) {
                    deviceBits_ = press ? (deviceBits_ | m->device) : (deviceBits_ & ~m->device);
                    swallow = feed(KeyKind::flagsChanged, *mac, false);
                } else if (*mac == kMacCapsLock) {
                    swallow = feed(KeyKind::flagsChanged, *mac, false);
                } else {
                    swallow = feed(press ? KeyKind::keyDown : KeyKind::keyUp, *mac, press && wasDown);
                }
            }
            if (press) lastPress_ = Verdict{keycode, e->time, swallow};
            return;
        }
        case XI_RawButtonPress:
            if (e->detail >= 4 && e->detail <= 7) return;  // wheel steps are not presses
            if (e->detail == 1 && !leftButton_) {
                leftButton_ = true;
                selectRaw(true);
            }
            feed(KeyKind::mouse, 0, false);
            return;
        case XI_RawButtonRelease:
            if (e->detail == 1 && leftButton_) {
                leftButton_ = false;
                selectRaw(false);
            }
            return;
        case XI_RawMotion:
            if (leftButton_) feed(KeyKind::mouse, 0, false);  // a left-button drag
            return;
        default:
            return;
    }
}

void KeyThread::onGrabbedPress(const XIDeviceEvent* e) {
    if (e->flags & XIKeyRepeat) {
        // Repeats come only to the grab, unfrozen: nothing to answer.
        if (auto mac = mac_from_x11(static_cast<std::uint32_t>(e->detail))) {
            if (!modifierBits(*mac)) feed(KeyKind::keyDown, *mac, true);
        }
        return;
    }
    // The keyboard is frozen until this answer: it comes first, from what the raw twin decided.
    bool swallow = lastPress_.keycode == e->detail && lastPress_.time == e->time && lastPress_.swallow;
    XIAllowEvents(d_, e->deviceid, swallow ? XIAsyncDevice : XIReplayDevice, CurrentTime);
    XFlush(d_);
}

void KeyThread::handleGeneric(XGenericEventCookie* cookie) {
    if (cookie->extension != xiOpcode_) return;
    if (!XGetEventData(d_, cookie)) {
        // A grabbed press we cannot read must still be answered, or the keyboard stays frozen.
        if (cookie->evtype == XI_KeyPress) {
            XIAllowEvents(d_, keyboard_, XIReplayDevice, CurrentTime);
            XFlush(d_);
        }
        return;
    }
    switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
        case XI_RawMotion:
            onRaw(cookie->evtype, static_cast<const XIRawEvent*>(cookie->data));
            break;
        case XI_KeyPress:
            onGrabbedPress(static_cast<const XIDeviceEvent*>(cookie->data));
            break;
        default:  // the grab's releases: their raw twins feed the engine
            break;
    }
    XFreeEventData(d_, cookie);
}

void KeyThread::keymapChanged(XMappingEvent* event) {
    // The server sends this whenever the typing device changes (another keyboard, XTest) as well
    // as for a real change of the keymap. Key codes are positions and stay; the modifier masks
    // may move, and then every grab is placed again and a press in progress is no longer what
    // it was. The labels are read again once the notices stop coming.
    XRefreshKeyboardMapping(event);
    auto masks = std::make_tuple(altMask_, superMask_, numMask_, scrollMask_);
    readModifierMasks();
    readMaskKey();
    if (masks != std::make_tuple(altMask_, superMask_, numMask_, scrollMask_)) {
        applyCommands(true);
        if (t_.handlers.reset) t_.handlers.reset();
    }
    if (t_.installLayout) {
        layoutDue_ = true;
        layoutAt_ = monotonicMs() + kLayoutQuietMs;
    }
}

void KeyThread::run() {
    dispatch::ThreadName::set_current("TavikKey.shortcuts");
    tlKeyThread = this;
    t_.alive = true;
    bool ok = open();
    bool abandoned;
    {
        std::lock_guard lock(t_.mutex);
        if (!ok && !t_.failure) t_.failure = KeySourceError{"按键线程没有启动"};
        t_.started = true;
        abandoned = t_.stopping;
        t_.startedCv.notify_all();
    }
    if (ok && !abandoned) {
        releaseLeftDown();
        applyCommands(false);
        int fd = ConnectionNumber(d_);
        for (;;) {
            while (t_.alive && XPending(d_) > 0) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type == GenericEvent) {
                    handleGeneric(&ev.xcookie);
                } else if (ev.type == MappingNotify && ev.xmapping.request != MappingPointer) {
                    keymapChanged(&ev.xmapping);
                } else if (xkbEvent_ >= 0 && ev.type == xkbEvent_) {
                    onXkb(ev);
                }
            }
            if (!t_.alive) break;
            bool stopping, commands;
            std::vector<std::uint16_t> masks;
            std::vector<X11KeySource::Thread::Chord> chords;
            {
                std::lock_guard lock(t_.mutex);
                stopping = t_.stopping;
                commands = t_.commands;
                masks.swap(t_.masks);
                chords.swap(t_.chords);
                if (appliedAsked_ > t_.applied) {
                    t_.applied = appliedAsked_;
                    t_.appliedCv.notify_all();
                }
            }
            if (stopping) break;
            for (std::uint16_t mac : masks) mask(mac);
            for (auto& chord : chords) typeOwn(std::vector<int>(chord.keys.begin(), chord.keys.end()), 0, std::move(chord.done));
            if (commands) {
                applyCommands(false);
                continue;
            }
            std::int64_t wait = pump();
            // Xlib's flush also reads what has come: events read so far are handled before the
            // connection is polled, which would not show them again.
            if (XEventsQueued(d_, QueuedAlready) > 0) continue;
            if (layoutDue_) {
                const std::int64_t layoutWait = std::max<std::int64_t>(layoutAt_ - monotonicMs(), 0);
                wait = wait < 0 ? layoutWait : std::min(wait, layoutWait);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {t_.wake, POLLIN, 0}};
            int ready = ::poll(fds, 2, wait < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait, 60'000)));
            if (ready < 0 && errno != EINTR) break;
            if (layoutDue_ && monotonicMs() >= layoutAt_) {
                layoutDue_ = false;
                readLayout();
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t n;
                (void)!::read(t_.wake, &n, sizeof n);
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Let Xlib see the broken connection; its exit handler marks us dead.
                XNoOp(d_);
                XFlush(d_);
                if (XPending(d_) == 0 && !(fds[0].revents & POLLIN)) t_.alive = false;
            }
        }
    }
    bool lost = ok && !abandoned && !t_.alive;
    if (d_) {
        if (!lost) {
            releaseTyping();
            for (const auto& g : held_) ungrab(g);
            XFlush(d_);
        }
        {
            auto extensions = lockX11Extensions();
            XCloseDisplay(d_);
        }
        tlDisplay = nullptr;
    }
    // Chords not typed through never will be.
    std::vector<X11KeySource::Thread::Chord> untyped;
    {
        std::lock_guard lock(t_.mutex);
        untyped.swap(t_.chords);
    }
    for (auto& chord : typing_) {
        if (chord.done) chord.done(false);
    }
    typing_.clear();
    for (auto& chord : untyped) {
        if (chord.done) chord.done(false);
    }
    tlKeyThread = nullptr;
    bool stopped;
    {
        std::lock_guard lock(t_.mutex);
        stopped = t_.stopping;
    }
    if (lost && !stopped && t_.handlers.lost) t_.handlers.lost(KeySourceError{"X 显示断开了"});
}

}  // namespace

void X11KeySource::Thread::run() { KeyThread(*this).run(); }

// ---- the source ----------------------------------------------------------------------------------

X11KeySource::X11KeySource() : X11KeySource(Options{}) {}
X11KeySource::X11KeySource(Options options) : options_(std::move(options)) {}
X11KeySource::~X11KeySource() { stop(); }

std::optional<KeySourceError> X11KeySource::untrusted() { return x11Untrusted(options_.display); }

base::Result<void, KeySourceError> X11KeySource::start(Handlers handlers) {
    if (thread_) return base::failure(KeySourceError{"按键线程已在运行"});
    if (waylandSession()) return base::failure(KeySourceError{"Wayland 会话"});
    auto t = std::make_shared<Thread>();
    t->display = options_.display;
    t->handlers = std::move(handlers);
    t->own = own_;
    t->installLayout = options_.installLayout;
    t->combinations = combinations_;
    t->escapeGrab = escapeGrab_;
    t->captureGrab = captureGrab_;
    t->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (t->wake < 0) return base::failure(KeySourceError{"按键线程没有启动"});
    // The thread keeps its state alive by itself, so a thread that comes up after we gave up
    // can still end cleanly.
    t->thread = std::thread([t] { t->run(); });

    std::unique_lock lock(t->mutex);
    bool started = t->startedCv.wait_for(lock, options_.startLimit, [&] { return t->started; });
    if (!started) {
        t->stopping = true;
        lock.unlock();
        std::uint64_t one = 1;
        (void)!::write(t->wake, &one, sizeof one);
        t->thread.detach();
        return base::failure(KeySourceError{"按键线程没有及时启动"});
    }
    if (t->failure) {
        KeySourceError failure = *t->failure;
        lock.unlock();
        t->thread.join();
        return base::failure(failure);
    }
    lock.unlock();
    thread_ = std::move(t);
    return {};
}

void X11KeySource::stop() {
    if (!thread_) return;
    {
        std::lock_guard lock(thread_->mutex);
        thread_->stopping = true;
    }
    std::uint64_t one = 1;
    (void)!::write(thread_->wake, &one, sizeof one);
    if (thread_->thread.joinable()) thread_->thread.join();
    thread_.reset();
}

bool X11KeySource::running() const { return thread_ && thread_->alive; }

namespace {
template <class F>
void command(const std::shared_ptr<X11KeySource::Thread>& t, F&& change) {
    if (!t) return;
    {
        std::lock_guard lock(t->mutex);
        change(*t);
        t->commands = true;
        t->asked += 1;
    }
    std::uint64_t one = 1;
    (void)!::write(t->wake, &one, sizeof one);
}
}  // namespace

void X11KeySource::setCombinations(std::vector<KeyCombination> combinations) {
    combinations_ = std::move(combinations);
    command(thread_, [&](Thread& t) { t.combinations = combinations_; });
}

void X11KeySource::setEscapeGrab(bool on) {
    escapeGrab_ = on;
    command(thread_, [&](Thread& t) { t.escapeGrab = on; });
}

void X11KeySource::setCaptureGrab(bool on) {
    captureGrab_ = on;
    command(thread_, [&](Thread& t) { t.captureGrab = on; });
}

bool X11KeySource::settle(std::chrono::milliseconds limit) {
    if (!thread_) return false;
    // Asked as a change of its own, so that the thread also reads what the server sent it before.
    command(thread_, [](Thread&) {});
    std::unique_lock lock(thread_->mutex);
    std::uint64_t target = thread_->asked;
    return thread_->appliedCv.wait_for(lock, limit, [&] { return thread_->applied >= target || !thread_->alive; }) &&
           thread_->applied >= target;
}

void X11KeySource::expectOwnInjection(std::span<const std::uint32_t> keycodes) {
    own_->expect(keycodes, monotonicMs());
}

bool X11KeySource::typeOwnChord(std::span<const std::uint32_t> keycodes, std::function<void(bool typed)> done) {
    if (!thread_ || !thread_->alive) return false;
    {
        std::lock_guard lock(thread_->mutex);
        thread_->chords.push_back({{keycodes.begin(), keycodes.end()}, std::move(done)});
    }
    std::uint64_t one = 1;
    (void)!::write(thread_->wake, &one, sizeof one);
    return true;
}

void X11KeySource::maskModifier(std::uint16_t keyCode) {
    if (tlKeyThread && tlKeyThread->serves(own_.get())) {
        tlKeyThread->mask(keyCode);
        return;
    }
    if (!thread_) return;
    {
        std::lock_guard lock(thread_->mutex);
        thread_->masks.push_back(keyCode);
    }
    std::uint64_t one = 1;
    (void)!::write(thread_->wake, &one, sizeof one);
}

}  // namespace tavik::os::keys
