// The overlay on paper: remembers every show, hide and sync, and what a real panel would show
// (syncs while hidden change nothing, as on screen).
#pragma once

#include "app/dictation/overlay_presenter.h"

#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

class FakeOverlayPresenter final : public OverlayPresenter {
public:
    void show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) override {
        calls_.emplace_back("show");
        visible_ = true;
        shownPhase_ = phase;
        shownProgress_ = progress;
    }
    void hide() override {
        calls_.emplace_back("hide");
        visible_ = false;
    }
    void sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) override {
        calls_.emplace_back("sync");
        if (!visible_) return;
        shownPhase_ = phase;
        shownProgress_ = progress;
    }

    // "show", "hide", "sync", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    bool visible() const { return visible_; }
    const Phase& shownPhase() const { return shownPhase_; }
    const std::optional<platform::VoiceProgress>& shownProgress() const { return shownProgress_; }

private:
    std::vector<std::string> calls_;
    bool visible_ = false;
    Phase shownPhase_;
    std::optional<platform::VoiceProgress> shownProgress_;
};

}  // namespace tavik::app
