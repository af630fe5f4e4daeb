// The history save sheet ("存到 Tavik") over its model and the history save model: the saved
// count, the leading failure with its one action, every failed entry; a retry updates it in place.
#pragma once

#include "app/pages/history/sheets/history_save_sheet_model.h"
#include "app/pages/history/sheets/sheet_frame.h"

#include <memory>

namespace tavik::app {

class HistorySaveSheet : public SheetFrame {
public:
    HistorySaveSheet(std::unique_ptr<HistorySaveSheetModel> model, QWidget* parent = nullptr);
    ~HistorySaveSheet() override;
    HistorySaveSheetModel& model() { return *model_; }

private:
    void rebuild();

    std::unique_ptr<HistorySaveSheetModel> model_;
    struct Subscriptions;
    std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace tavik::app
