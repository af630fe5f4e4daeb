// The global key source of an X11 session. A thread of its own ("TavikKey.shortcuts") holds its
// own display connection and sees every key and button of the desktop through XInput 2.2 raw
// events; keys that may have to be swallowed are grabbed synchronously on the master keyboard and
// answered at once on that thread (XIAsyncDevice swallows, XIReplayDevice passes), since the
// whole keyboard stays frozen until they are. Modifier keys become flags-changed events with the
// macOS flag word they leave behind.
#pragma once

#include "os/keys/global_key_source.h"
#include "os/keys/own_injection.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavik::os::keys {

// Call first in main, before any thread or display connection exists: the key thread and the
// rest of the program then share Xlib safely.
void initX11Threads();

// Why an X display cannot serve global keys: a Wayland session, no display, XInput older than
// 2.2, no XTEST; or kNoAnswer, not a verdict, when the server did not answer within `limit`.
// None when it can. `display` empty means $DISPLAY. Opens and closes a connection of its own, on
// a thread of its own so that a silent server cannot hold the caller; while one check of a display
// is on its way, later calls wait for its answer and open none.
std::optional<KeySourceError> x11Untrusted(const std::string& display = {},
                                           std::chrono::milliseconds limit = std::chrono::seconds(2));

// Held by each of our display connections while it sets up XInput or XTest (its first request to
// either) and while it closes: libXi and libXtst keep their records of every connection in lists
// of the process, and libXi frees its list as the last connection using it closes, under a
// set-up on another thread. Never held for XOpenDisplay, so a server that never answers a
// connection holds no one else's.
std::unique_lock<std::mutex> lockX11Extensions();

class X11KeySource final : public GlobalKeySource {
public:
    struct Options {
        std::string display;  // empty: $DISPLAY
        // How long start waits for the thread; a thread that comes up later ends itself.
        std::chrono::milliseconds startLimit{2000};
        // Install the server's keyboard layout for key labels when it is read or changes.
        bool installLayout = true;
    };

    X11KeySource();
    explicit X11KeySource(Options options);
    ~X11KeySource() override;  // stops

    std::optional<KeySourceError> untrusted() override;
    base::Result<void, KeySourceError> start(Handlers handlers) override;
    void stop() override;
    bool running() const override;
    void setCombinations(std::vector<KeyCombination> combinations) override;
    void setEscapeGrab(bool on) override;
    void setCaptureGrab(bool on) override;
    void expectOwnInjection(std::span<const std::uint32_t> keycodes) override;
    // Typed on the key thread, which hears the server accept each press (XKB's AccessX notices).
    bool typeOwnChord(std::span<const std::uint32_t> keycodes, std::function<void(bool typed)> done) override;
    // Types the keyboard map's last key that carries no symbol (no program can bind it) as its
    // own injection.
    void maskModifier(std::uint16_t keyCode) override;

    // Waits until the key thread holds the grabs asked for so far (they are applied on that
    // thread) and has read what the server sent it before the call (a keymap changed, SlowKeys
    // turned on); false when it does not within `limit` or nothing runs. For tests.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(5));

    struct Thread;

private:
    Options options_;
    std::shared_ptr<Thread> thread_;  // shared with the key thread, which may outlive a late start
    std::shared_ptr<OwnInjection> own_ = std::make_shared<OwnInjection>();
    // The grabs asked for; handed to every thread started.
    std::vector<KeyCombination> combinations_;
    bool escapeGrab_ = false;
    bool captureGrab_ = false;
};

}  // namespace tavik::os::keys
