// What the history page, its rows and its save sheet see of the history save model: whether a
// batch runs, the outcome of the last current batch, and the calls that start, retry and forget
// batches. HistorySaveModel is the real one; app/testing's FakeHistorySaveModel stands in for it.
// Main thread only.
#pragma once

#include "cloud/jobs/history_saving.h"
#include "os/observe/published.h"
#include "platform/history/input_history.h"

#include <optional>
#include <vector>

namespace tavik::app {

class AccountModelInterface;

class HistorySaveModelInterface {
public:
    using Report = cloud::HistorySaving::Report;

    HistorySaveModelInterface() = default;
    virtual ~HistorySaveModelInterface() = default;
    HistorySaveModelInterface(const HistorySaveModelInterface&) = delete;
    HistorySaveModelInterface& operator=(const HistorySaveModelInterface&) = delete;

    // Saves `entries` in order as one batch. Asks for the AI permission first when it is
    // undecided (a decline changes nothing); dropped while a batch runs or when empty.
    virtual void start(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface& account) = 0;
    // Launches the failed jobs of `report` again under its id, carrying its saved count.
    virtual void retry(const Report& report, AccountModelInterface& account) = 0;
    // Forgets the current batch and its outcome; a running batch's outcome is dropped.
    virtual void reset() = 0;

    // True from a launch until its outcome is published or the model is reset.
    const os::observe::Published<bool>& saving() const { return saving_; }
    os::observe::Published<bool>& saving() { return saving_; }
    // The outcome of the last batch that finished while still current; none after a reset.
    const os::observe::Published<std::optional<Report>>& report() const { return report_; }
    os::observe::Published<std::optional<Report>>& report() { return report_; }

protected:
    os::observe::Published<bool> saving_{false};
    os::observe::Published<std::optional<Report>> report_{std::nullopt};
};

}  // namespace tavik::app
