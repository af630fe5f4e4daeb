/*
 * Turns the key and mouse events reaching this application's windows into the KeyEvents that the
 * shortcut handler expects. start installs a Filter on the application and stop takes it off
 * again; in between, the filter maps each scan code to a macOS key code, keeps track of the held
 * modifiers and calls the handler, whose answer decides whether Qt delivers the event any further.
 * The source and the filter share one OwnInjection record: expectOwnInjection announces keycodes
 * there, and the filter checks each key against it, so the announcement has to come before the
 * injected keys arrive.
 */
#include "app/dictation/local_key_source.h"

#include "app/dictation/shortcut.h"
#include "app/dictation/shortcut_engine.h"
#include "os/keys/key_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWindow>

namespace tavik::app {
namespace {

using os::keys::KeyEvent;
using os::keys::KeyKind;

// Both expect and consume take their time from here, so the two can be compared.
std::int64_t monotonicMs() { return static_cast<std::int64_t>(ShortcutEngine::monotonicUptime() / 1'000'000); }

}  // namespace

// Holds the handlers and the modifiers now down. A start makes a new filter, so tracking begins
// with no modifier held, even if one is physically down at that moment.
class LocalKeySource::Filter : public QObject {
public:
    Filter(Handlers handlers, std::shared_ptr<os::keys::OwnInjection> own)
        : handlers_(std::move(handlers)), own_(std::move(own)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every input event reaches a window before any widget: judge it there, once, so that
        // consuming it keeps it from every widget.
        if (!qobject_cast<QWindow*>(watched)) return false;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return key(static_cast<QKeyEvent*>(event));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                return send(KeyEvent{KeyKind::mouse, 0, 0, false});
            default:
                return false;
        }
    }

private:
    bool key(QKeyEvent* e) {
        bool press = e->type() == QEvent::KeyPress;
        auto keycode = e->nativeScanCode();
        // Checked before anything else, so an injected modifier never changes deviceBits_.
        // Answering false lets the key go on to the widget without the handler seeing it.
        if (own_->consume(keycode, monotonicMs())) return false;
        auto mac = os::keys::mac_from_x11(keycode);
        if (!mac) return false;
        if (const auto* m = Shortcut::modifierKey(*mac)) {
            if (e->isAutoRepeat()) return false;
            // Updated before flags() is read, so the event carries the state after the change.
            // Each side has its own bit: with both Alts down (0x20 and 0x40), releasing the right
            // one leaves 0x20, and Alt still counts as held.
            deviceBits_ = press ? (deviceBits_ | m->deviceMask) : (deviceBits_ & ~m->deviceMask);
            return send(KeyEvent{KeyKind::flagsChanged, *mac, flags(), false});
        }
        // Caps Lock has no bit in deviceBits_: its first press is reported as a flag change, while
        // repeats and the release pass through unreported.
        if (*mac == ShortcutEngine::capsLockKeyCode) {
            return press && !e->isAutoRepeat() ? send(KeyEvent{KeyKind::flagsChanged, *mac, flags(), false}) : false;
        }
        // A held key repeats as release/press pairs marked auto-repeat; only the presses count.
        if (!press && e->isAutoRepeat()) return false;
        return send(KeyEvent{press ? KeyKind::keyDown : KeyKind::keyUp, *mac, flags(), press && e->isAutoRepeat()});
    }

    // Adds the side-independent bit for each held key: left Ctrl alone gives 0x1 | 0x40000 =
    // 0x40001.
    std::uint64_t flags() const {
        std::uint64_t out = deviceBits_;
        for (const auto& [code, key] : Shortcut::modifierKeys()) {
            if (deviceBits_ & key.deviceMask) out |= key.family;
        }
        return out;
    }

    // True makes Qt drop the event; with no handler set it is delivered as usual.
    bool send(const KeyEvent& e) { return handlers_.event && handlers_.event(e); }

    Handlers handlers_;
    std::shared_ptr<os::keys::OwnInjection> own_;
    std::uint64_t deviceBits_ = 0;
};

LocalKeySource::LocalKeySource() = default;
LocalKeySource::~LocalKeySource() { stop(); }

base::Result<void, os::keys::KeySourceError> LocalKeySource::start(Handlers handlers) {
    // A second start leaves the running filter and its handlers untouched.
    if (filter_) return base::failure(os::keys::KeySourceError{"本 App 按键来源已在运行"});
    auto* app = QCoreApplication::instance();
    if (!app) return base::failure(os::keys::KeySourceError{"没有应用实例"});
    filter_ = std::make_unique<Filter>(std::move(handlers), own_);
    app->installEventFilter(filter_.get());
    return {};
}

void LocalKeySource::stop() {
    if (!filter_) return;
    // The application may already be gone at teardown; the filter is freed either way.
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(filter_.get());
    filter_.reset();
}

bool LocalKeySource::running() const { return filter_ != nullptr; }

void LocalKeySource::expectOwnInjection(std::span<const std::uint32_t> keycodes) {
    own_->expect(keycodes, monotonicMs());
}

}  // namespace tavik::app
