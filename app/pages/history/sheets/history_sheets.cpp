/*
 * Builds each history sheet as a model plus a view over it, and sends every view through one
 * helper that registers its clean-up and then opens it. The re-tidy model is shared, because a
 * late answer may outlive the sheet, while the save model belongs to its view alone. The pointers
 * handed back own nothing and are valid only until the sheet deletes itself.
 */
#include "app/pages/history/sheets/history_sheets.h"

#include "app/pages/history/sheets/feedback_sheet.h"
#include "app/pages/history/sheets/history_save_sheet.h"
#include "app/pages/history/sheets/retidy_sheet.h"

#include <QPointer>

namespace tavik::app {

namespace {

SheetFrame* present(SheetFrame* sheet, std::function<void()> closed) {
    // The attribute and the callback are set before open(), so a sheet that closes at once is
    // still deleted and still reports.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onClosed(std::move(closed));
    sheet->open();
    return sheet;
}

}  // namespace

SheetFrame* openRetidySheet(QWidget* parent, const HistorySheetServices& services, platform::InputHistory::Entry entry,
                            std::function<void()> onChanged, std::function<void()> closed) {
    RetidySheetModel::Environment environment;
    environment.postTidyConsent = services.postTidyConsent;
    auto model = RetidySheetModel::create(std::move(entry), services.account, std::move(onChanged),
                                          std::move(environment));
    // The view gets a copy of the shared pointer, which keeps `model` usable for start() below.
    auto* sheet = present(new RetidySheet(model, parent, services.pasteboard), std::move(closed));
    // The attempt starts once the sheet is shown.
    model->start();
    return sheet;
}

SheetFrame* openFeedbackSheet(QWidget* parent, const HistorySheetServices& services,
                              platform::InputHistory::Entry entry, std::function<void()> onChanged,
                              std::function<void()> closed) {
    // Copied in its own statement: function arguments have no fixed order, so reading entry.result
    // beside std::move(entry) could find it already emptied.
    std::string corrected = entry.result;
    auto model = FeedbackSheetModel::create(std::move(entry), std::move(onChanged), std::move(corrected));
    return present(new FeedbackSheet(model, parent, services.pasteboard), std::move(closed));
}

SheetFrame* openHistorySaveSheet(QWidget* parent, const HistorySheetServices& services,
                                 HistorySaveModelInterface::Report initial, std::function<void()> closed) {
    // The model dismisses the sheet through a guarded pointer: the sheet may be gone by then.
    auto guard = std::make_shared<QPointer<SheetFrame>>();
    // The model has to exist before the view it dismisses, so its closure shares a holder that is
    // still empty here and is filled once the view is built.
    auto model = std::make_unique<HistorySaveSheetModel>(std::move(initial), services.account, services.saves,
                                                         services.open, [guard] {
                                                             // accept() ends in done(), so a dismissal by the
                                                             // model runs `closed` like any other close. A
                                                             // destroyed sheet leaves the pointer null and the
                                                             // call does nothing.
                                                             if (*guard) (*guard)->accept();
                                                         });
    auto* view = new HistorySaveSheet(std::move(model), parent);
    *guard = view;
    return present(view, std::move(closed));
}

}  // namespace tavik::app
