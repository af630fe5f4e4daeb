// The Google waiting window on paper: it says whether it is showing and lets the test cancel.
#pragma once

#include "app/shell/browser_auth_session.h"

#include <functional>

namespace tavik::app {

class FakeAuthWait final : public AuthWaitPresenter {
public:
    void show(std::function<void()> cancel) override {
        cancel_ = std::move(cancel);
        shown = true;
    }
    void hide() override { shown = false; }
    void userCancels() {
        if (cancel_) cancel_();
    }
    bool shown = false;

private:
    std::function<void()> cancel_;
};

}  // namespace tavik::app
