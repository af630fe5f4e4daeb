/*
 * Sends an entry's source text to be tidied again and turns the answer into a shown version or a
 * failure line. The constructor fills the empty ports, start() sends the request, and finish()
 * sorts the answer into a failed call, a missing reply, a reply without text, or a new version.
 * Only a new version can reach the history, and the pending answer keeps the model alive until
 * then.
 */
#include "app/pages/history/sheets/retidy_sheet_model.h"

#include "app/dictation/problem_message.h"
#include "core/interface/client/bindings.h"
#include "app/pages/history/sheets/sheet_ports.h"
#include "app/shell/account_model_interface.h"
#include "cloud/jobs/history_saving.h"
#include "platform/settings/tavik_settings.h"
#include "platform/terms/personal_terms.h"
#include "platform/trace/trace_log.h"

namespace tavik::app {

namespace {

// Nullopt means no account, so being signed out at both ends counts as the same user in finish().
std::optional<std::string> userIdOf(const AccountModelInterface& account) {
    const auto& info = *account.account();
    if (!info) return std::nullopt;
    return info->userId;
}

}  // namespace

std::shared_ptr<RetidySheetModel> RetidySheetModel::create(Entry entry, AccountModelInterface& account,
                                                           std::function<void()> onChanged, Environment environment) {
    // The constructor is private, so make_shared cannot reach it. A shared owner is required,
    // since start() calls shared_from_this(), which throws without one.
    return std::shared_ptr<RetidySheetModel>(
        new RetidySheetModel(std::move(entry), account, std::move(onChanged), std::move(environment)));
}

RetidySheetModel::RetidySheetModel(Entry entry, AccountModelInterface& account, std::function<void()> onChanged,
                                   Environment environment)
    : entry_(std::move(entry)), account_(account), onChanged_(std::move(onChanged)), env_(std::move(environment)) {
    // A given retidy port wins, and env_.cloud matters only without one. The lambda keeps a bare
    // pointer, so that cloud must outlive the call.
    if (!env_.retidy)
        env_.retidy = [where = env_.cloud ? env_.cloud : &cloud::Cloud::shared()](auto request, auto done) {
            sheets::cloudRetidy(*where, std::move(request), std::move(done));
        };
    if (!env_.storedLevel) env_.storedLevel = [] { return platform::TavikSettings::voiceTidyLevelStored(); };
    if (!env_.terms) env_.terms = [] { return platform::PersonalTerms::forTranscribe(); };
    if (!env_.postTidyConsent) env_.postTidyConsent = [] {};
    if (!env_.newId) env_.newId = sheets::newRequestId;
    if (!env_.clock) env_.clock = &os::dispatch::system_clock();
    if (!env_.trace) env_.trace = [](std::string_view line) { platform::TraceLog::note(line); };
    const auto actions = cloud::HistoryEntries::actions(entry_);
    source_ = actions.retidySource.value_or(std::string());
    if (actions.tidiedFrom) previous_ = entry_.result;
}

// Derived from the published values, not stored, so it cannot drift from what the sheet shows.
// Every path through finish() sets exactly one of the two.
RetidySheetModel::State RetidySheetModel::state() const {
    if (*result_) return State::done;
    if (*problem_) return State::failed;
    return State::waiting;
}

std::string RetidySheetModel::failureMessage(bind::TidyStatus status) {
    switch (bind::retidyFailure(status)) {
        case bind::RetidyFailure::consentNeeded: return "这次没整理成：要先同意语音自动整理";
        case bind::RetidyFailure::rateLimited: return std::string("这次没整理成：") + "操作太快了";
        case bind::RetidyFailure::other: break;
    }
    return "这次没整理成";
}

void RetidySheetModel::start() {
    // Read before the request leaves, so finish() can tell whether the account changed on the way.
    const auto startingUser = userIdOf(account_);
    bind::RetidyRequest request{env_.newId(), source_, bind::voiceRetidyLevel(env_.storedLevel()), env_.terms()};
    // The continuation holds the model, never the view: a late answer touches no widget.
    env_.retidy(std::move(request), [self = shared_from_this(), startingUser](Answer answer) {
        self->finish(std::move(answer), startingUser);
    });
}

void RetidySheetModel::finish(Answer answer, std::optional<std::string> startingUser) {
    // The answer is an outcome around an optional: an error here means the call failed, an empty
    // optional below means it succeeded but brought no reply.
    if (!answer) {
        problem_.set("这次没整理成：" + problemMessage(cloud::CloudProblems::of(answer.error())));
        return;
    }
    if (!*answer) {
        // The gate is marked before onChanged_ runs, so a listener that reads it there sees the
        // new state.
        cloud::HistoryAssistGate::markUnavailable(cloud::HistoryAssistGate::Action::retidy);
        problem_.set(std::string("重新整理暂不可用，稍后再试"));
        if (onChanged_) onChanged_();
        return;
    }
    const bind::RetidyResult& reply = **answer;
    if (!reply.tidiedText) {
        // closed_ is not consulted up to here: an answer after closing still marks the gate or
        // posts the consent notice.
        if (bind::retidyFailure(reply.tidyStatus) == bind::RetidyFailure::consentNeeded) env_.postTidyConsent();
        problem_.set(failureMessage(reply.tidyStatus));
        return;
    }
    const std::string tidied = *reply.tidiedText;
    // Published before the checks below, so the version is shown even when it is not recorded.
    result_.set(tidied);
    // An unchanged text, say "A" tidied to "A" again, adds no second entry, and a version begun
    // under one user is not recorded under another.
    if (closed_ || tidied == entry_.result || userIdOf(account_) != startingUser) return;
    auto kept = platform::InputHistory::record(platform::InputHistory::Kind::voice, "", tidied,
                                               std::string_view(source_), env_.clock->wall_ms());
    if (!kept) {
        // The version stays shown, so it can still be copied; the trace says it was not kept.
        env_.trace("Mac 重新整理的新版本没存上：" + kept.error().message);
        return;
    }
    // Reached only after a successful record, so a listener that reloads the history finds the new
    // entry.
    if (onChanged_) onChanged_();
}

}  // namespace tavik::app
