// The home page without the toolkit: the greeting, which hero banner shows and what it says, the
// newest entries and the "全部历史" link, this week's figures (counting up to new values), the
// shortcut rows and the capsule's bars. Entries and figures come from the history and usage
// store's snapshot (read off the main thread): a page made after the first read shows them at
// once; before it, the empty note. Each appearance asks the store for a fresh read, schedules the
// usage upload and asks the cloud once; a stored answer has the store read again. Main thread only.
#pragma once

#include "app/dictation/voice_action.h"
#include "app/pages/history/history_usage_store_interface.h"
#include "app/pages/home/home_rules.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/executor.h"
#include "os/locale/calendar.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"
#include "platform/icons/tavik_icon.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavik::app {

class AppModelInterface;

namespace home {

// The capsule's four bar heights: the still form (each base × 26, at least 6), or the swinging
// form at `t` seconds since the reference date.
std::array<double, 4> heroBarHeights(bool animated, double t);

// The icon of an action's shortcut row.
platform::TavikIcon actionIcon(VoiceAction action);

// The three figures of the stats card.
struct Figures {
    std::int64_t chars = 0;    // this week's spoken characters
    std::int64_t minutes = 0;  // minutes saved this week
    std::int64_t streak = 0;   // days in a row
    bool operator==(const Figures&) const = default;
};
Figures figuresOf(const platform::UsageStats::Summary& summary);

}  // namespace home

class HomePageModel {
public:
    using Entry = platform::InputHistory::Entry;
    using Refresh = std::function<void(std::int64_t now, const os::locale::Calendar& calendar,
                                       std::function<void(bool stored)> done)>;

    static constexpr std::int64_t countUpMs = 500;
    static constexpr std::int64_t frameMs = 16;
    static constexpr const char* emptyText = "还没有记录。按快捷键说一句试试。";
    static constexpr const char* nudgeTitle = "还差一步就能用语音";
    static constexpr const char* nudgeButton = "继续设置…";
    static constexpr const char* allHistory = "全部历史";

    struct Services {
        AppModelInterface& app;
        HistoryUsageStoreInterface& store;
        std::shared_ptr<os::defaults::Defaults> defaults;  // the dismissed tips and the record mode
        os::dispatch::Executor& main;                      // count-up frames
        os::dispatch::Clock& clock;
        Refresh refresh;                                   // empty: no cloud refresh
        std::function<void()> flushSoon;                   // empty: nothing to upload
        std::function<bool()> reduceMotion;                // empty: motion allowed
        std::function<os::locale::Calendar()> calendar;    // empty: the user's
        std::optional<std::string> localeId;               // figures' grouping; none: the user's
    };

    explicit HomePageModel(Services services);
    ~HomePageModel();
    HomePageModel(const HomePageModel&) = delete;
    HomePageModel& operator=(const HomePageModel&) = delete;

    // The page came on screen / went. Coming on screen reads the dismissed tips again; then a load:
    // a fresh read, the upload scheduled, one cloud refresh.
    void appear();
    void disappear();
    // What the embedded feed calls after it changed history.
    void load();

    std::string greeting() const;
    std::string hint() const;  // how to dictate
    std::optional<std::vector<std::string>> dictateKeys() const;

    // --- hero ---
    const home::Banner& banner() const { return banner_; }
    struct Hero {
        std::string title;
        std::string detail;
        std::optional<std::vector<std::string>> keys;  // the tip's keycaps
        std::optional<VoiceAction> tip;                // none: the nudge
        bool operator==(const Hero&) const = default;
    };
    std::optional<Hero> hero() const;
    bool listening() const;
    void continueSetup();
    void dismissTip(VoiceAction action);

    // --- history ---
    bool loaded() const { return loaded_; }
    const std::vector<Entry>& entries() const { return entries_; }  // at most 12
    bool showsAll() const { return showsAll_; }
    bool showsEmptyNote() const { return entries_.empty(); }

    // --- figures ---
    const platform::UsageStats::Summary& summary() const { return summary_; }
    const home::Figures& figures() const { return target_; }  // where the count goes
    const home::Figures& shownFigures() const { return shown_; }
    bool counting() const { return counting_; }
    std::string figureText(std::int64_t value) const;

    // --- shortcuts ---
    struct ShortcutRow {
        VoiceAction action;
        platform::TavikIcon icon;
        std::string title;
        std::string hint;
        std::optional<std::vector<std::string>> keys;  // none: unbound
    };
    std::vector<ShortcutRow> shortcutRows() const;

    // Greeting, banner or shortcuts changed.
    os::observe::Signal<> changed;
    // New entries (the feed is rebuilt only then).
    os::observe::Signal<> entriesChanged;
    // A count-up frame or new figures.
    os::observe::Signal<> figuresChanged;
    // Listening started or ended.
    os::observe::Signal<> listeningChanged;

private:
    void land(const std::shared_ptr<const HistoryUsageStoreInterface::Snapshot>& snapshot);
    void refreshUsage();
    void setFigures(const home::Figures& target, bool animate);
    void tick();
    void updateBanner();
    os::locale::Calendar calendar() const;

    Services s_;
    std::set<std::string> dismissed_;
    std::set<std::string> dismissedHere_;
    home::Banner banner_;
    bool loaded_ = false;
    std::vector<Entry> entries_;
    bool showsAll_ = false;
    platform::UsageStats::Summary summary_;
    home::Figures from_;
    home::Figures target_;
    home::Figures shown_;
    std::int64_t countStart_ = 0;
    os::dispatch::ScopedCancellable frame_;
    bool counting_ = false;
    bool listening_ = false;
    std::optional<std::string> userId_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<int> appearance_;
    std::vector<os::observe::Subscription> subscriptions_;
};

}  // namespace tavik::app
