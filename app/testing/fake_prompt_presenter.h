// A prompt presenter on paper: it keeps the prompts it was asked to show and answers them when
// the test says so (or at once, with a scripted answer).
#pragma once

#include "app/shell/system_prompt.h"

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavik::app {

class FakePromptPresenter final : public PromptPresenter {
public:
    void present(const Prompt& prompt, std::function<void(PromptResult)> done) override {
        shown_.push_back(prompt);
        if (!scripted_.empty()) {
            PromptResult answer = std::move(scripted_.front());
            scripted_.pop_front();
            done(std::move(answer));
            return;
        }
        pending_ = std::move(done);
    }

    // Every prompt shown, in order.
    const std::vector<Prompt>& shown() const { return shown_; }
    bool waiting() const { return static_cast<bool>(pending_); }

    // Answers the prompt on screen: button index, or none for a window closed without one.
    void answer(std::optional<std::size_t> button, bool checked = false, std::string text = {}) {
        auto done = std::exchange(pending_, {});
        if (done) done(result(button, checked, std::move(text)));
    }
    // The next prompt is answered as soon as it shows.
    void script(std::optional<std::size_t> button, bool checked = false, std::string text = {}) {
        scripted_.push_back(result(button, checked, std::move(text)));
    }

private:
    static PromptResult result(std::optional<std::size_t> button, bool checked, std::string text) {
        PromptResult r;
        if (button) r.response = PromptResult::firstButton + static_cast<int>(*button);
        r.checked = checked;
        r.text = std::move(text);
        return r;
    }
    std::vector<Prompt> shown_;
    std::function<void(PromptResult)> pending_;
    std::deque<PromptResult> scripted_;
};

}  // namespace tavik::app
