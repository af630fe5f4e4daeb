// What the insights page shows, without the toolkit: nothing until the first book arrives, then
// the record built from it. The book is the history and usage store's (read off the main thread):
// its current snapshot when the model is made, a fresh read at each appearance. Each appearance
// also asks the cloud once and, when a copy was stored, has the store read again; an answer that
// comes after the page went (or the model is gone) is dropped.
#pragma once

#include "app/pages/history/history_usage_store_interface.h"
#include "app/pages/insights/insights.h"
#include "os/dispatch/clock.h"
#include "os/locale/calendar.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavik::app {

class InsightsPageModel {
public:
    // Fetches the account's usage into the cloud copy; answers true on the main executor when
    // one was stored (UsageSync::refresh).
    using Refresh = std::function<void(std::int64_t now, const os::locale::Calendar& calendar,
                                       std::function<void(bool stored)> done)>;
    using CalendarSource = std::function<os::locale::Calendar()>;

    InsightsPageModel(HistoryUsageStoreInterface& store, Refresh refresh, os::dispatch::Clock& clock,
                      CalendarSource calendar = &os::locale::Calendar::current);
    ~InsightsPageModel();
    InsightsPageModel(const InsightsPageModel&) = delete;
    InsightsPageModel& operator=(const InsightsPageModel&) = delete;

    void appear();
    void disappear();
    bool appeared() const { return appearance_ != nullptr; }

    // None until the first book arrived.
    const std::optional<Insights>& insights() const { return insights_; }
    // The empty note (no day with use) rather than the dashboard.
    bool showsEmptyNote() const { return insights_ && insights_->activeDays == 0; }

    os::observe::Signal<> changed;

private:
    void rebuild(const platform::UsageStats::Book& book);

    HistoryUsageStoreInterface& store_;
    Refresh refresh_;
    os::dispatch::Clock& clock_;
    CalendarSource calendar_;
    std::optional<Insights> insights_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<int> appearance_;  // held while the page is shown
    os::observe::Subscription snapshot_;
};

}  // namespace tavik::app
