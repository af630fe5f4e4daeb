// The "首页" page: greeting and how to dictate, the hero banner (setup nudge or one tip), the newest
// twelve entries through the unframed history feed with "全部历史" from thirteen, and a 248-wide
// right column with this week's figures and the shortcut list.
#pragma once

#include "app/pages/history/history_feed_model.h"
#include "app/pages/home/home_page_model.h"
#include "app/window/page_table.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tavik::app {

class EmptyNote;
class HeroBanner;
class HistoryFeed;
class ShortcutsPanel;
class StatsPanel;
namespace kit {
class MacButton;
class Motion;
class ShortcutCaps;
}  // namespace kit

// What tests replace; every field has a default for the app.
struct HomePageOptions {
    HomePageModel::Refresh refresh;       // empty: the cloud's usage refresh
    std::function<void()> flushSoon;      // empty: the cloud's usage upload
    os::dispatch::Executor* main = nullptr;  // empty: the main executor
    os::dispatch::Clock* clock = nullptr;    // empty: the system clock
    std::optional<std::string> localeId;
    os::pasteboard::Pasteboard* pasteboard = nullptr;
    HistoryFeedModel::Services feed;
};

class HomePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int rightWidth = 248;
    static constexpr int leftMaxWidth = 1280;
    // The left column's sides, at every width: the titles, the banner and the history block's
    // background stand on the same two edges.
    static constexpr int leadingSide = 40;
    static constexpr int trailingSide = 28;

    using Options = HomePageOptions;

    HomePage(AppModelInterface& model, HistoryUsageStoreInterface& store,
             std::shared_ptr<os::defaults::Defaults> defaults, std::function<void(MainPage)> open,
             Options options = {}, QWidget* parent = nullptr);
    ~HomePage() override;

    HomePageModel& model() { return *model_; }
    QLabel* greetingLabel() const { return greeting_; }
    QLabel* hintLabel() const { return hint_; }
    kit::ShortcutCaps* hintCaps() const { return hintCaps_; }
    // The banner on screen; none without one.
    HeroBanner* banner() const { return banner_; }
    // How far the banner's entering transition has gone: 1 at rest, 0 without a banner.
    double bannerShown() const;
    EmptyNote* emptyNote() const { return note_; }
    HistoryFeed* feed() const { return feed_; }
    QScrollArea* historyScroll() const { return scroll_; }
    kit::MacButton* allHistoryButton() const { return all_; }
    bool showsFeed() const;
    StatsPanel* statsPanel() const { return stats_; }
    ShortcutsPanel* shortcutsPanel() const { return shortcuts_; }
    QWidget* leftColumn() const { return left_; }
    QWidget* rightColumn() const { return right_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncHeader();
    void syncBanner();
    void syncEntries();
    void syncFigures();
    HeroBanner* makeBanner(const HomePageModel::Hero& hero);
    void removeBanner();
    void enter();
    void leave();

    class BannerSlot;

    AppModelInterface& app_;
    std::function<void(MainPage)> open_;
    std::unique_ptr<HomePageModel> model_;
    std::vector<os::observe::Subscription> subscriptions_;
    QWidget* left_;
    QWidget* right_;
    QLabel* greeting_;
    QLabel* hint_;
    kit::ShortcutCaps* hintCaps_;
    QVBoxLayout* header_;
    HeroBanner* banner_ = nullptr;
    BannerSlot* slot_ = nullptr;
    std::optional<HomePageModel::Hero> shownHero_;
    kit::Motion* transition_ = nullptr;  // the shown banner's entering, owned by its slot
    bool dismissing_ = false;
    QStackedLayout* history_;
    EmptyNote* note_;
    QScrollArea* scroll_;
    HistoryFeed* feed_;
    kit::MacButton* all_;
    StatsPanel* stats_;
    ShortcutsPanel* shortcuts_;
};

// The page table's builder for the home page; `defaults` holds the dismissed tips.
PageBuilder homePageBuilder(std::shared_ptr<os::defaults::Defaults> defaults);

}  // namespace tavik::app
