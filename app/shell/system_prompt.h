// Every alert that waits for an answer goes through SystemPrompt::run: one at a time, shown from
// the main executor in front of everything, with the focus optionally handed back afterwards to
// the window the user was working in. What draws the alert is a PromptPresenter (Qt: an
// alert-style dialog, PromptDialog; tests: app/testing's FakePromptPresenter).
#pragma once

#include "os/frontmost/frontmost.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

struct Prompt {
    enum class Accessory : std::uint8_t { none, checkBox, textField, privacyLink };

    std::string message{};
    std::string informative{};
    // The first button answers 1000, the second 1001, and so on.
    std::vector<std::string> buttons{};
    // The button Escape presses; also the answer when the window is closed.
    std::optional<std::size_t> escapeButton{};
    std::optional<std::size_t> destructiveButton{};
    Accessory accessory = Accessory::none;
    // The check box's title or the field's placeholder.
    std::string accessoryText{};
    // The privacy link's address.
    std::string linkAddress{};
};

struct PromptResult {
    static constexpr int firstButton = 1000;

    // 1000 + the button's index; none when the prompt was not shown or closed without an answer.
    std::optional<int> response;
    bool checked = false;  // the check box, when there is one
    std::string text;      // the field, when there is one

    bool is(std::size_t button) const { return response && *response == firstButton + static_cast<int>(button); }
    bool operator==(const PromptResult&) const = default;
};

class PromptPresenter {
public:
    virtual ~PromptPresenter() = default;
    // Shows the prompt and calls `done` once with the answer: the response is none when the
    // window was closed without a button.
    virtual void present(const Prompt& prompt, std::function<void(PromptResult)> done) = 0;
};

class SystemPrompt {
public:
    SystemPrompt(PromptPresenter& presenter, os::frontmost::Frontmost& frontmost)
        : presenter_(presenter), frontmost_(frontmost) {}
    SystemPrompt(const SystemPrompt&) = delete;
    SystemPrompt& operator=(const SystemPrompt&) = delete;

    // Shows `prompt` unless another one is showing (then `done` gets no response at once and
    // nothing is shown). `done` runs on the main executor after the flag is cleared, so it may
    // show a follow-up prompt.
    void run(Prompt prompt, bool returnFocus, std::function<void(PromptResult)> done);

    // A prompt is accepted and not yet answered.
    bool active() const { return active_; }

private:
    PromptPresenter& presenter_;
    os::frontmost::Frontmost& frontmost_;
    bool active_ = false;
};

}  // namespace tavik::app
