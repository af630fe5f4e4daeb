// Global shortcuts on a real X display: the shortcut monitor over the X11 key source, the desktop
// helper's field holding the focus, keys typed with XTest from here (another client). Every wait
// has a deadline.
#include <gtest/gtest.h>

#include "app/dictation/shortcut_monitor.h"
#include "app/dictation/text_inserter.h"

#include "os/accessibility/fake_accessibility.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/key_layout.h"
#include "os/keys/x11_key_source.h"
#include "os/keys/xtest_key_synth.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/private_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using Event = ShortcutEngine::Event;
using os::keys::GlobalKeySource;
using os::keys::KeyCombination;
using os::keys::KeyEvent;
using os::keys::KeyKind;
using os::keys::KeySourceError;
using os::keys::X11KeySource;

constexpr std::uint16_t kMacX = 7, kMacE = 14, kMacK = 40, kMacEscape = 53;
constexpr std::uint64_t kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

struct Report {
    VoiceAction action;
    Event event;
    bool operator==(const Report&) const = default;
};

// The X11 source, with every event it hands over kept for the test to wait on.
class WatchedSource final : public GlobalKeySource {
public:
    explicit WatchedSource(X11KeySource::Options options) : inner_(std::move(options)) {}

    std::optional<KeySourceError> untrusted() override { return inner_.untrusted(); }
    base::Result<void, KeySourceError> start(Handlers handlers) override {
        auto event = handlers.event;
        handlers.event = [this, event](const KeyEvent& e) {
            bool swallow = event(e);
            std::lock_guard lock(mutex_);
            seen_.push_back(e);
            changed_.notify_all();
            return swallow;
        };
        return inner_.start(std::move(handlers));
    }
    void stop() override { inner_.stop(); }
    bool running() const override { return inner_.running(); }
    void setCombinations(std::vector<KeyCombination> c) override { inner_.setCombinations(std::move(c)); }
    void setEscapeGrab(bool on) override { inner_.setEscapeGrab(on); }
    void setCaptureGrab(bool on) override { inner_.setCaptureGrab(on); }
    void expectOwnInjection(std::span<const std::uint32_t> k) override { inner_.expectOwnInjection(k); }
    bool typeOwnChord(std::span<const std::uint32_t> k, std::function<void(bool)> done) override {
        return inner_.typeOwnChord(k, std::move(done));
    }
    void maskModifier(std::uint16_t keyCode) override { inner_.maskModifier(keyCode); }

    bool settle() { return inner_.settle(); }
    int count(const std::function<bool(const KeyEvent&)>& match) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), match));
    }
    std::string dump() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& e : seen_) {
            out += std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.keyCode) + ":" +
                   std::to_string(e.flags) + (e.autorepeat ? "r" : "") + " ";
        }
        return out;
    }
    // Waits until at least `n` events handed over match.
    bool waitFor(const std::function<bool(const KeyEvent&)>& match, int n, std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] {
            return std::count_if(seen_.begin(), seen_.end(), match) >= n;
        });
    }

private:
    X11KeySource inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KeyEvent> seen_;
};

// Another X client that types with XTest.
class Typist {
public:
    Typist() : d_(XOpenDisplay(nullptr)) {}
    ~Typist() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    Display* display() const { return d_; }
    // Keys are positions: each is looked up once, in the display's own keymap, and stays where it
    // was while a test types under another (this connection never reads the notices of a keymap
    // change, and Xlib answers 0 for every lookup until it does).
    unsigned keycode(KeySym sym) const {
        auto [it, added] = keycodes_.try_emplace(sym, 0);
        if (added) it->second = XKeysymToKeycode(d_, sym);
        return it->second;
    }
    void down(KeySym sym) { send(sym, true); }
    void up(KeySym sym) { send(sym, false); }
    void downCode(unsigned keycode) { sendCode(keycode, true); }
    void upCode(unsigned keycode) { sendCode(keycode, false); }
    void tap(KeySym sym) {
        down(sym);
        up(sym);
    }
    // Toggles a lock key (Caps Lock, Num Lock).
    void toggle(KeySym sym) { tap(sym); }

private:
    void send(KeySym sym, bool press) { sendCode(keycode(sym), press); }
    void sendCode(unsigned keycode, bool press) {
        XTestFakeKeyEvent(d_, keycode, press ? True : False, CurrentTime);
        XSync(d_, False);
    }
    Display* d_;
    mutable std::map<KeySym, unsigned> keycodes_;
};

// Runs a program and waits for it; true when it exited with 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another keymap on the display (setxkbmap), for as long as this lives; then the one the server
// had, from the rules, model, layout, variant and options it names on the root window. Every test
// of this binary shares the display.
class ScopedKeymap {
public:
    ScopedKeymap(Display* d, std::vector<std::string> args) {
        Atom names = XInternAtom(d, "_XKB_RULES_NAMES", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), names, 0, 1024, False, XA_STRING, &type, &format, &count,
                               &after, &data) == Success && data) {
            const char* p = reinterpret_cast<const char*>(data);
            for (std::size_t i = 0, start = 0; i < count && saved_.size() < 5; ++i) {
                if (p[i] == 0) {
                    saved_.emplace_back(p + start, i - start);
                    start = i + 1;
                }
            }
            XFree(data);
        }
        if (args.empty()) return;  // only put back what is there now
        args.insert(args.begin(), "setxkbmap");
        ok_ = saved_.size() == 5 && run(std::move(args));
    }
    ~ScopedKeymap() {
        if (saved_.size() != 5) return;
        std::vector<std::string> args{"setxkbmap", "-rules", saved_[0], "-model",  saved_[1], "-layout",
                                      saved_[2],   "-variant", saved_[3], "-option", ""};
        if (!saved_[4].empty()) {
            args.emplace_back("-option");
            args.push_back(saved_[4]);
        }
        run(std::move(args));
    }
    bool ok() const { return ok_; }

private:
    std::vector<std::string> saved_;
    bool ok_ = false;
};

// AccessX's SlowKeys (and BounceKeys) on the display for as long as this lives, the controls as
// they were after.
class ScopedAccessX {
public:
    ScopedAccessX(Display* d, int slowKeysMs, int bounceKeysMs = 0) : d_(d) {
        desc_ = XkbAllocKeyboard();
        if (!desc_ || XkbGetControls(d_, XkbAllControlsMask, desc_) != Success || !desc_->ctrls) return;
        saved_ = *desc_->ctrls;
        if (slowKeysMs) {
            desc_->ctrls->enabled_ctrls |= XkbSlowKeysMask;
            desc_->ctrls->slow_keys_delay = static_cast<unsigned short>(slowKeysMs);
        }
        if (bounceKeysMs) {
            desc_->ctrls->enabled_ctrls |= XkbBounceKeysMask;
            desc_->ctrls->debounce_delay = static_cast<unsigned short>(bounceKeysMs);
        }
        ok_ = XkbSetControls(d_, XkbControlsEnabledMask | XkbSlowKeysMask | XkbBounceKeysMask, desc_);
        XSync(d_, False);
    }
    ~ScopedAccessX() {
        if (ok_) {
            *desc_->ctrls = saved_;
            XkbSetControls(d_, XkbControlsEnabledMask | XkbSlowKeysMask | XkbBounceKeysMask, desc_);
            XSync(d_, False);
        }
        if (desc_) XkbFreeKeyboard(desc_, 0, True);
    }
    bool ok() const { return ok_; }

private:
    Display* d_;
    XkbDescPtr desc_ = nullptr;
    XkbControlsRec saved_{};
    bool ok_ = false;
};

