// The history and usage reader on paper: it counts reload requests and publishes the snapshot
// the test sets, at once.
#pragma once

#include "app/pages/history/history_usage_store_interface.h"

namespace tavik::app {

class FakeHistoryUsageStore final : public HistoryUsageStoreInterface {
public:
    void reload() override { ++reloads_; }
    int reloads() const { return reloads_; }

    // ---- the test's side ----
    void setSnapshot(Snapshot snapshot) { snapshot_.set(std::make_shared<const Snapshot>(std::move(snapshot))); }
    void clearSnapshot() { snapshot_.set(nullptr); }

private:
    int reloads_ = 0;
};

}  // namespace tavik::app
