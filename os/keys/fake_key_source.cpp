/*
 * Plays a key source without a thread of its own: handlers run on whichever thread calls send or
 * one of the fire methods. start stores the handlers, and stop and fireLost clear them. mutex_
 * guards the recorded state but is released before a handler is called, so a handler may call back
 * into the source, for instance maskModifier, without deadlock. Requests such as grabs and masks
 * are merely recorded for the test to read back.
 */
#include "os/keys/fake_key_source.h"

#include "os/keys/key_table.h"

namespace tavik::os::keys {

std::optional<KeySourceError> FakeKeySource::untrusted() {
    std::lock_guard lock(mutex_);
    return untrusted_;
}

base::Result<void, KeySourceError> FakeKeySource::start(Handlers handlers) {
    std::lock_guard lock(mutex_);
    if (untrusted_ && *untrusted_ != kNoAnswer) return base::failure(*untrusted_);  // a check's silence is no verdict
    if (startFailure_) return base::failure(*startFailure_);
    handlers_ = std::move(handlers);
    running_ = true;
    starts_ += 1;
    return {};
}

// Only a stop that ends a running source is counted: start, stop, stop gives stops() == 1, and a
// stop after fireLost adds nothing.
void FakeKeySource::stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    handlers_ = {};
    stops_ += 1;
}

bool FakeKeySource::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeKeySource::setCombinations(std::vector<KeyCombination> combinations) {
    std::lock_guard lock(mutex_);
    combinations_ = std::move(combinations);
}

void FakeKeySource::setEscapeGrab(bool on) {
    std::lock_guard lock(mutex_);
    escapeGrab_ = on;
}

void FakeKeySource::setCaptureGrab(bool on) {
    std::lock_guard lock(mutex_);
    captureGrab_ = on;
}

void FakeKeySource::expectOwnInjection(std::span<const std::uint32_t> keycodes) {
    std::int64_t now;
    {
        std::lock_guard lock(mutex_);
        // Taken from the virtual clock, so announced keys age only when the test calls setNowMs.
        now = nowMs_;
    }
    own_.expect(keycodes, now);
}

void FakeKeySource::maskModifier(std::uint16_t keyCode) {
    std::lock_guard lock(mutex_);
    if (running_) masks_.push_back(keyCode);
}

std::vector<std::uint16_t> FakeKeySource::masks() const {
    std::lock_guard lock(mutex_);
    return masks_;
}

void FakeKeySource::setUntrusted(std::optional<KeySourceError> reason) {
    std::lock_guard lock(mutex_);
    untrusted_ = std::move(reason);
}

void FakeKeySource::setStartFailure(std::optional<KeySourceError> failure) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(failure);
}

void FakeKeySource::setNowMs(std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    nowMs_ = nowMs;
}

bool FakeKeySource::send(KeyKind kind, std::uint16_t keyCode, std::uint64_t flags, bool autorepeat) {
    KeyEvent event{kind, keyCode, flags, autorepeat};
    std::function<bool(const KeyEvent&)> handler;
    std::int64_t now;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        // Copied under the lock, so a stop during the call cannot destroy the function while it
        // runs.
        handler = handlers_.event;
        now = nowMs_;
    }
    bool own = false;
    if (kind != KeyKind::mouse) {
        // Injections are announced in X11 keycodes but events arrive in macOS codes, hence the
        // translation. A key without an X11 counterpart cannot match and goes to the handler.
        if (auto keycode = x11_from_mac(keyCode)) own = own_.consume(*keycode, now);
    }
    bool swallowed = !own && handler && handler(event);
    std::lock_guard lock(mutex_);
    // An own key is recorded as swallowed false, handled false; one that the handler let through
    // as false, true. Recording follows the handler call, so an event sent from inside a handler
    // is listed before the outer one.
    answers_.push_back(Answer{event, swallowed, !own && handler});
    return swallowed;
}

std::vector<FakeKeySource::Answer> FakeKeySource::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

void FakeKeySource::fireReset() {
    std::function<void()> reset;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        reset = handlers_.reset;
    }
    if (reset) reset();
}

void FakeKeySource::fireLost(const KeySourceError& error) {
    std::function<void(const KeySourceError&)> lost;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        lost = handlers_.lost;
        // Cleared before `lost` runs, so that handler sees running() as false and may start the
        // source again; clearing afterwards would wipe the new handlers. stops_ stays as it was.
        running_ = false;
        handlers_ = {};
    }
    if (lost) lost(error);
}

void FakeKeySource::fireTaken(const std::vector<KeyCombination>& combinations) {
    std::function<void(const std::vector<KeyCombination>&)> taken;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        taken = handlers_.taken;
    }
    if (taken) taken(combinations);
}

std::vector<KeyCombination> FakeKeySource::combinations() const {
    std::lock_guard lock(mutex_);
    return combinations_;
}

bool FakeKeySource::escapeGrab() const {
    std::lock_guard lock(mutex_);
    return escapeGrab_;
}

bool FakeKeySource::captureGrab() const {
    std::lock_guard lock(mutex_);
    return captureGrab_;
}

int FakeKeySource::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int FakeKeySource::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

}  // namespace tavik::os::keys