// The XTest keyboard's own SlowKeys switched off (the core keyboard's left as they are) and the
// repeat delay shortened, for as long as this lives; both as they were after.
class ScopedOwnKeyboard {
public:
    ScopedOwnKeyboard(Display* d, unsigned repeatDelayMs) : d_(d) {
        int count = 0;
        if (XIDeviceInfo* devices = XIQueryDevice(d_, XIAllDevices, &count)) {
            for (int i = 0; i < count; ++i) {
                if (devices[i].use == XISlaveKeyboard && std::string(devices[i].name) == "Virtual core XTEST keyboard") {
                    device_ = static_cast<unsigned>(devices[i].deviceid);
                }
            }
            XIFreeDeviceInfo(devices);
        }
        if (!device_ || !XkbGetAutoRepeatRate(d_, XkbUseCoreKbd, &delay_, &interval_)) return;
        desc_ = XkbAllocKeyboard();
        if (!desc_) return;
        desc_->device_spec = static_cast<unsigned short>(device_);
        if (XkbGetControls(d_, XkbAllControlsMask, desc_) != Success || !desc_->ctrls) return;
        saved_ = desc_->ctrls->enabled_ctrls;
        desc_->ctrls->enabled_ctrls &= ~static_cast<unsigned>(XkbSlowKeysMask);
        ok_ = XkbSetControls(d_, XkbControlsEnabledMask, desc_) &&
              XkbSetAutoRepeatRate(d_, XkbUseCoreKbd, repeatDelayMs, interval_);
        XSync(d_, False);
    }
    ~ScopedOwnKeyboard() {
        if (delay_) XkbSetAutoRepeatRate(d_, XkbUseCoreKbd, delay_, interval_);
        if (desc_ && desc_->ctrls) {
            desc_->ctrls->enabled_ctrls = saved_;
            XkbSetControls(d_, XkbControlsEnabledMask, desc_);
        }
        XSync(d_, False);
        if (desc_) XkbFreeKeyboard(desc_, 0, True);
    }
    bool ok() const { return ok_; }

private:
    Display* d_;
    unsigned device_ = 0;
    unsigned delay_ = 0, interval_ = 0;
    XkbDescPtr desc_ = nullptr;
    unsigned saved_ = 0;
    bool ok_ = false;
};

// Another client that owns the clipboard with a text, as the app's pasteboard does while a paste
// is under way, and hands it to whoever asks.
class ClipboardOwner {
public:
    explicit ClipboardOwner(std::string text) : text_(std::move(text)), d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
        XSync(d_, False);
        ok_ = XGetSelectionOwner(d_, clipboard_) == window_;
        thread_ = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return ok_; }

private:
    void serve() {
        const Atom targets = XInternAtom(d_, "TARGETS", False);
        const std::vector<Atom> texts{XInternAtom(d_, "UTF8_STRING", False), XInternAtom(d_, "text/plain;charset=utf-8", False),
                                      XInternAtom(d_, "text/plain", False), XA_STRING};
        while (!stop_) {
            pollfd fd{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&fd, 1, 20);
            while (XPending(d_) > 0) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                XSelectionEvent answer{SelectionNotify, 0, True, d_, r.requestor, r.selection, r.target, None, r.time};
                const Atom property = r.property ? r.property : r.target;
                if (r.target == targets) {
                    std::vector<Atom> all{targets};
                    all.insert(all.end(), texts.begin(), texts.end());
                    XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
                    answer.property = property;
                } else if (std::find(texts.begin(), texts.end(), r.target) != texts.end()) {
                    XChangeProperty(d_, r.requestor, property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
                    answer.property = property;
                }
                XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
                XFlush(d_);
            }
        }
    }

    std::string text_;
    Display* d_;
    Window window_ = 0;
    Atom clipboard_ = None;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The server's raw key events (every keyboard, before SlowKeys decides), from the moment this is made.
