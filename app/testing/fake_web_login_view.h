// A sign-in page on paper: it keeps the addresses it was asked to open, and the test plays the
// page's navigations and the user's cancel.
#pragma once

#include "app/shell/web_login_session.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakeWebLoginView final : public WebLoginView {
public:
    void open(const std::string& url, Navigate navigate, std::function<void()> cancel) override {
        opened.push_back(url);
        navigate_ = std::move(navigate);
        cancel_ = std::move(cancel);
    }
    void close() override {
        ++closed;
        navigate_ = {};
        cancel_ = {};
    }
    // The page tries to go to `url`; true when the session let it load.
    bool go(const std::string& url, bool mainFrame = true) { return navigate_ && navigate_(url, mainFrame); }
    void userCancels() {
        if (cancel_) cancel_();
    }
    bool isOpen() const { return static_cast<bool>(navigate_); }

    std::vector<std::string> opened;
    int closed = 0;

private:
    Navigate navigate_;
    std::function<void()> cancel_;
};

}  // namespace tavik::app
