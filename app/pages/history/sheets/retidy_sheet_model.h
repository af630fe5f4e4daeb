// The re-tidy sheet's rules: one attempt each time the sheet is shown that sends the spoken text
// of a dictation to be tidied once more, shows the new version or the reason there is none, and
// records a new version as a new voice entry. The old entry is never touched. Main thread only.
#pragma once

#include "cloud/service/cloud.h"
#include "os/dispatch/clock.h"
#include "os/observe/published.h"
#include "platform/history/input_history.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class AccountModelInterface;

class RetidySheetModel : public std::enable_shared_from_this<RetidySheetModel> {
public:
    using Entry = platform::InputHistory::Entry;
    using Answer = cloud::CloudOutcome<std::optional<bind::RetidyResult>>;

    // Every port has the process's default when left empty.
    struct Environment {
        cloud::Cloud* cloud = nullptr;  // where the default call runs; nullptr: Cloud::shared()
        // Runs TavikService::retidy on the cloud queue; `done` on the main executor.
        std::function<void(bind::RetidyRequest, std::function<void(Answer)>)> retidy;
        std::function<std::optional<std::int64_t>()> storedLevel;  // TavikSettings::voiceTidyLevelStored
        std::function<std::vector<std::string>()> terms;          // PersonalTerms::forTranscribe
        std::function<void()> postTidyConsent;  // "mac.tidyConsentNeeded" on the process's notice centre
        std::function<std::string()> newId;     // a random upper-case UUID
        os::dispatch::Clock* clock = nullptr;   // the record's time; nullptr: the system clock
        std::function<void(std::string_view)> trace;  // TraceLog::note
    };

    enum class State { waiting, done, failed };

    static std::shared_ptr<RetidySheetModel> create(Entry entry, AccountModelInterface& account,
                                                    std::function<void()> onChanged, Environment environment);
    static std::shared_ptr<RetidySheetModel> create(Entry entry, AccountModelInterface& account,
                                                    std::function<void()> onChanged) {
        return create(std::move(entry), account, std::move(onChanged), Environment());
    }

    // The text sent ("原话"); empty when the entry has none.
    const std::string& source() const { return source_; }
    // The tidied version the entry already holds ("之前的整理"); none unless the entry is a tidy.
    const std::optional<std::string>& previous() const { return previous_; }

    // The new version, once it arrived.
    const os::observe::Published<std::optional<std::string>>& result() const { return result_; }
    os::observe::Published<std::optional<std::string>>& result() { return result_; }
    // The failure line, once the attempt failed.
    const os::observe::Published<std::optional<std::string>>& problem() const { return problem_; }
    os::observe::Published<std::optional<std::string>>& problem() { return problem_; }
    State state() const;

    // The attempt; the view calls it once when the sheet is shown.
    void start();
    // The sheet closed: an answer still on its way is shown nowhere and never recorded.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }

    // The failure line of an answer without tidied text.
    static std::string failureMessage(bind::TidyStatus status);

private:
    RetidySheetModel(Entry entry, AccountModelInterface& account, std::function<void()> onChanged,
                     Environment environment);
    void finish(Answer answer, std::optional<std::string> startingUser);

    Entry entry_;
    AccountModelInterface& account_;
    std::function<void()> onChanged_;
    Environment env_;
    std::string source_;
    std::optional<std::string> previous_;
    bool closed_ = false;
    os::observe::Published<std::optional<std::string>> result_{std::nullopt};
    os::observe::Published<std::optional<std::string>> problem_{std::nullopt};
};

}  // namespace tavik::app