class RawKeys {
public:
    RawKeys() : d_(XOpenDisplay(nullptr)) {
        int event = 0, error = 0, major = 2, minor = 2;
        if (!d_ || !XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(d_, &major, &minor) != Success) {
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        XSync(d_, False);
    }
    ~RawKeys() {
        if (d_) XCloseDisplay(d_);
    }
    // Waits for the next raw press (or release) of `keycode`; false when the deadline passes.
    bool waitFor(bool press, unsigned keycode, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (d_ && std::chrono::steady_clock::now() < end) {
            while (XPending(d_) > 0) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(d_, &ev.xcookie)) continue;
                const bool match = ev.xcookie.evtype == (press ? XI_RawKeyPress : XI_RawKeyRelease) &&
                                   static_cast<const XIRawEvent*>(ev.xcookie.data)->detail == static_cast<int>(keycode);
                XFreeEventData(d_, &ev.xcookie);
                if (match) return true;
            }
            pollfd fd{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
        return false;
    }

private:
    Display* d_;
    int opcode_ = 0;
};

// The user's own keyboard (the server's, not the XTest keyboard the app and the typist share):
// the keyboard's controls are those of the device that typed last, so a press here makes them the
// user's keyboard's again, as on a desktop.
class UserKeyboard {
public:
    explicit UserKeyboard(Display* d) : d_(d) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(d_, XIAllDevices, &count);
        for (int i = 0; i < count && !device_; ++i) {
            if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST")) {
                device_ = XOpenDevice(d_, static_cast<XID>(devices[i].deviceid));
            }
        }
        XIFreeDeviceInfo(devices);
    }
    ~UserKeyboard() {
        if (device_) XCloseDevice(d_, device_);
    }
    bool ok() const { return device_ != nullptr; }
    void send(unsigned keycode, bool press) {
        XTestFakeDeviceKeyEvent(d_, device_, keycode, press ? True : False, nullptr, 0, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_;
    XDevice* device_ = nullptr;
};

class NoOwnSelection : public OwnSelectionSource {
public:
    std::optional<OwnTextSelection> read() override { return std::nullopt; }
};

class ShortcutX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(typist_.ok());
        field_ = testing::DesktopHelper::start({});
        ASSERT_TRUE(field_) << "the desktop helper did not take the focus";
        auto us = os::keys::KeyLayout::from_names({});
        os::keys::install_key_layout(us.ok() ? us.value() : nullptr);
    }
    void TearDown() override {
        // Nothing stays held for the next test, whatever this one left.
        if (typist_.ok()) {
            for (KeySym k : {XK_e, XK_k, XK_v, XK_Control_L, XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Super_L}) typist_.up(k);
            XkbLockGroup(typist_.display(), XkbUseCoreKbd, 0);
            XSync(typist_.display(), False);
        }
        monitor_.reset();
        os::keys::install_key_layout(nullptr);
    }

    // The monitor over the X11 source with the default bindings, in hold mode unless told.
    void startMonitor(X11KeySource::Options options = {}, RecordMode mode = RecordMode::hold) {
        options.installLayout = false;
        auto source = std::make_unique<WatchedSource>(options);
        source_ = source.get();
        ShortcutMonitor::Options o;
        o.mode = mode;
        o.uptime = [this] { return static_cast<std::uint64_t>(executor_.monotonic_ms()) * 1'000'000; };
        o.trace = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            traces_.emplace_back(line);
        };
        monitor_ = ShortcutMonitor::create(std::move(source), nullptr, std::move(o));
        monitor_->handler = [this](VoiceAction a, Event e) { reports_.push_back({a, e}); };
        monitor_->apply(ShortcutStore::defaultBindings());
        ASSERT_EQ(monitor_->source(), ShortcutMonitor::Source::global);
        ASSERT_TRUE(source_->settle());
    }

    // Starts the monitor afresh in `mode`; with a layout named, then sets that keymap (with
    // `options`, and `group` locked) under the running source (kept in `keymap`) and waits until
    // the key thread has read it.
    void restartUnder(RecordMode mode, const char* layout, std::optional<ScopedKeymap>& keymap,
                      const char* options = nullptr, int group = 0) {
        monitor_.reset();
        reports_.clear();
        startMonitor({}, mode);
        if (!layout) return;
        std::vector<std::string> args{"-layout", layout, "-option", ""};
        if (options) args.insert(args.end(), {"-option", options});
        keymap.emplace(typist_.display(), std::move(args));
        ASSERT_TRUE(keymap->ok()) << "setxkbmap failed";
        ASSERT_TRUE(XkbLockGroup(typist_.display(), XkbUseCoreKbd, static_cast<unsigned>(group)));
        XSync(typist_.display(), False);
        ASSERT_TRUE(source_->settle());
    }
    // The keyboard's effective group now.
    int group() const {
        XkbStateRec state{};
        return XkbGetState(typist_.display(), XkbUseCoreKbd, &state) == Success ? state.group : -1;
    }

    bool waitForReports(std::size_t n) {
        return executor_.run_until([&] { return reports_.size() >= n; }, 5s);
    }
    bool waitForSeen(const std::function<bool(const KeyEvent&)>& match, int n = 1) {
        bool seen = source_->waitFor(match, n, 5s);
        executor_.run_pending();
        return seen;
    }
    // The keys the field saw from line `from` on, as "press <keycode>" / "release <keycode>",
    // without those of `sync`'s markers.
    std::vector<std::string> keysSince(std::size_t from) const {
        std::vector<std::string> out;
        auto lines = field_->lines();
        const std::string marker = " " + std::to_string(typist_.keycode(XK_x));
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].rfind("KEY ", 0) != 0) continue;
            auto code = lines[i].find(' ', lines[i].find(' ', 4) + 1);
            std::string key = lines[i].substr(4, code - 4);
            if (!key.ends_with(marker)) out.push_back(key);
        }
        return out;
    }
    // Waits until the field has seen `n` keys (as keysSince counts them) from line `from` on.
    bool waitForKeys(std::size_t from, std::size_t n) const {
        std::size_t line = 0, keys = 0;
        const std::string marker = " " + std::to_string(typist_.keycode(XK_x)) + " ";
        return field_->waitFor([&](const std::string& l) {
            if (line++ < from || l.rfind("KEY ", 0) != 0) return false;
            const std::string key = l.substr(0, l.find(' ', l.find(' ', 4) + 1) + 1);
            if (!key.ends_with(marker)) keys += 1;
            return keys >= n;
        });
    }
    // Waits until the field has seen `what` ("press", "release") of `keycode` from line `from` on.
    bool waitForKey(std::size_t from, const std::string& what, unsigned keycode) const {
        std::size_t line = 0;  // the lines come in order, each once
        const std::string key = "KEY " + what + " " + std::to_string(keycode) + " ";
        return field_->waitFor([&](const std::string& l) { return line++ >= from && l.rfind(key, 0) == 0; });
    }

    // Types a marker key and waits for the field to show it: everything typed before has arrived.
    void sync(KeySym marker, const std::string& text) {
        typist_.tap(marker);
        ASSERT_TRUE(field_->waitForText(text)) << "field: " << field_->text();
        executor_.run_pending();
    }

    os::dispatch::ManualExecutor executor_;
    os::dispatch::ScopedMainExecutor scope_{executor_};
    Typist typist_;
    std::unique_ptr<testing::DesktopHelper> field_;
    WatchedSource* source_ = nullptr;
    std::shared_ptr<ShortcutMonitor> monitor_;
    std::vector<Report> reports_;
    std::mutex mutex_;
    std::vector<std::string> traces_;
};

TEST_F(ShortcutX11Test, HeldCombinationIsSwallowedWithItsRepeatsUnderEveryLock) {
    startMonitor();
    const unsigned e = typist_.keycode(XK_e);
    std::string expected;
    struct Locks {
        const char* name;
        std::vector<KeySym> keys;
    };
    for (const Locks& locks : {Locks{"none", {}}, Locks{"Caps Lock", {XK_Caps_Lock}}, Locks{"Num Lock", {XK_Num_Lock}},
                               Locks{"both", {XK_Caps_Lock, XK_Num_Lock}}}) {
        SCOPED_TRACE(locks.name);
        reports_.clear();
        for (KeySym k : locks.keys) typist_.toggle(k);
        int repeatsBefore = source_->count([](const KeyEvent& ev) { return ev.keyCode == kMacE && ev.autorepeat; });
        typist_.down(XK_Control_L);
        typist_.down(XK_Alt_L);
        typist_.down(XK_e);
        ASSERT_TRUE(waitForReports(1)) << source_->dump();
        EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::rewrite, Event::pressed}}));
        // Held past the repeat delay: the repeats come to the grab, not to the field.
        EXPECT_TRUE(waitForSeen([](const KeyEvent& ev) { return ev.keyCode == kMacE && ev.autorepeat; },
                                repeatsBefore + 2));
        typist_.up(XK_e);
        typist_.up(XK_Alt_L);
        typist_.up(XK_Control_L);
        ASSERT_TRUE(waitForReports(2));
        for (KeySym k : locks.keys) typist_.toggle(k);
        expected += "x";
        sync(XK_x, expected);
        EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::rewrite, Event::pressed},
                                                 {VoiceAction::rewrite, Event::released}}));
        EXPECT_EQ(field_->keyEvents("press", e), 0);
    }
}

