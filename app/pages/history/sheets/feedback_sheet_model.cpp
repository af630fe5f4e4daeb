/*
 * Keeps the feedback text and the flags from which step() derives the current stage. next() leads
 * to confirming, send() turns draft() into a request, and its answer either sets sent_ or leaves
 * confirming_ in place with a problem, so the user can try again. The text setters emit nothing
 * when the value stays the same, which stops a view that writes back on changed() from looping.
 */
#include "app/pages/history/sheets/feedback_sheet_model.h"

#include "app/dictation/problem_message.h"
#include "core/interface/client/bindings.h"
#include "app/pages/history/sheets/sheet_ports.h"
#include "cloud/jobs/history_saving.h"

namespace tavik::app {

namespace {

// Byte length of the first `count` scalars of UTF-8 text (the whole text when it has fewer).
std::size_t prefixBytes(std::string_view text, std::size_t count) {
    // Steps over one lead byte, then over continuation bytes of the form 10xxxxxx, so a character
    // is not split. For "a好b" and a count of 2, i goes from 0 to 1 to 4, and 4 is returned.
    std::size_t i = 0;
    for (std::size_t n = 0; i < text.size(); ++n) {
        if (n == count) return i;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.size();
}

}  // namespace

std::shared_ptr<FeedbackSheetModel> FeedbackSheetModel::create(Entry entry, std::function<void()> onChanged,
                                                               std::string corrected, Environment environment) {
    return std::shared_ptr<FeedbackSheetModel>(
        new FeedbackSheetModel(std::move(entry), std::move(onChanged), std::move(corrected), std::move(environment)));
}

FeedbackSheetModel::FeedbackSheetModel(Entry entry, std::function<void()> onChanged, std::string corrected,
                                       Environment environment)
    : entry_(std::move(entry)),
      onChanged_(std::move(onChanged)),
      env_(std::move(environment)),
      corrected_(std::move(corrected)) {
    if (!env_.feedback)
        env_.feedback = [where = env_.cloud ? env_.cloud : &cloud::Cloud::shared()](auto request, auto done) {
            sheets::cloudFeedback(*where, std::move(request), std::move(done));
        };
    if (!env_.newId) env_.newId = sheets::newRequestId;
    original_ = cloud::HistoryEntries::actions(entry_).original;
}

std::size_t FeedbackSheetModel::noteMax() {
    static const std::size_t max = bind::historyFeedbackNoteMax();
    return max;
}

FeedbackSheetModel::Step FeedbackSheetModel::step() const {
    if (sent_) return Step::sent;
    return confirming_ ? Step::confirming : Step::editing;
}

std::optional<bind::FeedbackDraft> FeedbackSheetModel::draft() const {
    return bind::historyFeedbackDraft(cloud::HistoryEntries::core(entry_), corrected_, note_);
}

bool FeedbackSheetModel::hasUnsentInput() const {
    // Checked first, because the texts stay filled in after a successful send.
    if (sent_) return false;
    if (sending_ || confirming_) return true;
    // Compared with the entry's result, not with the text given at creation, so a sheet opened
    // with a different correction has unsent input from the start.
    if (corrected_ != entry_.result) return true;
    return !note_.empty();
}

void FeedbackSheetModel::setCorrected(std::string text) {
    if (text == corrected_) return;
    corrected_ = std::move(text);
    changed_.emit();
}

void FeedbackSheetModel::limitNote(std::string_view text) {
    std::string next(text.substr(0, prefixBytes(text, noteMax())));
    if (next == note_) return;
    note_ = std::move(next);
    changed_.emit();
}

void FeedbackSheetModel::next() {
    if (confirming_) return;
    confirming_ = true;
    changed_.emit();
}

void FeedbackSheetModel::back() {
    // A send under way reports its outcome in the confirming step, so leaving it must wait.
    if (sending_ || sent_) return;
    confirming_ = false;
    problem_.reset();
    changed_.emit();
}

void FeedbackSheetModel::send() {
    if (sending_ || sent_) return;
    auto d = draft();
    if (!d) return;
    bind::FeedbackRequest request{env_.newId(), d->kind, d->original, d->result, d->corrected, d->note};
    // Set before the call, so that a callback arriving at once is not overwritten, and the emit
    // lets the view disable its buttons first.
    sending_ = true;
    problem_.reset();
    changed_.emit();
    // The send is not tied to the sheet: the model it holds lands the outcome whenever it comes.
    env_.feedback(std::move(request), [self = shared_from_this()](Answer answer) {
        // Three outcomes: an error allows another try, true means sent, and false means the
        // service is unavailable, which also marks the gate and tells the owner.
        if (!answer) {
            self->problem_ = "没发出去：" + problemMessage(cloud::CloudProblems::of(answer.error()));
        } else if (*answer) {
            self->sent_ = true;
        } else {
            cloud::HistoryAssistGate::markUnavailable(cloud::HistoryAssistGate::Action::feedback);
            self->problem_ = "反馈暂不可用，稍后再试";
            if (self->onChanged_) self->onChanged_();
        }
        // Cleared before the single emit, so listeners see the outcome and the end of the send
        // together.
        self->sending_ = false;
        self->changed_.emit();
    });
}

}  // namespace tavik::app
