// A history save model on paper for the pages' and the shell's tests: it remembers every call
// and publishes whatever the test sets.
#pragma once

#include "app/pages/history/history_save_model_interface.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakeHistorySaveModel final : public HistorySaveModelInterface {
public:
    // "start <n>" (n entries), "retry <report id>", "reset", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // The entries of the last start.
    const std::vector<platform::InputHistory::Entry>& lastStarted() const { return lastStarted_; }

    void start(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface&) override {
        calls_.push_back("start " + std::to_string(entries.size()));
        lastStarted_ = std::move(entries);
    }
    void retry(const Report& report, AccountModelInterface&) override { calls_.push_back("retry " + report.id); }
    // Like the real one: forgets the batch and its outcome.
    void reset() override {
        calls_.emplace_back("reset");
        saving_.set(false);
        report_.set(std::nullopt);
    }

    // ---- the test's side ----
    void setSaving(bool saving) { saving_.set(saving); }
    void setReport(std::optional<Report> report) { report_.set(std::move(report)); }

private:
    std::vector<std::string> calls_;
    std::vector<platform::InputHistory::Entry> lastStarted_;
};

}  // namespace tavik::app