TEST_F(ShortcutX11Test, AnExtraModifierReachesTheField) {
    startMonitor();
    typist_.down(XK_Control_L);
    typist_.down(XK_Alt_L);
    typist_.down(XK_Shift_L);
    typist_.tap(XK_e);
    typist_.up(XK_Shift_L);
    typist_.up(XK_Alt_L);
    typist_.up(XK_Control_L);
    sync(XK_x, "x");
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(field_->keyEvents("press", typist_.keycode(XK_e)), 1);
}

// A modifier-only shortcut that fired must not reach the field as that key pressed alone, which
// programs with a menu bar take for "focus the menu bar": a key of no meaning comes between its
// press and its release. Typing it there is the key thread's own doing, not the typist's. What
// counts is what the key gives alone in the group the keyboard is in: Right Alt that is AltGr there
// (a German layout) is read alone by no program, and nothing comes between; Right Alt that switches
// layouts with Shift or Control, or is AltGr only in another group, is Alt, and is masked.
TEST_F(ShortcutX11Test, AFiredModifierReachesTheFieldWithAKeyOfNoMeaningBeforeItsRelease) {
    struct Row {
        const char* name;
        const char* keymap;   // setxkbmap's layout; none: the display's own
        const char* options;  // setxkbmap's options with it
        int group;            // locked while the key is pressed
        RecordMode mode;
        KeySym key;
        bool masked;
        std::vector<Report> reports;
    };
    const std::vector<Report> held{{VoiceAction::dictate, Event::pressed}, {VoiceAction::dictate, Event::released}};
    const Row rows[] = {
        {"Right Alt held past the confirmation", nullptr, nullptr, 0, RecordMode::hold, XK_Alt_R, true, held},
        {"Right Super held past the confirmation", nullptr, nullptr, 0, RecordMode::hold, XK_Super_R, true,
         {{VoiceAction::compose, Event::pressed}, {VoiceAction::compose, Event::released}}},
        {"Right Alt tapped in toggle mode", nullptr, nullptr, 0, RecordMode::toggle, XK_Alt_R, true,
         {{VoiceAction::dictate, Event::toggled}}},
        {"Right Alt where Alt+Shift switches layouts", "us,ru", "grp:alt_shift_toggle", 0, RecordMode::hold, XK_Alt_R,
         true, held},
        {"Right Alt where Control+Alt switches layouts", "us,ru", "grp:ctrl_alt_toggle", 0, RecordMode::hold, XK_Alt_R,
         true, held},
        {"Right Alt in the first layout, AltGr in the second", "us,de", nullptr, 0, RecordMode::hold, XK_Alt_R, true,
         held},
        {"AltGr in the second layout", "us,de", nullptr, 1, RecordMode::hold, XK_Alt_R, false, held},
        {"AltGr held past the confirmation", "de", nullptr, 0, RecordMode::hold, XK_Alt_R, false, held},
        {"AltGr tapped in toggle mode", "de", nullptr, 0, RecordMode::toggle, XK_Alt_R, false,
         {{VoiceAction::dictate, Event::toggled}}},
    };
    std::string typed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned key = typist_.keycode(row.key);
        std::optional<ScopedKeymap> keymap;
        ASSERT_NO_FATAL_FAILURE(restartUnder(row.mode, row.keymap, keymap, row.options, row.group));
        const bool masked = row.masked;
        executor_.advance(1000);  // no toggle debounce left from a toggle before
        const std::size_t from = field_->lines().size();
        typist_.downCode(key);
        ASSERT_TRUE(waitForSeen([](const KeyEvent& ev) { return ev.kind == KeyKind::flagsChanged && ev.flags; }));
        if (row.mode == RecordMode::hold) {
            executor_.advance(299);
            EXPECT_TRUE(reports_.empty());
            executor_.advance(1);
            EXPECT_EQ(reports_, std::vector<Report>{row.reports.front()});
        }
        if (masked) {
            // The key, the mask's press and its release.
            EXPECT_TRUE(waitForKeys(from, 3)) << "the field saw no key between";
        } else {
            ASSERT_TRUE(source_->settle());  // a mask asked for would have been typed by now
        }
        typist_.upCode(key);
        ASSERT_TRUE(waitForReports(row.reports.size()));
        typed += "x";
        sync(XK_x, typed);
        EXPECT_EQ(reports_, row.reports);
        auto keys = keysSince(from);
        if (masked) {
            ASSERT_EQ(keys.size(), 4u) << ::testing::PrintToString(keys);
            const std::string between = keys[1].substr(6);
            EXPECT_NE(between, std::to_string(key));
            EXPECT_EQ(keys, (std::vector<std::string>{"press " + std::to_string(key), "press " + between,
                                                      "release " + between, "release " + std::to_string(key)}));
        } else {
            EXPECT_EQ(keys, (std::vector<std::string>{"press " + std::to_string(key), "release " + std::to_string(key)}));
        }
        // It typed nothing, switched no layout, and the engine never judged it.
        EXPECT_EQ(group(), row.group);
        EXPECT_EQ(field_->text(), typed);
        EXPECT_EQ(source_->count([](const KeyEvent& ev) { return ev.kind == KeyKind::keyDown && ev.keyCode != kMacX; }), 0)
            << source_->dump();
    }
}

// What is not yet known to be the shortcut reaches the field as it was typed: a tap shorter than
// the confirmation, and chords with the bound key (Alt+Tab, typing with Alt); in toggle mode,
// where Right Alt is AltGr, the characters it types.
TEST_F(ShortcutX11Test, AModifierNotYetTheShortcutReachesTheFieldUntouched) {
    struct Row {
        const char* name;
        const char* keymap;  // setxkbmap's layout; none: the display's own
        RecordMode mode;
        std::vector<KeySym> chord;  // typed while Right Alt is down
        int times;
        const char* text;  // what the chord types into the field
    };
    const Row rows[] = {{"a tap shorter than the confirmation", nullptr, RecordMode::hold, {}, 1, ""},
                        {"Alt+Tab", nullptr, RecordMode::hold, {XK_Tab}, 1, ""},
                        {"Alt+a, Alt+b", nullptr, RecordMode::hold, {XK_a, XK_b}, 1, "ab"},
                        {"AltGr+q five times in toggle mode", "de", RecordMode::toggle, {XK_q}, 5, "@@@@@"}};
    const unsigned altR = typist_.keycode(XK_Alt_R);
    std::string typed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned> chord;
        for (KeySym k : row.chord) chord.push_back(typist_.keycode(k));
        std::optional<ScopedKeymap> keymap;
        ASSERT_NO_FATAL_FAILURE(restartUnder(row.mode, row.keymap, keymap));
        executor_.advance(1000);
        const std::size_t from = field_->lines().size();
        std::vector<std::string> expected;
        for (int i = 0; i < row.times; ++i) {
            typist_.downCode(altR);
            ASSERT_TRUE(waitForSeen([](const KeyEvent& ev) { return ev.kind == KeyKind::flagsChanged && ev.flags; },
                                    i + 1));
            executor_.advance(299);
            expected.push_back("press " + std::to_string(altR));
            for (unsigned k : chord) {
                typist_.downCode(k);
                typist_.upCode(k);
                expected.push_back("press " + std::to_string(k));
                expected.push_back("release " + std::to_string(k));
            }
            typist_.upCode(altR);
            expected.push_back("release " + std::to_string(altR));
        }
        typed += row.text + std::string("x");
        sync(XK_x, typed);
        // The key thread has judged everything up to the marker: no confirmation is due any more.
        ASSERT_TRUE(waitForSeen([](const KeyEvent& ev) { return ev.kind == KeyKind::keyDown && ev.keyCode == kMacX; }));
        executor_.advance(1000);
        EXPECT_TRUE(reports_.empty());
        EXPECT_EQ(keysSince(from), expected);
    }
}

