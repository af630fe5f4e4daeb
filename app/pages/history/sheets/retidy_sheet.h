// The re-tidy sheet ("重新整理") over its model: the spoken text, the earlier tidy, the outcome;
// "完成" closes it at any moment. Closing marks the model closed, so a late answer records nothing.
#pragma once

#include "app/pages/history/sheets/retidy_sheet_model.h"
#include "app/pages/history/sheets/sheet_frame.h"

#include <memory>

namespace tavik::app {

class RetidySheet : public SheetFrame {
public:
    // Shows the model's state; call start() (or show through openRetidySheet) to run the attempt.
    RetidySheet(std::shared_ptr<RetidySheetModel> model, QWidget* parent = nullptr,
                os::pasteboard::Pasteboard* pasteboard = nullptr);
    ~RetidySheet() override;
    const std::shared_ptr<RetidySheetModel>& model() const { return model_; }

protected:
    void done(int result) override;

private:
    void rebuild();

    std::shared_ptr<RetidySheetModel> model_;
    os::pasteboard::Pasteboard* pasteboard_;
    struct Subscriptions;
    std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace tavik::app
