// The embedded sign-in page's session: one page at a time, each ending exactly once with the
// OAuth callback address (never loaded), a hand-off to Google, or cancellation. Every navigation
// the page tries is judged by decide() on its address alone. What shows the page is a
// WebLoginView (Qt WebEngine in app/shell/weblogin/, loaded on first use; a fake in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::cloud {
struct ServiceAddresses;
}

namespace tavik::app {

struct WebLoginOutcome {
    enum class Kind : std::uint8_t { callback, google, cancelled };
    Kind kind = Kind::cancelled;
    std::string url;  // the callback address, query included

    static WebLoginOutcome callback(std::string url) { return {Kind::callback, std::move(url)}; }
    static WebLoginOutcome google() { return {Kind::google, {}}; }
    static WebLoginOutcome cancelled() { return {Kind::cancelled, {}}; }
    bool operator==(const WebLoginOutcome&) const = default;
};

// The hosts the page's navigations are judged by. An empty value never matches.
struct WebLoginHosts {
    std::string redirectHost;
    std::string redirectPath;
    std::string googleAccountHost;
    std::vector<std::string> allowDomains;  // checked in order
    std::string challengeHost;              // allowed in sub-frames only

    static WebLoginHosts from(const cloud::ServiceAddresses& addresses);
};

class WebLoginView {
public:
    // Judges one navigation: true lets it load.
    using Navigate = std::function<bool(const std::string& url, bool mainFrame)>;

    virtual ~WebLoginView() = default;
    // Shows a new page (fresh, off-the-record storage) loading `url`. `navigate` is asked before
    // every navigation; `cancel` is called when the user presses 取消 or Escape or closes the
    // window.
    virtual void open(const std::string& url, Navigate navigate, std::function<void()> cancel) = 0;
    // Stops loading, deletes what the page stored and closes the window. Nothing is called back
    // afterwards.
    virtual void close() = 0;
};

class WebLoginSession {
public:
    enum class Decision : std::uint8_t { allow, callback, google, block };

    WebLoginSession(WebLoginView& view, WebLoginHosts hosts) : view_(view), hosts_(std::move(hosts)) {}
    WebLoginSession(const WebLoginSession&) = delete;
    WebLoginSession& operator=(const WebLoginSession&) = delete;

    // Ends an open session as cancelled, then opens `url`; `finish` is called exactly once.
    void present(const std::string& url, std::function<void(WebLoginOutcome)> finish);
    // Closes the open session and reports `outcome`; does nothing when none is open.
    void end(WebLoginOutcome outcome);
    bool isOpen() const { return static_cast<bool>(finish_); }

    // The classification of one navigation target.
    Decision decide(std::string_view url, bool mainFrame) const;
    // The view's navigation hook: acts on decide() and answers whether the navigation may load.
    bool navigate(const std::string& url, bool mainFrame);

private:
    WebLoginView& view_;
    WebLoginHosts hosts_;
    std::function<void(WebLoginOutcome)> finish_;
};

// The parts of an absolute address the sign-in rules read: scheme and host lowercased, the path
// without query or fragment. Userinfo and port are dropped. Empty parts when absent.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
};
UrlParts splitUrl(std::string_view url);

}  // namespace tavik::app