// With SlowKeys on, the server drops a press released within its delay and keeps one held-back
// press per device, a new one taking its place: the keys the app types itself (the mask, the
// paste chord) must reach the field as the user's own do. The typist shares the XTest device
// with the app, so it holds each key until the field has it.
TEST_F(ShortcutX11Test, UnderSlowKeysTheKeysTypedByTheAppReachTheField) {
    const unsigned altR = typist_.keycode(XK_Alt_R), control = typist_.keycode(XK_Control_L),
                   shift = typist_.keycode(XK_Shift_L), v = typist_.keycode(XK_v), x = typist_.keycode(XK_x);
    std::string typed;
    // A marker held until the field has it: everything typed before has arrived.
    auto slowSync = [&] {
        const std::size_t from = field_->lines().size();
        typist_.down(XK_x);
        EXPECT_TRUE(waitForKey(from, "press", x));
        typist_.up(XK_x);
        typed += "x";
        ASSERT_TRUE(field_->waitForText(typed)) << "field: " << field_->text();
        executor_.run_pending();
    };
    struct MaskRow {
        const char* name;
        RecordMode mode;
        std::vector<Report> reports;
    };
    for (const MaskRow& row : {MaskRow{"held past the confirmation", RecordMode::hold,
                                       {{VoiceAction::dictate, Event::pressed}, {VoiceAction::dictate, Event::released}}},
                               MaskRow{"tapped in toggle mode", RecordMode::toggle, {{VoiceAction::dictate, Event::toggled}}}}) {
        SCOPED_TRACE(row.name);
        monitor_.reset();
        reports_.clear();
        startMonitor({}, row.mode);
        ScopedAccessX slowKeys(typist_.display(), 100);
        ASSERT_TRUE(slowKeys.ok());
        ASSERT_TRUE(source_->settle());  // the key thread has read the controls
        executor_.advance(1000);
        const std::size_t from = field_->lines().size();
        typist_.downCode(altR);
        ASSERT_TRUE(waitForSeen([](const KeyEvent& ev) { return ev.kind == KeyKind::flagsChanged && ev.flags; }));
        if (row.mode == RecordMode::hold) executor_.advance(300);
        // Right Alt, the mask's press and its release.
        ASSERT_TRUE(waitForKeys(from, 3)) << "the field saw no mask: " << ::testing::PrintToString(keysSince(from));
        typist_.upCode(altR);
        ASSERT_TRUE(waitForKey(from, "release", altR)) << "the field saw Right Alt's press only";
        ASSERT_TRUE(waitForReports(row.reports.size()));
        slowSync();
        EXPECT_EQ(reports_, row.reports);
        auto keys = keysSince(from);
        ASSERT_EQ(keys.size(), 4u) << ::testing::PrintToString(keys);
        const std::string between = keys[1].substr(6);
        EXPECT_EQ(keys, (std::vector<std::string>{"press " + std::to_string(altR), "press " + between,
                                                  "release " + between, "release " + std::to_string(altR)}));
    }

    // The paste chord, each key held until the server took it. Three keys at 250 ms each are
    // held longer than a bare own-injection window: the engine must still never judge them.
    struct ChordRow {
        const char* name;
        os::keys::PasteChord chord;
        int slowKeysMs;
        std::vector<unsigned> keys;
    };
    for (const ChordRow& row : {ChordRow{"Control+V", os::keys::PasteChord::controlV, 100, {control, v}},
                                ChordRow{"Control+Shift+V", os::keys::PasteChord::controlShiftV, 250, {control, shift, v}}}) {
        SCOPED_TRACE(row.name);
        monitor_.reset();
        startMonitor();
        ScopedAccessX slowKeys(typist_.display(), row.slowKeysMs);
        ASSERT_TRUE(slowKeys.ok());
        ASSERT_TRUE(source_->settle());
        os::keys::XTestKeySynth synth(source_);
        const std::size_t from = field_->lines().size();
        ASSERT_TRUE(synth.paste(row.chord));
        ASSERT_TRUE(waitForKey(from, "release", control)) << ::testing::PrintToString(keysSince(from));
        slowSync();
        std::vector<std::string> expected;
        for (unsigned k : row.keys) expected.push_back("press " + std::to_string(k));
        for (auto it = row.keys.rbegin(); it != row.keys.rend(); ++it) expected.push_back("release " + std::to_string(*it));
        EXPECT_EQ(keysSince(from), expected);
        EXPECT_EQ(source_->count([](const KeyEvent& ev) { return ev.keyCode == 9 || ev.keyCode == 59 || ev.keyCode == 56; }), 0)
            << source_->dump();
    }
}

// BounceKeys drops a press that comes within its delay of the same key's release: a paste right
// after another would lose its Control (the key released last) and type a plain V.
TEST_F(ShortcutX11Test, UnderBounceKeysAPasteRightAfterAnotherKeepsItsControl) {
    const unsigned control = typist_.keycode(XK_Control_L), v = typist_.keycode(XK_v);
    startMonitor();
    ScopedAccessX bounceKeys(typist_.display(), 0, 300);
    ASSERT_TRUE(bounceKeys.ok());
    ASSERT_TRUE(source_->settle());  // the key thread has read the controls
    os::keys::XTestKeySynth synth(source_);
    const std::size_t from = field_->lines().size();
    ASSERT_TRUE(synth.paste(os::keys::PasteChord::controlV));
    ASSERT_TRUE(synth.paste(os::keys::PasteChord::controlV));
    ASSERT_TRUE(waitForKeys(from, 8)) << ::testing::PrintToString(keysSince(from));
    sync(XK_x, "x");
    const std::vector<std::string> chord{"press " + std::to_string(control), "press " + std::to_string(v),
                                         "release " + std::to_string(v), "release " + std::to_string(control)};
    std::vector<std::string> expected = chord;
    expected.insert(expected.end(), chord.begin(), chord.end());
    EXPECT_EQ(keysSince(from), expected);
}

