// The main window's content: the sign-in page while nobody is signed in, else the sidebar, the
// top bar and the page area showing the controller's page. Owns the notice centre's refreshes.
#pragma once

#include "app/window/main_notices.h"
#include "app/window/page_table.h"
#include "os/dispatch/clock.h"
#include "os/observe/published.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedLayout;

namespace tavik::app {

class AppEvents;
class Sidebar;
class SignInPage;
class TopBar;
class UrlOpener;

namespace kit {
class Motion;
}

// The rounded, shadowed area that holds the current page; each page change shows a new page
// widget, which fades in (and rises 6 from below unless reduce motion is on).
class PageArea : public QWidget {
    Q_OBJECT

public:
    static constexpr double corner = 18;
    explicit PageArea(QWidget* parent = nullptr);
    void setPage(QWidget* page);  // takes it; the old one goes
    QWidget* page() const { return page_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* page_ = nullptr;
    kit::Motion* motion_;
    double progress_ = 1;
};

class MainView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        AppModelInterface& model;
        os::observe::Published<MainPage>& page;
        const PageTable& pages;
        HistoryUsageStoreInterface& usage;
        AppEvents& events;
        UrlOpener& opener;
        std::shared_ptr<os::defaults::Defaults> defaults;  // "mac.notices.seen", "mac.appearance"
    };
    static constexpr int inset = 10;

    explicit MainView(Services services, QWidget* parent = nullptr);
    ~MainView() override;

    MainNotices& notices() { return notices_; }
    // None while signed out (the sign-in page shows) and the other way round.
    SignInPage* signInPage() const { return signIn_; }
    QWidget* layoutView() const { return layout_; }
    Sidebar* sidebar() const { return sidebar_; }
    TopBar* topBar() const { return topBar_; }
    PageArea* pageArea() const { return pageArea_; }
    // How many page widgets were built so far.
    int pagesBuilt() const { return pagesBuilt_; }

    // Builds the page widget for `page` (its registered builder, else a bare scaffold). A switch
    // shows one built then, for the user signed in then: a page starts afresh from what is stored
    // and from the clock.
    QWidget* buildPage(MainPage page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncSignedIn();
    void showSignedIn();
    void showSignedOut();
    void showPage();
    void refreshNotices();

    Services services_;
    MainNotices notices_;
    QStackedLayout* stack_;
    SignInPage* signIn_ = nullptr;
    QWidget* layout_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    TopBar* topBar_ = nullptr;
    PageArea* pageArea_ = nullptr;
    int pagesBuilt_ = 0;
    std::optional<std::optional<std::string>> shownUser_;  // outer none: nothing shown yet
    bool lastReady_ = false;
    std::vector<os::observe::Subscription> subscriptions_;
    std::vector<os::observe::Subscription> signedInSubscriptions_;  // live only with the layout
};

}  // namespace tavik::app
