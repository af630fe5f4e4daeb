// A global key source for tests: the test plays the key thread, sending events in macOS codes,
// and reads back the swallow answers, the grabs asked for and the injections announced.
#pragma once

#include "os/keys/global_key_source.h"
#include "os/keys/own_injection.h"

#include <mutex>
#include <optional>
#include <vector>

namespace tavik::os::keys {

class FakeKeySource final : public GlobalKeySource {
public:
    std::optional<KeySourceError> untrusted() override;
    base::Result<void, KeySourceError> start(Handlers handlers) override;
    void stop() override;
    bool running() const override;
    void setCombinations(std::vector<KeyCombination> combinations) override;
    void setEscapeGrab(bool on) override;
    void setCaptureGrab(bool on) override;
    void expectOwnInjection(std::span<const std::uint32_t> keycodes) override;
    void maskModifier(std::uint16_t keyCode) override;

    // ---- the test's side ----
    // Makes the source untrusted (and start fail, unless the reason is kNoAnswer) with this
    // reason; none trusts it again.
    void setUntrusted(std::optional<KeySourceError> reason);
    // Makes the next starts fail as a thread that never came up would.
    void setStartFailure(std::optional<KeySourceError> failure);
    // Virtual milliseconds for the own-injection window.
    void setNowMs(std::int64_t nowMs);

    // Delivers one event as the key thread would; answers whether it was swallowed. An announced
    // own key passes without reaching the handler. Without a running source nothing is delivered
    // and the answer is false.
    bool send(KeyKind kind, std::uint16_t keyCode, std::uint64_t flags = 0, bool autorepeat = false);
    // Every event sent while running, with its answer and whether the handler saw it.
    struct Answer {
        KeyEvent event;
        bool swallowed = false;
        bool handled = false;
        bool operator==(const Answer&) const = default;
    };
    std::vector<Answer> answers() const;

    void fireReset();
    // The display went away: `lost` runs and the source stops.
    void fireLost(const KeySourceError& error);
    void fireTaken(const std::vector<KeyCombination>& combinations);

    // The modifier keys asked to be masked while running, in order.
    std::vector<std::uint16_t> masks() const;
    std::vector<KeyCombination> combinations() const;
    bool escapeGrab() const;
    bool captureGrab() const;
    int starts() const;
    int stops() const;

private:
    mutable std::mutex mutex_;
    std::optional<KeySourceError> untrusted_;
    std::optional<KeySourceError> startFailure_;
    Handlers handlers_;
    bool running_ = false;
    std::vector<KeyCombination> combinations_;
    bool escapeGrab_ = false;
    bool captureGrab_ = false;
    std::vector<Answer> answers_;
    std::vector<std::uint16_t> masks_;
    OwnInjection own_;
    std::int64_t nowMs_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace tavik::os::keys