// A paste under SlowKeys through the text inserter, the app's keys typed by the key source. The
// server holds one press back at a time and a new press takes its place: a key the user presses
// while the app's Control waits would leave a bare V to type, so the chord stops there, the paste
// reports it was not made and the clipboard keeps the text. Where the XTest keyboard the app types
// with has no SlowKeys of its own (the user's keyboard has), its keys go at once: none is held
// into the keyboard's autorepeat, which would paste the text again and again.
TEST_F(ShortcutX11Test, UnderSlowKeysThePasteLandsOnceOrStopsAndSaysSo) {
    using Outcome = TextInserter::Outcome;
    const unsigned control = typist_.keycode(XK_Control_L), v = typist_.keycode(XK_v), x = typist_.keycode(XK_x);
    struct Row {
        const char* name;
        bool ownSlowKeys;      // the XTest keyboard has SlowKeys too (else off, with a short repeat delay)
        bool userPress;        // a key is pressed once the app's Control went down
        Outcome outcome;
        const char* field;     // what the field holds before the marker
    };
    const Row rows[] = {
        {"a press takes the place of the app's Control", true, true, Outcome::notPasted, ""},
        {"SlowKeys on the user's keyboard only", false, false, Outcome::pasted, "dictated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        field_.reset();
        field_ = testing::DesktopHelper::start({});
        ASSERT_TRUE(field_);
        monitor_.reset();
        startMonitor();
        ScopedAccessX slowKeys(typist_.display(), 1000);
        ASSERT_TRUE(slowKeys.ok());
        std::optional<ScopedOwnKeyboard> own;
        if (!row.ownSlowKeys) {
            own.emplace(typist_.display(), 150);
            ASSERT_TRUE(own->ok());
        }
        ASSERT_TRUE(source_->settle());  // the key thread has read the controls
        UserKeyboard user(typist_.display());
        ASSERT_TRUE(user.ok());
        // A marker typed on the user's keyboard, held until the field has it (SlowKeys).
        std::string typed;
        auto mark = [&] {
            const std::size_t from = field_->lines().size();
            user.send(x, true);
            EXPECT_TRUE(waitForKey(from, "press", x));
            user.send(x, false);
            typed += "x";
            ASSERT_TRUE(field_->waitForText(typed)) << "field: " << field_->text();
        };
        ASSERT_NO_FATAL_FAILURE(mark());
        ClipboardOwner clipboard("dictated");  // what the app's clipboard holds for the field
        ASSERT_TRUE(clipboard.ok());
        RawKeys raw;
        os::accessibility::FakeAccessibility a11y;
        os::frontmost::FakeFrontmost frontmost;
        frontmost.set(os::frontmost::FrontmostApp{field_->pid(), "Helper", field_->window()});
        os::pasteboard::FakePasteboard pasteboard;
        os::keys::XTestKeySynth synth(source_);
        NoOwnSelection ownSelection;
        TextInserter inserter{{a11y, frontmost, pasteboard, synth, ownSelection, [](std::string_view) {}}};
        std::optional<Outcome> outcome;
        inserter.insert("dictated", [&](Outcome o) { outcome = o; });
        if (row.userPress) {
            ASSERT_TRUE(raw.waitFor(true, control));
            typist_.tap(XK_w);
        }
        ASSERT_TRUE(executor_.run_until([&] { return outcome.has_value(); }, 10s));
        EXPECT_EQ(outcome, row.outcome);
        ASSERT_TRUE(raw.waitFor(false, control)) << "the chord is not through";
        typed += row.field;
        ASSERT_NO_FATAL_FAILURE(mark());  // everything typed before has arrived
        EXPECT_EQ(field_->keyEvents("press", v), row.outcome == Outcome::pasted ? 1 : 0);
        // Long past the clipboard's restore: it holds the text where the paste did not land.
        executor_.advance(TextInserter::kRestoreCapMs + 1);
        const auto& formats = pasteboard.current().formats;
        const bool holdsText = std::find(formats.begin(), formats.end(), std::pair<std::string, std::string>{"text/plain", "dictated"}) != formats.end();
        EXPECT_EQ(holdsText, row.outcome == Outcome::notPasted);
    }
}

// When every key has a symbol, is a modifier or is one the key table knows, there is nothing to
// mask with: the trace says so once for that keymap, however many notices of it come.
TEST_F(ShortcutX11Test, AKeymapWithNoFreeKeyIsTracedOnce) {
    Display* d = typist_.display();
    ScopedKeymap keymap(d, {});  // puts the display's own keymap back
    startMonitor();
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
    ASSERT_TRUE(syms);
    std::vector<int> free;
    for (int kc = low; kc <= high; ++kc) {
        const KeySym* row = syms + static_cast<std::ptrdiff_t>(kc - low) * per;
        if (std::all_of(row, row + per, [](KeySym sym) { return sym == NoSymbol; })) free.push_back(kc);
    }
    XFree(syms);
    ASSERT_FALSE(free.empty());
    KeySym f35 = XK_F35;
    for (int kc : free) XChangeKeyboardMapping(d, kc, 1, &f35, 1);
    XChangeKeyboardMapping(d, free.back(), 1, &f35, 1);  // one more notice of the same keymap
    XSync(d, False);
    ASSERT_TRUE(source_->settle());
    const std::string line = "Mac 键盘映射里没有空着的键可垫：单按修饰键的快捷键松开时，程序会当它是单按（比如 Alt 跳到菜单栏）";
    ASSERT_TRUE(executor_.run_until([&] {
        std::lock_guard lock(mutex_);
        return !traces_.empty();
    }, 5s));
    executor_.run_pending();
    std::lock_guard lock(mutex_);
    EXPECT_EQ(traces_, std::vector<std::string>{line});
}

TEST_F(ShortcutX11Test, EscapeIsSwallowedOnlyWhileListening) {
    startMonitor();
    const unsigned escape = typist_.keycode(XK_Escape);
    monitor_->setListening(true);
    ASSERT_TRUE(source_->settle());
    typist_.tap(XK_Escape);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::dictate, Event::cancelled}}));
    sync(XK_x, "x");
    EXPECT_EQ(field_->keyEvents("press", escape), 0);

    monitor_->setListening(false);
    ASSERT_TRUE(source_->settle());
    typist_.tap(XK_Escape);
    EXPECT_TRUE(field_->waitFor([&](const std::string& l) { return l.rfind("KEY press " + std::to_string(escape) + " ", 0) == 0; }));
    executor_.run_pending();
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(ShortcutX11Test, ACaptureSwallowsWhatItTakesAndReplaysTheRest) {
    startMonitor();
    std::vector<ShortcutEngine::Recording> results;
    monitor_->beginRecording([&](const ShortcutEngine::Recording& r) { results.push_back(r); });
    ASSERT_TRUE(source_->settle());
    // Plain letters need a modifier: replayed to the field, in order (the replay must deliver).
    typist_.tap(XK_a);
    typist_.tap(XK_b);
    ASSERT_TRUE(field_->waitForText("ab")) << field_->text();
    typist_.down(XK_Super_L);
    typist_.tap(XK_k);
    typist_.up(XK_Super_L);
    ASSERT_TRUE(executor_.run_until([&] { return results.size() >= 3; }, 5s));
    EXPECT_TRUE(std::holds_alternative<ShortcutEngine::Recording::needsModifier>(results[0].value));
    EXPECT_EQ(results[2], (ShortcutEngine::Recording{ShortcutEngine::Recording::captured{Shortcut{kMacK, kCommand}}}));
    ASSERT_TRUE(source_->settle());
    sync(XK_c, "abc");
    EXPECT_EQ(field_->keyEvents("press", typist_.keycode(XK_k)), 0);
}

