/*
 * Takes a prompt through its life: refuse if one is active, remember the frontmost window, present
 * from the main executor, then clear the flag, restore focus and report. The window is read before
 * posting, because showing the prompt changes what is frontmost.
 */
#include "app/shell/system_prompt.h"

#include "os/dispatch/executor.h"

#include <memory>
#include <utility>

namespace tavik::app {

void SystemPrompt::run(Prompt prompt, bool returnFocus, std::function<void(PromptResult)> done) {
    if (active_) {
        done(PromptResult{});
        return;
    }
    active_ = true;
    const auto before = frontmost_.frontmost();
    os::dispatch::main_executor().post([this, prompt = std::move(prompt), returnFocus, before,
                                        done = std::move(done)]() mutable {
        const auto escape = prompt.escapeButton;
        presenter_.present(prompt, [this, escape, returnFocus, before, done = std::move(done)](PromptResult result) {
            // A window closed by the window manager counts as Escape when there is one.
            if (!result.response && escape) result.response = PromptResult::firstButton + static_cast<int>(*escape);
            active_ = false;
            // Focus goes back only to a window of another process that has an id and is still
            // alive.
            if (returnFocus && before && before->pid != frontmost_.ownPid() && before->window != 0 &&
                frontmost_.alive(*before)) {
                frontmost_.activate(before->window);
            }
            done(std::move(result));
        });
    });
}

}  // namespace tavik::app
