// The feedback sheet ("这条不对") over its shared model: editing, confirming, sent. While input is
// unsent, Escape and the window's close are refused; "取消" then asks "放弃这条反馈？".
#pragma once

#include "app/pages/history/sheets/feedback_sheet_model.h"
#include "app/pages/history/sheets/sheet_frame.h"

#include <memory>
#include <string>

class QMessageBox;
class QPlainTextEdit;

namespace tavik::app {

class FeedbackSheet : public SheetFrame {
public:
    FeedbackSheet(std::shared_ptr<FeedbackSheetModel> model, QWidget* parent = nullptr,
                  os::pasteboard::Pasteboard* pasteboard = nullptr);
    ~FeedbackSheet() override;
    const std::shared_ptr<FeedbackSheetModel>& model() const { return model_; }

    // "取消": the discard question when input is unsent, else close.
    void cancel();
    // The discard question's answer: true "放弃", false "继续填写". Tests may answer in place of the
    // dialog through setDiscardAnswerForTesting.
    void setDiscardAnswerForTesting(std::function<bool()> answer) { discardAnswer_ = std::move(answer); }

    // Escape: refused while input is unsent.
    void reject() override;
    // The discard question, unshown (the view runs it window-modal over the sheet).
    static QMessageBox* makeDiscardBox(QWidget* parent);
    // The step's editors; none outside the editing step.
    QPlainTextEdit* correctedEditor() const { return corrected_; }
    QPlainTextEdit* noteEditor() const { return note_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuild();
    bool askDiscard();

    std::shared_ptr<FeedbackSheetModel> model_;
    os::pasteboard::Pasteboard* pasteboard_;
    std::function<bool()> discardAnswer_;
    QPlainTextEdit* corrected_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    std::string shape_;  // what the content was built for: step, sending, failure line
    struct Subscriptions;
    std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace tavik::app