TEST_F(ShortcutX11Test, ACombinationHeldByAnotherClientIsTracedAndStillReports) {
    Display* other = typist_.display();
    const unsigned e = typist_.keycode(XK_e);
    XGrabKey(other, static_cast<int>(e), ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    startMonitor();
    ASSERT_TRUE(executor_.run_until([&] {
        std::lock_guard lock(mutex_);
        return !traces_.empty();
    }, 5s));
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(traces_, std::vector<std::string>{"Mac 快捷键被别的程序占着，只能听不能拦：Ctrl Alt E"});
    }
    typist_.down(XK_Control_L);
    typist_.down(XK_Alt_L);
    typist_.tap(XK_e);
    typist_.up(XK_Alt_L);
    typist_.up(XK_Control_L);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports_, (std::vector<Report>{{VoiceAction::rewrite, Event::pressed},
                                             {VoiceAction::rewrite, Event::released}}));
    XUngrabKey(other, static_cast<int>(e), ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
}

TEST_F(ShortcutX11Test, OwnInjectedKeysPassUnjudged) {
    startMonitor();
    monitor_->apply({{VoiceAction::dictate, Shortcut{9, kControl}}});  // Control+V bound
    ASSERT_TRUE(source_->settle());
    const std::uint32_t own[] = {typist_.keycode(XK_Control_L), typist_.keycode(XK_v)};
    monitor_->expectOwnInjection(own);
    typist_.down(XK_Control_L);
    typist_.tap(XK_v);
    typist_.up(XK_Control_L);
    sync(XK_x, "x");
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(field_->keyEvents("press", typist_.keycode(XK_v)), 1);
    EXPECT_EQ(source_->count([](const KeyEvent& ev) { return ev.keyCode == 9 || ev.keyCode == 59; }), 0);
}

// Runs this binary again with only the test `name`, its environment but for `set` (each
// "NAME=value" replacing NAME); true when it passed. A child process is new: its key source starts
// for the first time in it.
bool passesInAChild(const std::string& name, const std::vector<std::string>& set) {
    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + name};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
            return entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1);
        });
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(X11KeySource, ReadsTheServersLayoutForLabels) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // xkbcommon-x11 copies atom names with strndup, which AddressSanitizer's strict string checks
    // (on in the test run) refuse now and then though the copy is sound: check in a child process
    // of this binary without them.
    if (!std::getenv("TAVIK_LAYOUT_CHILD")) {
        EXPECT_TRUE(passesInAChild("X11KeySource.ReadsTheServersLayoutForLabels",
                                   {"ASAN_OPTIONS=detect_leaks=1:strict_string_checks=0", "TAVIK_LAYOUT_CHILD=1"}));
        return;
    }
    os::keys::install_key_layout(nullptr);
    X11KeySource source;
    ASSERT_TRUE(source.start({.event = [](const KeyEvent&) { return false; }}).ok());
    auto layout = os::keys::installed_key_layout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->label(kMacE), "E");
    source.stop();
    EXPECT_FALSE(source.running());
    os::keys::install_key_layout(nullptr);
}

// Whether `device` (an XInput device id) holds `keycode` down, by its own key state.
bool deviceHolds(Display* d, int device, unsigned keycode) {
    XDevice* dev = XOpenDevice(d, static_cast<XID>(device));
    if (!dev) return false;
    bool down = false;
    if (XDeviceState* state = XQueryDeviceState(d, dev)) {
        XInputClass* cls = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (cls->c_class == KeyClass) {
                const auto* keys = reinterpret_cast<const XKeyState*>(cls);
                down = keycode < 256 && (keys->keys[keycode / 8] & (1 << (keycode % 8)));
            }
            cls = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(cls) + cls->length);
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(d, dev);
    return down;
}

// A process killed in the middle of a paste chord left its keys down on the XTest keyboard: the
// next process's key source lets them go as it first starts. A key held on another keyboard is the
// user's, and stays down.
TEST(X11KeySource, AtItsFirstStartTheAppsChordKeysTheXTestKeyboardStillHoldsGoUp) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (!std::getenv("TAVIK_FIRST_START_CHILD")) {
        EXPECT_TRUE(passesInAChild("X11KeySource.AtItsFirstStartTheAppsChordKeysTheXTestKeyboardStillHoldsGoUp",
                                   {"TAVIK_FIRST_START_CHILD=1"}));
        return;
    }
    Typist typist;
    ASSERT_TRUE(typist.ok());
    Display* d = typist.display();
    int xtest = 0, other = 0, count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlaveKeyboard) continue;
        const std::string name = devices[i].name;
        if (name == "Virtual core XTEST keyboard") {
            xtest = devices[i].deviceid;
        } else if (name.find("XTEST") == std::string::npos && !other) {
            other = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
    ASSERT_TRUE(xtest && other);
    const unsigned control = typist.keycode(XK_Control_L), v = typist.keycode(XK_v);
    // The mask key: the keymap's last key without a symbol.
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(d, &low, &high);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
    ASSERT_TRUE(syms);
    unsigned mask = 0;
    for (int kc = high; kc >= low && !mask; --kc) {
        const KeySym* row = syms + static_cast<std::ptrdiff_t>(kc - low) * per;
        if (std::all_of(row, row + per, [](KeySym sym) { return sym == NoSymbol; })) mask = static_cast<unsigned>(kc);
    }
    XFree(syms);
    ASSERT_NE(mask, 0u);
    XDevice* keyboard = XOpenDevice(d, static_cast<XID>(other));
    ASSERT_TRUE(keyboard);
    typist.downCode(control);  // the XTest keyboard, as the killed process left it
    typist.downCode(mask);
    XTestFakeDeviceKeyEvent(d, keyboard, v, True, nullptr, 0, CurrentTime);  // the user's keyboard
    XSync(d, False);
    ASSERT_TRUE(deviceHolds(d, xtest, control));
    ASSERT_TRUE(deviceHolds(d, xtest, mask));
    ASSERT_TRUE(deviceHolds(d, other, v));

    X11KeySource source({.display = {}, .installLayout = false});
    ASSERT_TRUE(source.start({.event = [](const KeyEvent&) { return false; }}).ok());
    ASSERT_TRUE(source.settle());
    EXPECT_FALSE(deviceHolds(d, xtest, control));
    EXPECT_FALSE(deviceHolds(d, xtest, mask));
    EXPECT_TRUE(deviceHolds(d, other, v));
    source.stop();

    // Held again: a later start in the same process leaves it.
    typist.downCode(control);
    ASSERT_TRUE(source.start({.event = [](const KeyEvent&) { return false; }}).ok());
    ASSERT_TRUE(source.settle());
    EXPECT_TRUE(deviceHolds(d, xtest, control));
    source.stop();
    typist.upCode(control);
    XTestFakeDeviceKeyEvent(d, keyboard, v, False, nullptr, 0, CurrentTime);
    XSync(d, False);
    XCloseDevice(d, keyboard);
}

