// The main window's content: the sign-in page while nobody is signed in, else the sidebar, the
// top bar and the page area showing the controller's page. Owns the notice centre's refreshes.
#pragma once

#include "app/window/main_notices.h"
#include "app/window/page_table.h"
#include "os/dispatch/clock.h"
#include "os/observe/published.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedLayout;
class QTimer;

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
// widget, which fades in (and rises 6 from below unless reduce motion is on). The main view may
// keep pages it prepared ahead as hidden children here, so they are laid out as the shown one.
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
        // Build each page ahead, so a switch only shows it (see prepareStep): on idle, or only
        // when the owner calls prepareStep (benchmarks, tests).
        bool preparePages = false;
        bool prepareOnIdle = true;
        os::dispatch::Clock* clock = nullptr;  // how long pages waited; none: the system's
    };
    // After a switch, a resize or input, the window counts as idle once this long has passed.
    static constexpr int idleDelayMs = 600;
    // A page waits at most this long: what it shows of the time (today, the greeting) stays near.
    static constexpr std::int64_t maxWaitMs = 5 * 60 * 1000;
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

    // Builds the page widget for `page` (its registered builder, else a bare scaffold).
    QWidget* buildPage(MainPage page);

    // One step of the work done on idle: lays out again a prepared page whose layout its models
    // changed since, else builds a fresh instance of the next page with a builder that has none,
    // hidden in the page area and laid out at its size. A switch takes the page's instance, which
    // shows (and so starts its on-appear work, where a page reads again what it read when built)
    // only then; a page keeps following its models while it waits. False when nothing was left to
    // do. Signed out, hidden (the window closed), for another user or in another appearance none
    // are kept or shown, nor one that waited longer than maxWaitMs.
    bool prepareStep();
    // The instance waiting for `page`, if any.
    QWidget* preparedPage(MainPage page) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncSignedIn();
    void showSignedIn();
    void showSignedOut();
    void showPage();
    void refreshNotices();
    void dropPrepared();
    void scheduleIdle();
    // The waiting instance of `page` if it may show now, else none (a stale one is deleted).
    QWidget* takePrepared(MainPage page);

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    std::int64_t nowMs() const;

    struct Prepared {
        QPointer<QWidget> page;
        int passes = 0;          // layout passes left; none once settled
        std::size_t shape = 0;   // its widgets and their geometry after the last pass
        std::int64_t builtAt = 0;  // monotonic ms
        bool dark = false;         // the appearance it was built in
        std::optional<std::string> user;  // the user it was built for
        void unsettle();
    };

    Services services_;
    MainNotices notices_;
    QStackedLayout* stack_;
    SignInPage* signIn_ = nullptr;
    QWidget* layout_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    TopBar* topBar_ = nullptr;
    PageArea* pageArea_ = nullptr;
    int pagesBuilt_ = 0;
    std::array<Prepared, MainPage::allCases.size()> prepared_;
    QTimer* idle_ = nullptr;  // preparing on idle
    std::optional<std::optional<std::string>> shownUser_;  // outer none: nothing shown yet
    bool lastReady_ = false;
    std::vector<os::observe::Subscription> subscriptions_;
    std::vector<os::observe::Subscription> signedInSubscriptions_;  // live only with the layout
};

}  // namespace tavik::app
