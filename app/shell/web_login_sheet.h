// The sign-in page's window, the WebLoginView of the application: the header frame around the page
// of the WebEngine library, which is loaded on the first open (an idle application never maps
// it). Window-modal over the active window, else centred; 取消, Escape and closing the window
// cancel; a load stops after 60 s; closing deletes what the page stored.
#pragma once

#include "app/shell/web_login_session.h"
#include "app/shell/weblogin/web_page_host.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QTimer;

namespace tavik::app {

class WebLoginSheet final : public WebLoginView {
public:
    // `library`: the page library's path (empty: beside the executable, then the build's own).
    // `trustedPem`: a certificate to accept despite errors (tests only).
    explicit WebLoginSheet(std::string library = {}, std::string trustedPem = {});
    ~WebLoginSheet() override;

    // Without the library the page cannot open: `cancel` runs at once, so the sign-in ends.
    void open(const std::string& url, Navigate navigate, std::function<void()> cancel) override;
    void close() override;

    // Tests: the library is mapped; the window on screen.
    bool libraryLoaded() const { return handle_ != nullptr; }
    QWidget* window() const { return window_; }

    static constexpr int loadTimeoutMs = 60'000;

private:
    bool loadLibrary();

    std::string library_;
    std::string trustedPem_;
    void* handle_ = nullptr;
    std::unique_ptr<WebPageHost> host_;
    std::shared_ptr<bool> live_ = std::make_shared<bool>(false);
    QPointer<QWidget> window_;
    QTimer* timer_ = nullptr;
};

}  // namespace tavik::app