// Keeps the number of a server that is gone from the next server to start: tests running beside
// this one start servers of their own (numbered by the server, lowest free first), and one of them
// may take the number as soon as ours has died. Binding the number's abstract socket name, without
// listening, makes a starting server pass it by and leaves clients refused as before.
class HeldDisplayNumber {
public:
    explicit HeldDisplayNumber(const std::string& name) {
        const std::string path = "/tmp/.X11-unix/X" + name.substr(1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, path.data(), path.size());  // sun_path[0] = 0: abstract
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
            fd_ = fd;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    ~HeldDisplayNumber() {
        if (fd_ >= 0) ::close(fd_);
    }
    // False when another server took the number first.
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

TEST(X11KeySource, ALostDisplayMovesTheMonitorOffTheDesktopSource) {
    // In the rare case another server takes the number between our server's death and the hold,
    // the refused restart cannot be checked on it: the scenario runs again on a new display.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        auto display = testing::PrivateDisplay::start();
        ASSERT_TRUE(display) << "Xvfb did not start";
        os::dispatch::ManualExecutor executor;
        os::dispatch::ScopedMainExecutor scope(executor);
        std::vector<std::string> traces;
        ShortcutMonitor::Options o;
        o.trace = [&](std::string_view line) { traces.emplace_back(line); };
        auto monitor = ShortcutMonitor::create(
            std::make_unique<X11KeySource>(X11KeySource::Options{.display = display->name(), .installLayout = false}),
            nullptr, std::move(o));
        monitor->apply(ShortcutStore::defaultBindings());
        ASSERT_EQ(monitor->source(), ShortcutMonitor::Source::global) << (traces.empty() ? "" : traces.back());
        display->kill();
        HeldDisplayNumber held(display->name());
        ASSERT_TRUE(executor.run_until([&] { return monitor->source() != ShortcutMonitor::Source::global; }, 10s));
        EXPECT_EQ(traces, std::vector<std::string>{"Mac 全局快捷键用不了（X 显示断开了），只在本 App 窗口里有效"});
        if (!held) continue;
        // The process lives on, and a later start is refused plainly.
        monitor->restart();
        EXPECT_EQ(monitor->source(), ShortcutMonitor::Source::none);
        EXPECT_EQ(traces.back(), "Mac 全局快捷键用不了（打不开 X 显示），只在本 App 窗口里有效");
        return;
    }
    FAIL() << "other servers took the number of every display this test lost";
}

// A display that takes connections and never answers them.
class SilentDisplay {
public:
    SilentDisplay() {
        // A number of its own: a connection still on its way to an earlier one of this process
        // (Xlib opens one display at a time) must not reach it, nor one of another test process
        // that takes the number once it is free.
        static int next = 700 + ::getpid() % 200;
        for (int tries = 0; tries < 300 && fd_ < 0; ++tries) {
            const int n = next;
            next = next + 1 < 1000 ? next + 1 : 700;
            std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (::access(path.c_str(), F_OK) == 0) continue;
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
                fd_ = fd;
                path_ = path;
                name_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() { close(); }
    // Refuses the waiting connections: their clients fail at once.
    void close() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
        fd_ = -1;
    }
    const std::string& name() const { return name_; }
    // Refuses every connection clients open, the waiting ones first, until `quiet` passes without
    // one; how many there were.
    int refuseUntilQuiet(std::chrono::milliseconds quiet) {
        int refused = 0;
        pollfd waiting{fd_, POLLIN, 0};
        while (fd_ >= 0 && ::poll(&waiting, 1, static_cast<int>(quiet.count())) == 1) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            ::close(fd);
            ++refused;
        }
        return refused;
    }

private:
    int fd_ = -1;
    std::string path_, name_;
};

TEST(X11KeySource, ASilentServerHoldsNeitherStartNorTheTrustCheck) {
    ::mkdir("/tmp/.X11-unix", 01777);
    SilentDisplay silent;
    ASSERT_FALSE(silent.name().empty());
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(os::keys::x11Untrusted(silent.name(), 200ms), os::keys::kNoAnswer);
    X11KeySource source({.display = silent.name(), .startLimit = 200ms, .installLayout = false});
    auto started = source.start({.event = [](const KeyEvent&) { return true; }});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), (KeySourceError{"按键线程没有及时启动"}));
    EXPECT_FALSE(source.running());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    silent.close();  // the late threads now fail to connect and end by themselves
}

// A server that takes connections and never answers, as a stopped one does: the checks asked
// meanwhile (the permissions' poll, the shortcut monitor's start) share the one on its way, each
// reading it as no verdict, and the server is asked for one connection, not one per check.
TEST(X11Trust, ChecksOfASilentServerShareOneConnection) {
    ::mkdir("/tmp/.X11-unix", 01777);
    SilentDisplay silent;
    ASSERT_FALSE(silent.name().empty());
    std::vector<std::optional<KeySourceError>> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(os::keys::x11Untrusted(silent.name(), 200ms));
    EXPECT_EQ(answers, std::vector<std::optional<KeySourceError>>(3, os::keys::kNoAnswer));
    // Xlib opens one display at a time: a check waiting behind the first opens its connection
    // only once the first has failed. Within the quiet second none may come.
    EXPECT_EQ(silent.refuseUntilQuiet(1s), 1);
}

TEST(X11Trust, NeedsAnX11SessionWithXInputAndXTest) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    EXPECT_EQ(os::keys::x11Untrusted(), std::nullopt);
    EXPECT_EQ(os::keys::x11Untrusted(":4711"), (KeySourceError{"打不开 X 显示"}));
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(os::keys::x11Untrusted(), (KeySourceError{"Wayland 会话"}));
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace tavik::app

int main(int argc, char** argv) {
    tavik::os::keys::initX11Threads();  // before any thread or connection, as in the app
    ::testing::InitGoogleTest(&argc, argv);
    // The X server resets whenever its last client leaves, and a connection made meanwhile fails
    // (one in seven, back to back): one held for the whole run keeps the tests' own connections,
    // which all end with their test, from ever being the last.
    Display* keepServer = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    const int result = RUN_ALL_TESTS();
    if (keepServer) XCloseDisplay(keepServer);
    return result;
}
