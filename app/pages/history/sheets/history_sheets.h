// How the history feed opens its sheets: each call builds the sheet's model and view, opens it
// window-modal over `parent` (the main window) and answers it; the sheet deletes itself when it
// closes, after running `closed` once. The feed keeps nothing of it but what it chooses to.
#pragma once

#include "app/pages/history/history_save_model_interface.h"
#include "app/window/main_page.h"
#include "platform/history/input_history.h"

#include <functional>

class QWidget;

namespace tavik::os::pasteboard {
class Pasteboard;
}

namespace tavik::app {

class AccountModelInterface;
class SheetFrame;

struct HistorySheetServices {
    AccountModelInterface& account;
    HistorySaveModelInterface& saves;
    std::function<void(MainPage)> open;       // switches the main window's page
    std::function<void()> postTidyConsent;    // posts "mac.tidyConsentNeeded" on the process's notice centre
    os::pasteboard::Pasteboard* pasteboard = nullptr;  // nullptr: the process's clipboard
};

// Re-tidy: the feed asked for consent first; `onChanged` when the history or the gate changed.
SheetFrame* openRetidySheet(QWidget* parent, const HistorySheetServices& services, platform::InputHistory::Entry entry,
                            std::function<void()> onChanged, std::function<void()> closed = {});
// Feedback: `onChanged` when the feedback gate closed (it may run after the sheet closed).
SheetFrame* openFeedbackSheet(QWidget* parent, const HistorySheetServices& services,
                              platform::InputHistory::Entry entry, std::function<void()> onChanged,
                              std::function<void()> closed = {});
// The save report the history save model published; the feed clears that report in `closed`.
SheetFrame* openHistorySaveSheet(QWidget* parent, const HistorySheetServices& services,
                                 HistorySaveModelInterface::Report initial, std::function<void()> closed = {});

}  // namespace tavik::app
