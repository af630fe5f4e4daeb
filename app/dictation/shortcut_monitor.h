// The app model's handle on global shortcuts. It owns the shortcut engine and feeds it from one
// of two key sources: the desktop-wide one (X11: every key of every application, on a thread of
// its own) or, when that cannot run here, the in-app one (only events delivered to this
// application's windows). It keeps the source's grabs in step with the bindings, the listening
// phase and a running capture, relays engine events to `handler` and capture results to the
// current recorder, and moves between the sources when trust changes or the display goes away.
//
// Everything here runs on the main thread; only the sources' handlers run on the key thread, and
// they reach this object only through the engine (under its lock) or by posting to the main
// executor.
#pragma once

#include "app/dictation/record_mode.h"
#include "app/dictation/shortcut_engine.h"
#include "app/dictation/shortcut_store.h"
#include "app/dictation/voice_action.h"
#include "os/keys/global_key_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavik::app {

class ShortcutMonitor : public std::enable_shared_from_this<ShortcutMonitor> {
public:
    using Handler = std::function<void(VoiceAction, ShortcutEngine::Event)>;
    using Recorder = std::function<void(const ShortcutEngine::Recording&)>;
    using Trace = std::function<void(std::string_view)>;

    enum class Source { none, global, local };

    struct Options {
        RecordMode mode = RecordMode::toggle;
        ShortcutEngine::Uptime uptime;  // the engine's clock; monotonic when unset
        Trace trace;                    // TraceLog::note when unset
    };

    // `global` sees the whole desktop; `local` only this application's windows. Either may be
    // null (then that source is never used). Starts nothing. The engine's output is the monitor's
    // `forward`.
    static std::shared_ptr<ShortcutMonitor> create(std::unique_ptr<os::keys::GlobalKeySource> global,
                                                   std::unique_ptr<os::keys::GlobalKeySource> local,
                                                   Options options);

    // Set by the app model: receives every shortcut event on the main thread.
    Handler handler;
    // Set by the app model: a press that may soon fire has begun (ShortcutEngine::began).
    std::function<void(VoiceAction)> began;

    const std::shared_ptr<ShortcutEngine>& engine() const { return engine_; }
    Source source() const { return source_; }

    // The engine's output: calls `handler` while the monitor exists.
    void forward(VoiceAction action, ShortcutEngine::Event event);

    // Replaces the bindings (a confirmed press whose binding changed is interrupted) and the
    // grabs; starts a source when none runs.
    void apply(const ShortcutBindings& bindings);
    // The desktop-wide source when it is trusted and comes up; the in-app one otherwise, with a
    // trace line saying why. A display that did not answer in time is no verdict: the in-app
    // source serves meanwhile, and the desktop-wide one is tried again every kRetryMs until it
    // comes up. Callers make sure no source runs.
    void start();
    static constexpr std::int64_t kRetryMs = 3000;
    // Stops whichever source runs; nothing when none does.
    void stop();
    // stop, press reset, start: ends with exactly one source. For a change of trust.
    void restart();

    // A capture: from now on the next suitable key becomes a result for `recorder`, and every key
    // is grabbed so that the capture can swallow what it takes. `needsModifier` keeps the capture
    // (and the recorder); `captured` and `cancelled` end it.
    void beginRecording(Recorder recorder);
    // Ends a capture (a hold press stays); with none running only clears the candidates.
    void endRecording();

    // True exactly while the voice controller listens: a plain Escape then cancels, and is
    // grabbed so that it can be swallowed.
    void setListening(bool listening);

    // The paste step is about to type these X11 keycodes itself; neither source judges them.
    void expectOwnInjection(std::span<const std::uint32_t> keycodes);

    ~ShortcutMonitor();  // stops the source
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

private:
    ShortcutMonitor(std::unique_ptr<os::keys::GlobalKeySource> global,
                    std::unique_ptr<os::keys::GlobalKeySource> local, Options options);

    os::keys::GlobalKeySource::Handlers handlers(bool global);
    void forwardRecording(const ShortcutEngine::Recording& result);
    void pressReset();
    void pushGrabs(os::keys::GlobalKeySource& source);
    // `again`: a retry of the desktop-wide source while the in-app one serves.
    void startSources(bool again);
    void sourceLost(const os::keys::KeySourceError& error);
    void note(std::string_view line);

    std::unique_ptr<os::keys::GlobalKeySource> global_;
    std::unique_ptr<os::keys::GlobalKeySource> local_;
    std::shared_ptr<ShortcutEngine> engine_;
    Trace trace_;
    Source source_ = Source::none;
    Recorder recorder_;
    // The grabs the bindings, the listening phase and a capture ask for.
    std::vector<os::keys::KeyCombination> combinations_;
    bool escapeGrab_ = false;
    bool captureGrab_ = false;
    // Bumped at every start and stop, so that a loss reported by an earlier run is ignored.
    std::uint64_t run_ = 0;
};

}  // namespace tavik::app
