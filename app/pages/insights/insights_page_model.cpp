// The insights page's model: the store's snapshots rebuild the record; the cloud refresh of an
// appearance is guarded by weak tokens.
#include "app/pages/insights/insights_page_model.h"

namespace tavik::app {

InsightsPageModel::InsightsPageModel(HistoryUsageStoreInterface& store, Refresh refresh, os::dispatch::Clock& clock,
                                     CalendarSource calendar)
    : store_(store), refresh_(std::move(refresh)), clock_(clock), calendar_(std::move(calendar)) {
    // Called at once with the current snapshot, then on every landing. A null snapshot (nobody
    // signed in, or no read yet) keeps what is shown.
    snapshot_ = store_.snapshot().observe([this](const std::shared_ptr<const HistoryUsageStoreInterface::Snapshot>& s) {
        if (s) rebuild(s->book);
    });
}

InsightsPageModel::~InsightsPageModel() = default;

void InsightsPageModel::rebuild(const platform::UsageStats::Book& book) {
    insights_ = buildInsights(book, clock_.wall_ms(), calendar_());
    changed.emit();
}

void InsightsPageModel::appear() {
    appearance_ = std::make_shared<int>(0);
    std::weak_ptr<int> token = appearance_;
    std::weak_ptr<int> alive = alive_;
    // Numbers recorded since the last appearance show at once, before the cloud answers.
    store_.reload();
    if (!refresh_) return;
    refresh_(clock_.wall_ms(), calendar_(), [this, alive, token](bool stored) {
        if (!stored || alive.expired() || token.expired()) return;
        store_.reload();
    });
}

void InsightsPageModel::disappear() { appearance_.reset(); }

}  // namespace tavik::app
