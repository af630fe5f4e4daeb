// The feedback sheet's rules ("这条不对"): edit what the result should have been and a note, look
// at exactly what will be sent, send it. The model is shared with the send under way, so a send
// outlives its sheet: its outcome, the gate mark and onChanged land even after the view closed.
// Main thread only.
#pragma once

#include "cloud/service/cloud.h"
#include "os/observe/signal.h"
#include "platform/history/input_history.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

class FeedbackSheetModel : public std::enable_shared_from_this<FeedbackSheetModel> {
public:
    using Entry = platform::InputHistory::Entry;
    using Answer = cloud::CloudOutcome<bool>;

    struct Environment {
        cloud::Cloud* cloud = nullptr;  // where the default call runs; nullptr: Cloud::shared()
        // Runs TavikService::feedback on the cloud queue; `done` on the main executor.
        std::function<void(bind::FeedbackRequest, std::function<void(Answer)>)> feedback;
        std::function<std::string()> newId;  // a random upper-case UUID
    };

    enum class Step { editing, confirming, sent };

    // `corrected` starts as the text given (the feed passes the entry's result).
    static std::shared_ptr<FeedbackSheetModel> create(Entry entry, std::function<void()> onChanged,
                                                      std::string corrected, Environment environment);
    static std::shared_ptr<FeedbackSheetModel> create(Entry entry, std::function<void()> onChanged,
                                                      std::string corrected) {
        return create(std::move(entry), std::move(onChanged), std::move(corrected), Environment());
    }

    // The note limit in Unicode scalars.
    static std::size_t noteMax();

    const Entry& entry() const { return entry_; }
    // The entry's original text ("原文"); empty when it has none.
    const std::string& original() const { return original_; }
    const std::string& corrected() const { return corrected_; }
    const std::string& note() const { return note_; }
    bool confirming() const { return confirming_; }
    bool sending() const { return sending_; }
    bool sent() const { return sent_; }
    const std::optional<std::string>& problem() const { return problem_; }
    Step step() const;

    // What the confirm step shows and a send sends; none when the entry takes no feedback.
    std::optional<bind::FeedbackDraft> draft() const;
    // Whether closing now would lose something.
    bool hasUnsentInput() const;

    void setCorrected(std::string text);
    // Sets the note cut to noteMax scalars.
    void limitNote(std::string_view text);
    // "下一步" and "返回修改" (which clears the failure line).
    void next();
    void back();
    // Builds the request with a fresh id and sends it; nothing without a draft or while sending.
    void send();

    // Fired after any change, also when it lands after the sheet closed.
    os::observe::Signal<>& changed() { return changed_; }

private:
    FeedbackSheetModel(Entry entry, std::function<void()> onChanged, std::string corrected, Environment environment);

    Entry entry_;
    std::function<void()> onChanged_;
    Environment env_;
    std::string original_;
    std::string corrected_;
    std::string note_;
    bool confirming_ = false;
    bool sending_ = false;
    bool sent_ = false;
    std::optional<std::string> problem_;
    os::observe::Signal<> changed_;
};

}  // namespace tavik::app
