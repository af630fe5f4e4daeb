/*
 * Keeps one save batch on show: the report the sheet opened with, replaced by the save model's
 * live report as long as both carry the same id. A retry runs in the save model, so its progress
 * reaches the sheet through that live report and not through any state here. Leaving goes through
 * the dismiss callback, and both finishing and retrying are dropped while a save runs.
 */
#include "app/pages/history/sheets/history_save_sheet_model.h"

#include "app/dictation/problem_message.h"
#include "core/interface/client/bindings.h"
#include "app/shell/account_model_interface.h"

namespace tavik::app {

std::string saveFailureLine(bind::CloudProblem problem) {
    std::string line = problemMessage(problem);
    if (cloud::HistorySaving::queued(problem)) line += "，之后会自动补发";
    return line;
}

std::string saveFailureActionLabel(bind::SaveFailureAction action) {
    switch (action) {
        case bind::SaveFailureAction::signIn: return "去登录";
        case bind::SaveFailureAction::settings: return "去设置里打开";
        // Retry leaves the switch, so a value outside the enumerators gets the retry label too.
        case bind::SaveFailureAction::retry: break;
    }
    return "重试没存成的";
}

HistorySaveSheetModel::HistorySaveSheetModel(Report initial, AccountModelInterface& account,
                                             HistorySaveModelInterface& saves, std::function<void(MainPage)> open,
                                             std::function<void()> dismiss)
    : initial_(std::move(initial)),
      account_(account),
      saves_(saves),
      open_(std::move(open)),
      dismiss_(std::move(dismiss)) {}

HistorySaveSheetModel::Report HistorySaveSheetModel::shownReport() const {
    const auto& current = *saves_.report();
    // The id decides: opened with report 7, a live report 7 is shown with its newer content, while
    // a live report 8, or none, gives the opening copy.
    if (current && current->id == initial_.id) return *current;
    return initial_;
}

bool HistorySaveSheetModel::saving() const { return *saves_.saving(); }

void HistorySaveSheetModel::act(bind::SaveFailureAction action) {
    switch (action) {
        case bind::SaveFailureAction::signIn:
        case bind::SaveFailureAction::settings: {
            // Copies first: dismissing may end this model.
            auto open = open_;
            if (dismiss_) dismiss_();
            // Uses the local copy, since no member may be read once dismiss_ has run.
            if (open) open(MainPage::account);
            return;
        }
        case bind::SaveFailureAction::retry:
            // The save model drops it while a save runs or when nothing failed, and guards the
            // run with its generation.
            if (saving()) return;
            // Passes the shown report, so a second retry works from the batch's latest state and
            // not from the failures known at opening.
            saves_.retry(shownReport(), account_);
            return;
    }
}

void HistorySaveSheetModel::done() {
    // A press during a save is dropped, not remembered for when the save ends.
    if (saving()) return;
    if (dismiss_) dismiss_();
}

}  // namespace tavik::app
