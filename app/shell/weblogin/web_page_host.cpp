/*
 * Builds the WebEngine side of the sign-in page and hands it out through one C entry point. Host
 * owns a profile, a page and a view; the page passes each navigation request to the hook it was
 * given and settles certificate errors itself. Callers connect onLoad() before load(), and
 * release() tears the three objects down, after which load() and stop() do nothing.
 */
#include "app/shell/weblogin/web_page_host.h"

#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tavik::app {

namespace {

class LoginPage final : public QWebEnginePage {
public:
    LoginPage(QWebEngineProfile* profile, WebPageHost::Navigate navigate, QByteArray trustedPem)
        : QWebEnginePage(profile), navigate_(std::move(navigate)), trustedPem_(std::move(trustedPem)) {
        connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            const auto chain = error.certificateChain();
            // Only the chain's first certificate, the server's own, is compared. With an empty PEM
            // each certificate error is rejected.
            if (!trustedPem_.isEmpty() && !chain.isEmpty() && chain.first() == QSslCertificate(trustedPem_)) {
                error.acceptCertificate();
            } else {
                error.rejectCertificate();
            }
        });
    }

protected:
    // Without a hook all navigations are refused. The address is passed fully encoded, so the
    // rules see plain ASCII.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return navigate_ && navigate_(url.toString(QUrl::FullyEncoded).toStdString(), isMainFrame);
    }
    // Null means no page takes the request, so a link aimed at a new window opens nothing either.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebPageHost::Navigate navigate_;
    QByteArray trustedPem_;
};

class Host final : public WebPageHost {
public:
    Host(Navigate navigate, QByteArray trustedPem) {
        profile_ = new QWebEngineProfile();  // no storage name: off the record
        profile_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        page_ = new LoginPage(profile_, std::move(navigate), std::move(trustedPem));
        view_ = new QWebEngineView;
        view_->setPage(page_);
    }
    ~Host() override { release(); }

    QWidget* view() override { return view_; }
    void load(const std::string& url) override {
        if (page_) page_->load(QUrl(QString::fromStdString(url)));
    }
    void stop() override {
        if (page_) page_->triggerAction(QWebEnginePage::Stop);
    }
    // The page is also the context object, so the connections end when release() deletes it. Call
    // this before release(), as page_ is not checked.
    void onLoad(std::function<void()> started, std::function<void(bool)> finished) override {
        QObject::connect(page_, &QWebEnginePage::loadStarted, page_, [started] { started(); });
        QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [finished](bool ok) { finished(ok); });
    }
    void release() override {
        // The sheet calls release() and then deletes the host, whose destructor calls it again;
        // the null profile makes the second call a no-op.
        if (!profile_) return;
        stop();
        profile_->cookieStore()->deleteAllCookies();
        profile_->clearHttpCache();
        // The page before its profile; the view (which does not own a page it was given) after.
        delete page_;
        delete view_;
        delete profile_;
        page_ = nullptr;
        view_ = nullptr;
        profile_ = nullptr;
    }

private:
    QWebEngineProfile* profile_ = nullptr;
    LoginPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
};

}  // namespace

}  // namespace tavik::app

// C linkage keeps the name plain for dlsym. The hook is copied, so the caller's may be a local.
extern "C" __attribute__((visibility("default"))) tavik::app::WebPageHost* tavik_weblogin_create(
    tavik::app::WebPageHost::Navigate* navigate, const char* trustedPem) {
    return new tavik::app::Host(navigate ? *navigate : tavik::app::WebPageHost::Navigate{},
                                QByteArray(trustedPem ? trustedPem : ""));
}
