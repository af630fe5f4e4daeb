// History saving and the assist gate, over a fake save call and virtual time.
#include "cloud/jobs/history_saving.h"

#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "platform/settings/tavik_settings.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavik::cloud {
namespace {

using platform::InputHistory;

// Runs HistorySaving and HistoryAssistGate without a network or real time. The saving fixture
// replaces the save call with one that records each request and answers from a scripted queue
// through the manual main executor; its run helper starts a batch, pumps that executor and returns
// the report. The gate fixture swaps in memory defaults and a manual clock, so a test moves time
// by setting it. Both fixtures remove their overrides on destruction, because these are global to
// the process.
CloudError serviceError(bind::ServiceError e) { return CloudError(std::move(e)); }

class HistorySavingTest : public tavik::testing::TempContainerTest {
protected:
    HistorySavingTest() : scoped(main) {
        platform::TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
        // The lambda captures this fixture, so the destructor has to take it out again before the
        // members go.
        HistorySaving::setSaveForTesting([this](const bind::SaveRequest& request, auto done) {
            requests.push_back(request);
            // With nothing scripted a save succeeds and echoes the request id, so a test lists
            // only the answers that differ, in request order.
            auto answer = answers.empty() ? CloudOutcome<bind::SaveResult>(bind::SaveResult{request.requestId, "n"})
                                          : std::move(answers.front());
            if (!answers.empty()) answers.pop_front();
            // Answers come back through the main executor, as Cloud::run's do.
            main.post([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
        });
    }
    ~HistorySavingTest() override {
        HistorySaving::setSaveForTesting({});
        platform::TavikSettings::setStoreForTesting(std::nullopt);
    }

    static HistorySaving::Job job(std::string id) {
        InputHistory::Entry e;
        e.id = std::move(id);
        e.kind = InputHistory::Kind::translate;
        e.source = "你好";
        e.result = "Hello";
        return {e};
    }
    static std::vector<HistorySaving::Job> three() { return {job("A"), job("B"), job("C")}; }

    // The completion writes to a local by reference, so the batch has to end within the single
    // pump below; the check on report confirms that it did.
    HistorySaving::Report run(std::vector<HistorySaving::Job> jobs, bool ai = true,
                              std::function<bool()> isCurrent = [] { return true; }) {
        std::optional<HistorySaving::Report> report;
        HistorySaving::run(std::move(jobs), ai, std::move(isCurrent), [&](auto r) { report = std::move(r); });
        main.run_pending();
        EXPECT_TRUE(report);
        return report.value_or(HistorySaving::Report{});
    }
    static std::vector<bind::CloudProblem> problems(const HistorySaving::Report& r) {
        std::vector<bind::CloudProblem> out;
        for (const auto& f : r.failures) out.push_back(f.problem);
        return out;
    }

    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    std::vector<bind::SaveRequest> requests;
    std::deque<CloudOutcome<bind::SaveResult>> answers;
};

TEST_F(HistorySavingTest, EmptyListAndStaleCaller) {
    auto empty = run({});
    EXPECT_EQ(empty.saved, 0);
    EXPECT_TRUE(empty.failures.empty());
    EXPECT_FALSE(empty.lead());

    // The caller is asked before the first job, so the jobs end up neither saved nor failed.
    auto stale = run(three(), true, [] { return false; });
    EXPECT_EQ(stale.saved, 0);
    EXPECT_TRUE(stale.failures.empty());
    EXPECT_TRUE(requests.empty());
    // Even two reports with the same content get different ids.
    EXPECT_NE(empty.id, stale.id);
}

TEST_F(HistorySavingTest, WithoutAiPermissionNothingIsSent) {
    auto r = run(three(), false);
    EXPECT_TRUE(requests.empty());
    // One failure per job although no request was made, since the batch starts out blocked.
    EXPECT_EQ(problems(r), std::vector<bind::CloudProblem>(3, bind::CloudProblem::consentAssist));
    auto lead = r.lead();
    ASSERT_TRUE(lead);
    // The three problems are equal, and the first job's failure is the one presented.
    EXPECT_EQ(lead->first.id(), "A");
    EXPECT_EQ(lead->second, bind::SaveFailureAction::settings);
}

TEST_F(HistorySavingTest, AFailureThatStopsTheBatchIsCopiedWithoutRequests) {
    // Only A's answer is scripted. B and C would succeed if they were sent, so one request and
    // three failures show that the problem was copied to them.
    answers.push_back(base::failure(serviceError({bind::ServiceError::NotSignedIn{}})));
    auto r = run(three());
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(r.saved, 0);
    EXPECT_EQ(problems(r), std::vector<bind::CloudProblem>(3, bind::CloudProblem::notSignedIn));
}

TEST_F(HistorySavingTest, OtherFailuresLetTheNextJobTry) {
    // A takes the offline answer and B and C get the default success: three requests, two saved,
    // one failure.
    answers.push_back(base::failure(serviceError({bind::ServiceError::Offline{}})));
    auto r = run(three());
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(r.saved, 2);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].id(), "A");
    EXPECT_EQ(r.failures[0].problem, bind::CloudProblem::offline);
    // Being offline leaves the save in the outbox, whereas a missing sign-in does not.
    EXPECT_TRUE(HistorySaving::queued(bind::CloudProblem::offline));
    EXPECT_FALSE(HistorySaving::queued(bind::CloudProblem::notSignedIn));
}

TEST_F(HistorySavingTest, ABoundaryFailureIsUnavailable) {
    // An error from the bridge rather than one the service reported; it is mapped to unavailable.
    answers.push_back(base::failure(CloudError(bind::BridgeError{bind::BridgeError::incompleteData{}})));
    auto r = run({job("A")});
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].problem, bind::CloudProblem::unavailable);
}

