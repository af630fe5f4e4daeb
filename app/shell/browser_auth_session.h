// The Google sign-in's browser step: the authorize address opens in the user's browser, and the
// session waits until the browser starts our scheme handler, whose address the shell's
// single-instance socket hands to deliverCallback. Browsers never say a tab was closed, so a
// small window ("正在浏览器里登录 Google…" with 取消) lets the user give up. Each start completes
// exactly once.
#pragma once

#include "app/shell/url_opener.h"
#include "base/result.h"

#include <functional>
#include <string>

namespace tavik::app {

// The waiting window (Qt: GoogleWaitWindow; tests: a fake).
class AuthWaitPresenter {
public:
    virtual ~AuthWaitPresenter() = default;
    // Shows the window; `cancel` runs when the user presses 取消 or closes it.
    virtual void show(std::function<void()> cancel) = 0;
    virtual void hide() = 0;
};

struct AuthSessionError {
    bool cancelled = false;   // the user gave up
    std::string description;  // for the trace
    bool operator==(const AuthSessionError&) const = default;
};

class BrowserAuthSession {
public:
    using Done = std::function<void(base::Result<std::string, AuthSessionError>)>;

    BrowserAuthSession(UrlOpener& urls, AuthWaitPresenter& wait) : urls_(urls), wait_(wait) {}
    BrowserAuthSession(const BrowserAuthSession&) = delete;
    BrowserAuthSession& operator=(const BrowserAuthSession&) = delete;

    // Opens `url` and waits for an address of `scheme`. A session still waiting ends cancelled
    // first. When the browser cannot be opened, `done` fails at once.
    void start(const std::string& url, const std::string& scheme, Done done);
    // An address from outside: taken (true) only while a session waits and only with its scheme.
    bool deliverCallback(const std::string& url);
    // Ends a waiting session as cancelled.
    void cancel();
    bool waiting() const { return static_cast<bool>(done_); }

private:
    void finish(base::Result<std::string, AuthSessionError> result);

    UrlOpener& urls_;
    AuthWaitPresenter& wait_;
    std::string scheme_;
    Done done_;
};

}  // namespace tavik::app
