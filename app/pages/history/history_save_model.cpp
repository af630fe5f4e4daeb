/*
 * Turns chosen entries into jobs, hands them to a runner that can be replaced through the options,
 * and publishes the result. A start may wait on the AI permission prompt before proceed, while a
 * retry goes directly to launch. The generation counter ties each callback to its launch, and the
 * weak token covers a model destroyed meanwhile. The account is held by reference in those
 * callbacks, so it must outlive them.
 */
#include "app/pages/history/history_save_model.h"

#include "app/shell/account_model_interface.h"
#include "base/uuid.h"

namespace tavik::app {

namespace {

std::optional<std::string> userIdOf(AccountModelInterface& account) {
    const auto& info = *account.account();
    if (!info) return std::nullopt;
    return info->userId;
}

}  // namespace

HistorySaveModel::HistorySaveModel() : HistorySaveModel(Options{}) {}

HistorySaveModel::HistorySaveModel(Options options) : options_(std::move(options)) {
    if (!options_.run) options_.run = &cloud::HistorySaving::run;
    if (!options_.permission) {
        options_.permission = [](std::string_view userId) { return platform::TavikSettings::aiPermission(userId); };
    }
    // A failed UUID yields an empty id, and the batch still runs.
    if (!options_.newId) options_.newId = [] { return base::random_uuid().value_or(std::string()); };
}

void HistorySaveModel::start(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface& account) {
    const auto userId = userIdOf(account);
    // Signed out, or with the permission already decided, the batch goes on without a prompt.
    if (userId && options_.permission(*userId) == platform::TavikSettings::AiPermission::undecided) {
        // The prompt comes first, as the user expects it right after choosing to save.
        std::weak_ptr<HistorySaveModel*> weak = alive_;
        account.askAiPermission(false, [weak, entries = std::move(entries), &account](bool allowed) mutable {
            auto self = weak.lock();
            if (!self || !allowed) return;
            (*self)->proceed(std::move(entries), account);
        });
        return;
    }
    proceed(std::move(entries), account);
}

void HistorySaveModel::proceed(std::vector<platform::InputHistory::Entry> entries, AccountModelInterface& account) {
    std::vector<Job> jobs;
    jobs.reserve(entries.size());
    for (auto& e : entries) jobs.push_back(Job{std::move(e)});
    std::string id = options_.newId();
    // Tested here and not in start, since another batch may have begun while the prompt was open.
    if (*saving_ || jobs.empty()) return;
    launch(std::move(jobs), std::move(id), 0, account);
}

void HistorySaveModel::retry(const Report& report, AccountModelInterface& account) {
    std::vector<Job> jobs;
    jobs.reserve(report.failures.size());
    // Copied, as the report stays the caller's and may be the published one that this batch's
    // outcome replaces.
    for (const auto& f : report.failures) jobs.push_back(f.job);
    if (*saving_ || jobs.empty()) return;
    launch(std::move(jobs), report.id, report.saved, account);
}

void HistorySaveModel::reset() {
    // Outdates the running batch: its isCurrent turns false and its outcome is dropped, so a new
    // one can start at once.
    ++generation_;
    saving_.set(false);
    report_.set(std::nullopt);
}

void HistorySaveModel::launch(std::vector<Job> jobs, std::string id, int carried, AccountModelInterface& account) {
    const auto userId = userIdOf(account);
    saving_.set(true);
    const std::uint64_t generation = ++generation_;
    const bool aiProcessing = *account.aiProcessing();
    std::weak_ptr<HistorySaveModel*> weak = alive_;
    // Still current: same launch (no reset or newer batch since) and the same user (both absent
    // counts as the same).
    auto isCurrent = [weak, generation, userId, &account] {
        auto self = weak.lock();
        return self && (*self)->generation_ == generation && userIdOf(account) == userId;
    };
    auto done = [weak, generation, id = std::move(id), carried](Report run) {
        auto self = weak.lock();
        // The user is not compared here: a batch stopped by a change of account still reports,
        // otherwise saving_ would stay true and block later batches until a reset.
        if (!self || (*self)->generation_ != generation) return;
        HistorySaveModel& model = **self;
        model.saving_.set(false);
        // With 3 of 5 saved at first and 1 of the 2 failures on retry, this publishes 3 + 1 = 4
        // saved and one failure.
        model.report_.set(Report{id, carried + run.saved, std::move(run.failures)});
    };
    options_.run(std::move(jobs), aiProcessing, std::move(isCurrent), std::move(done));
}

}  // namespace tavik::app
