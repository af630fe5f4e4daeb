// The history save sheet's rules: the report it shows (its own batch, followed through a retry),
// the line of one failure, and the one action that helps with the leading failure. Main thread.
#pragma once

#include "app/pages/history/history_save_model_interface.h"
#include "app/window/main_page.h"

#include <functional>
#include <string>

namespace tavik::app {

class AccountModelInterface;

// The text of one save failure: its message, plus "，之后会自动补发" when the service sends it later.
std::string saveFailureLine(bind::CloudProblem problem);
// The lead action's button label.
std::string saveFailureActionLabel(bind::SaveFailureAction action);

class HistorySaveSheetModel {
public:
    using Report = HistorySaveModelInterface::Report;

    // `open` switches the main window's page; `dismiss` closes the sheet.
    HistorySaveSheetModel(Report initial, AccountModelInterface& account, HistorySaveModelInterface& saves,
                          std::function<void(MainPage)> open, std::function<void()> dismiss);

    // The model's report while it is of this batch, else the one the sheet opened with.
    Report shownReport() const;
    bool saving() const;
    // signIn and settings close the sheet and show the account page; retry saves the failed
    // entries again under the report's id (not while a save runs).
    void act(bind::SaveFailureAction action);
    // "完成".
    void done();

    HistorySaveModelInterface& saves() { return saves_; }

private:
    Report initial_;
    AccountModelInterface& account_;
    HistorySaveModelInterface& saves_;
    std::function<void(MainPage)> open_;
    std::function<void()> dismiss_;
};

}  // namespace tavik::app
