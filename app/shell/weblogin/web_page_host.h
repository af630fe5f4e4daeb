// The one thing the WebEngine library gives the application: a sign-in page in a view, in a fresh
// off-the-record profile, that asks `navigate` before every navigation (by address, never by
// navigation type), opens no windows, and accepts no certificate error except for the one
// certificate a test hands it. Everything else of the sheet lives in the application, so that the
// library holds no copy of the application's own code.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tavik::app {

class WebPageHost {
public:
    using Navigate = std::function<bool(const std::string& url, bool mainFrame)>;

    virtual ~WebPageHost() = default;
    // The view showing the page; owned by the host until release().
    virtual QWidget* view() = 0;
    virtual void load(const std::string& url) = 0;
    virtual void stop() = 0;
    // Called when a load starts and when it finishes (ok or not).
    virtual void onLoad(std::function<void()> started, std::function<void(bool)> finished) = 0;
    // Deletes the profile's cookies and cache, then the page and view before the profile. The
    // view must not be used afterwards; the host is deleted by the caller.
    virtual void release() = 0;
};

}  // namespace tavik::app

// The library's entry: a new host (owned by the caller). `trustedPem` may be null.
extern "C" tavik::app::WebPageHost* tavik_weblogin_create(tavik::app::WebPageHost::Navigate* navigate,
                                                          const char* trustedPem);
