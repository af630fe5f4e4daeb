/*
 * Runs one browser sign-in at a time: start keeps the callback, and a matching address or a cancel
 * ends the wait through finish.
 */
#include "app/shell/browser_auth_session.h"

#include <utility>

namespace tavik::app {

void BrowserAuthSession::start(const std::string& url, const std::string& scheme, Done done) {
    cancel();
    if (!urls_.open(url)) {
        done(base::failure(AuthSessionError{false, "浏览器打不开 Google 登录页"}));
        return;
    }
    scheme_ = scheme;
    done_ = std::move(done);
    wait_.show([this] { cancel(); });
}

bool BrowserAuthSession::deliverCallback(const std::string& url) {
    if (!done_ || scheme_.empty() || url.size() <= scheme_.size() || url[scheme_.size()] != ':') return false;
    // URL schemes ignore ASCII case; the colon test above keeps a scheme from matching a longer
    // one that begins with it.
    for (std::size_t i = 0; i < scheme_.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(url[i]) != low(scheme_[i])) return false;
    }
    finish(url);
    return true;
}

void BrowserAuthSession::cancel() {
    if (done_) finish(base::failure(AuthSessionError{true, "用户取消"}));
}

void BrowserAuthSession::finish(base::Result<std::string, AuthSessionError> result) {
    // Emptying done_ first ends the wait before the callback runs, so the callback may call start
    // again.
    auto done = std::exchange(done_, {});
    scheme_.clear();
    wait_.hide();
    done(std::move(result));
}

}  // namespace tavik::app
