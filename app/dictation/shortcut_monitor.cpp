#include "app/dictation/shortcut_monitor.h"

#include "app/dictation/key_names.h"
#include "os/dispatch/executor.h"
#include "platform/trace/trace_log.h"

#include <string>
#include <utility>

namespace tavik::app {
namespace {

using os::keys::GlobalKeySource;
using os::keys::KeyCombination;
using os::keys::KeyEvent;
using os::keys::KeySourceError;

// The keys as the keycaps name them: "Ctrl Alt E".
std::string traceKeys(const KeyCombination& c) {
    return keys::capsText(Shortcut{c.keyCode, c.modifiers}.keyLabels());
}
}  // namespace

std::shared_ptr<ShortcutMonitor> ShortcutMonitor::create(std::unique_ptr<GlobalKeySource> global,
                                                         std::unique_ptr<GlobalKeySource> local, Options options) {
    std::shared_ptr<ShortcutMonitor> monitor(new ShortcutMonitor(std::move(global), std::move(local), std::move(options)));
    std::weak_ptr<ShortcutMonitor> weak = monitor;
    monitor->engine_->output = [weak](VoiceAction action, ShortcutEngine::Event event) {
        if (auto m = weak.lock()) m->forward(action, event);
    };
    monitor->engine_->began = [weak](VoiceAction action) {
        auto m = weak.lock();
        if (m && m->began) m->began(action);
    };
    monitor->engine_->recordOutput = [weak](const ShortcutEngine::Recording& result) {
        if (auto m = weak.lock()) m->forwardRecording(result);
    };
    // May run on the key thread: it takes no hold on the monitor (the last one must never be let
    // go there) and reaches only the sources, which live as long as the monitor, which takes the
    // hook back once no source runs.
    monitor->engine_->modifierClaimed = [global = monitor->global_.get(), local = monitor->local_.get()](
                                            std::uint16_t keyCode) {
        if (global) global->maskModifier(keyCode);
        if (local) local->maskModifier(keyCode);
    };
    return monitor;
}

ShortcutMonitor::ShortcutMonitor(std::unique_ptr<GlobalKeySource> global, std::unique_ptr<GlobalKeySource> local,
                                 Options options)
    : global_(std::move(global)),
      local_(std::move(local)),
      engine_(ShortcutEngine::create(options.mode, std::move(options.uptime))),
      trace_(std::move(options.trace)) {}

ShortcutMonitor::~ShortcutMonitor() {
    stop();
    engine_->modifierClaimed = nullptr;  // the engine may outlive the sources it names
}

void ShortcutMonitor::note(std::string_view line) {
    if (trace_) {
        trace_(line);
    } else {
        platform::TraceLog::note(line);
    }
}

void ShortcutMonitor::forward(VoiceAction action, ShortcutEngine::Event event) {
    if (handler) handler(action, event);
}

void ShortcutMonitor::forwardRecording(const ShortcutEngine::Recording& result) {
    if (!recorder_) return;
    Recorder recorder = recorder_;
    if (!std::holds_alternative<ShortcutEngine::Recording::needsModifier>(result.value)) {
        recorder_ = nullptr;
        captureGrab_ = false;
        if (global_) global_->setCaptureGrab(false);
    }
    recorder(result);
}

// ---- sources ----------------------------------------------------------------------------------

GlobalKeySource::Handlers ShortcutMonitor::handlers(bool global) {
    GlobalKeySource::Handlers h;
    // These run on the key thread: only the engine, under its own lock, is touched there.
    h.event = [engine = engine_](const KeyEvent& e) {
        return engine->handle(static_cast<ShortcutEngine::Kind>(e.kind), e.keyCode, e.flags, e.autorepeat);
    };
    h.reset = [engine = engine_] {
        std::optional<VoiceAction> interrupted = engine->locked().pressReset();
        if (interrupted) engine->emit(*interrupted, ShortcutEngine::Event::interrupted);
    };
    if (global) {
        std::weak_ptr<ShortcutMonitor> weak = weak_from_this();
        std::uint64_t run = run_;
        h.lost = [weak, run](const KeySourceError& error) {
            os::dispatch::main_executor().post([weak, run, error] {
                auto m = weak.lock();
                if (m && m->run_ == run && m->source_ == Source::global) m->sourceLost(error);
            });
        };
        h.taken = [weak](const std::vector<KeyCombination>& combinations) {
            os::dispatch::main_executor().post([weak, combinations] {
                auto m = weak.lock();
                if (!m) return;
                for (const auto& c : combinations) {
                    m->note("Mac 快捷键被别的程序占着，只能听不能拦：" + traceKeys(c));
                }
            });
        };
        h.noMaskKey = [weak] {
            os::dispatch::main_executor().post([weak] {
                if (auto m = weak.lock()) {
                    m->note("Mac 键盘映射里没有空着的键可垫：单按修饰键的快捷键松开时，程序会当它是单按"
                            "（比如 Alt 跳到菜单栏）");
                }
            });
        };
    }
    return h;
}

void ShortcutMonitor::pushGrabs(GlobalKeySource& source) {
    source.setCombinations(combinations_);
    source.setEscapeGrab(escapeGrab_);
    source.setCaptureGrab(captureGrab_);
}

void ShortcutMonitor::start() { startSources(false); }

void ShortcutMonitor::startSources(bool again) {
    run_ += 1;
    std::string reason;
    // The display gave no verdict against the desktop source (a check or a start it did not
    // answer in time, as a stalled server does): it is tried again until it comes up.
    bool unanswered = false;
    if (global_) {
        auto why = global_->untrusted();
        const bool noAnswer = why && *why == os::keys::kNoAnswer;
        if (why) reason = why->message;
        if (why && !noAnswer) {
            // A verdict: the app's windows only.
        } else if (again && noAnswer) {
            // Still no answer: no key thread goes to wait beside the one that may still come up.
            unanswered = true;
        } else {
            pushGrabs(*global_);
            auto started = global_->start(handlers(true));
            if (started.ok()) {
                if (again && source_ == Source::local) {
                    // What the app's windows held goes with their source.
                    local_->stop();
                    pressReset();
                }
                source_ = Source::global;
                return;
            }
            if (!why) reason = started.error().message;
            unanswered = true;
        }
    } else {
        reason = "没有全局按键来源";
    }
    // A retry while the app's windows serve has nothing new to say.
    if (!again || source_ != Source::local) {
        if (local_ && local_->start(handlers(false)).ok()) source_ = Source::local;
        note("Mac 全局快捷键用不了（" + reason + "），只在本 App 窗口里有效");
    }
    if (!unanswered) return;
    std::weak_ptr<ShortcutMonitor> weak = weak_from_this();
    os::dispatch::main_executor().post_after(kRetryMs, [weak, run = run_] {
        auto m = weak.lock();
        if (m && m->run_ == run) m->startSources(true);
    });
}

void ShortcutMonitor::stop() {
    run_ += 1;
    if (global_) global_->stop();
    if (local_) local_->stop();
    source_ = Source::none;
}

void ShortcutMonitor::pressReset() {
    std::optional<VoiceAction> interrupted = engine_->locked().pressReset();
    if (interrupted) engine_->emit(*interrupted, ShortcutEngine::Event::interrupted);
}

void ShortcutMonitor::restart() {
    stop();
    pressReset();
    start();
}

void ShortcutMonitor::sourceLost(const KeySourceError& error) {
    // The display went away under a running source: whatever was held is gone with it.
    global_->stop();
    source_ = Source::none;
    run_ += 1;
    pressReset();
    if (local_ && local_->start(handlers(false)).ok()) source_ = Source::local;
    note("Mac 全局快捷键用不了（" + error.message + "），只在本 App 窗口里有效");
}

// ---- bindings, listening, capture ------------------------------------------------------------

void ShortcutMonitor::apply(const ShortcutBindings& bindings) {
    std::optional<VoiceAction> interrupted = engine_->locked().setBindings(bindings);
    if (interrupted) engine_->emit(*interrupted, ShortcutEngine::Event::interrupted);

    combinations_.clear();
    for (const auto& [action, shortcut] : bindings) {
        // A modifier key alone is never swallowed, so it needs no grab.
        if (!Shortcut::modifierKey(shortcut.keyCode)) combinations_.push_back({shortcut.keyCode, shortcut.modifiers});
    }
    if (global_) global_->setCombinations(combinations_);
    if (source_ == Source::none) start();
}

void ShortcutMonitor::setListening(bool listening) {
    engine_->locked().setListening(listening);
    escapeGrab_ = listening;
    if (global_) global_->setEscapeGrab(listening);
}

void ShortcutMonitor::beginRecording(Recorder recorder) {
    recorder_ = std::move(recorder);
    std::optional<VoiceAction> interrupted;
    {
        auto locked = engine_->locked();
        locked.setRecording(true);
        interrupted = locked.pressReset();
    }
    if (interrupted) engine_->emit(*interrupted, ShortcutEngine::Event::interrupted);
    captureGrab_ = true;
    if (global_) global_->setCaptureGrab(true);
}

void ShortcutMonitor::endRecording() {
    recorder_ = nullptr;
    {
        auto locked = engine_->locked();
        locked.setRecording(false);
        locked.clearCandidates();
    }
    captureGrab_ = false;
    if (global_) global_->setCaptureGrab(false);
}

void ShortcutMonitor::expectOwnInjection(std::span<const std::uint32_t> keycodes) {
    if (global_) global_->expectOwnInjection(keycodes);
    if (local_) local_->expectOwnInjection(keycodes);
}

}  // namespace tavik::app