TEST_F(HistorySavingTest, SaveRequestCarriesTheEntryIdAndZone) {
    temp_.set_env("TZ", "Asia/Tokyo");
    run({job("ID-1")});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestId, "ID-1");
    // The core's view leaves out the entry's id, and raw text that was never set stays empty.
    EXPECT_EQ(HistoryEntries::core(job("x").entry),
              (bind::HistoryEntry{bind::HistoryKind::translate, "你好", "Hello", std::nullopt}));
}

class HistoryAssistGateTest : public ::testing::Test {
protected:
    HistoryAssistGateTest() {
        HistoryAssistGate::setDefaultsForTesting(defaults);
        HistoryAssistGate::setClockForTesting(&clock);
    }
    ~HistoryAssistGateTest() override {
        // Runs before the members are destroyed, which matters for the clock: the gate holds only
        // a raw pointer to it.
        HistoryAssistGate::setDefaultsForTesting(std::nullopt);
        HistoryAssistGate::setClockForTesting(nullptr);
    }
    std::shared_ptr<os::defaults::MemoryDefaults> defaults = std::make_shared<os::defaults::MemoryDefaults>();
    // Used here only as a clock; its wall time changes when the test sets it.
    os::dispatch::ManualExecutor clock;
};

TEST_F(HistoryAssistGateTest, TwelveHoursAfterTheMark) {
    using A = HistoryAssistGate::Action;
    EXPECT_EQ(HistoryAssistGate::key(A::retidy), "tavik.history.retidyUnavailableAt");
    EXPECT_EQ(HistoryAssistGate::key(A::feedback), "tavik.history.feedbackUnavailableAt");
    EXPECT_EQ(HistoryAssistGate::fromRawValue("feedback"), A::feedback);
    // Raw values are matched exactly, including case.
    EXPECT_FALSE(HistoryAssistGate::fromRawValue("Retidy"));

    EXPECT_TRUE(HistoryAssistGate::available(A::retidy));
    HistoryAssistGate::markUnavailable(A::retidy);
    // The mark is stored in seconds, while the clock counts milliseconds.
    EXPECT_EQ(defaults->number("tavik.history.retidyUnavailableAt"), clock.wall_ms() / 1000.0);
    EXPECT_FALSE(HistoryAssistGate::available(A::retidy));
    // Each action has its own key, so marking one leaves the other available.
    EXPECT_TRUE(HistoryAssistGate::available(A::feedback));
    // Twelve hours are 43,200,000 ms. At exactly that age the mark still blocks the action; one
    // millisecond later it no longer does.
    clock.set_wall_ms(clock.wall_ms() + 43'200'000);
    EXPECT_FALSE(HistoryAssistGate::available(A::retidy));
    clock.set_wall_ms(clock.wall_ms() + 1);
    EXPECT_TRUE(HistoryAssistGate::available(A::retidy));

    // Text where a number belongs counts as no mark, so the action stays available.
    ASSERT_TRUE(defaults->set("tavik.history.feedbackUnavailableAt", std::string("soon")));
    EXPECT_TRUE(HistoryAssistGate::available(A::feedback));
}

}  // namespace
}  // namespace tavik::cloud
