// The history save model over the real batch job, with the service's save call faked and every
// answer delivered by hand through the manual executor.
#include "app/pages/history/history_save_model.h"
#include "app/testing/fake_account_model.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavik::app {
namespace {

using cloud::HistorySaving;
using platform::InputHistory;
using Permission = platform::TavikSettings::AiPermission;

class HistorySaveModelTest : public ::testing::Test {
protected:
    HistorySaveModelTest() : scoped(main) {
        // Each save waits until the test answers it.
        HistorySaving::setSaveForTesting([this](const bind::SaveRequest& request, auto done) {
            requests.push_back(request.requestId);
            pending.push_back(std::move(done));
        });
        account.setSignedIn("u1");
        account.setAiProcessingValue(true);
        model = std::make_unique<HistorySaveModel>(HistorySaveModel::Options{
            {}, [this](std::string_view) { return permission; }, [this] { return "R" + std::to_string(++ids); }});
    }
    ~HistorySaveModelTest() override { HistorySaving::setSaveForTesting({}); }

    static std::vector<InputHistory::Entry> entries(std::initializer_list<const char*> ids) {
        std::vector<InputHistory::Entry> out;
        for (const char* id : ids) {
            InputHistory::Entry e;
            e.id = id;
            e.source = "你好";
            e.result = "Hello";
            out.push_back(e);
        }
        return out;
    }
    // Answers the oldest waiting save with success and lets the batch go on.
    void answerNext() {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.pop_front();
        done(cloud::CloudOutcome<bind::SaveResult>(bind::SaveResult{"", "n"}));
        main.run_pending();
    }
    void answerAll() {
        main.run_pending();
        while (!pending.empty()) answerNext();
    }

    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    FakeAccountModel account;
    Permission permission = Permission::granted;
    int ids = 0;
    std::vector<std::string> requests;
    std::deque<std::function<void(cloud::CloudOutcome<bind::SaveResult>)>> pending;
    std::unique_ptr<HistorySaveModel> model;
};

TEST_F(HistorySaveModelTest, SavesInOrderAndDropsASecondStartWhileRunning) {
    std::vector<bool> savingSeen;
    auto sub = model->saving().subscribe([&](bool s) { savingSeen.push_back(s); });
    model->start(entries({"a", "b"}), account);
    EXPECT_TRUE(*model->saving());
    model->start(entries({"c"}), account);  // dropped, not queued
    answerAll();

    EXPECT_EQ(requests, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(*model->saving());
    ASSERT_TRUE(*model->report());
    EXPECT_EQ((*model->report())->id, "R1");
    EXPECT_EQ((*model->report())->saved, 2);
    EXPECT_TRUE((*model->report())->failures.empty());
    EXPECT_EQ(savingSeen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(account.calls().empty());  // granted: no prompt

    // Empty: nothing changes.
    model->start({}, account);
    EXPECT_FALSE(*model->saving());
    EXPECT_EQ((*model->report())->id, "R1");
}

TEST_F(HistorySaveModelTest, RetryKeepsTheIdAndCarriesTheSavedCount) {
    permission = Permission::undecided;  // a retry never asks
    HistorySaving::Report earlier{"R0", 3, {}};
    for (const auto& e : entries({"d", "e"})) {
        earlier.failures.push_back({HistorySaving::Job{e}, bind::CloudProblem::offline});
    }
    model->retry(earlier, account);
    answerAll();
    EXPECT_EQ(requests, (std::vector<std::string>{"d", "e"}));
    ASSERT_TRUE(*model->report());
    EXPECT_EQ(**model->report(), (HistorySaving::Report{"R0", 5, {}}));
    EXPECT_TRUE(account.calls().empty());

    // A report without failures launches nothing.
    model->retry(HistorySaving::Report{"R9", 2, {}}, account);
    EXPECT_FALSE(*model->saving());
}

TEST_F(HistorySaveModelTest, SignOutWhileRunningDropsTheOutcomeAndStopsTheBatch) {
    model->start(entries({"a", "b", "c"}), account);
    main.run_pending();
    account.setSignedIn(std::nullopt);
    model->reset();  // what the app model does when the account goes
    EXPECT_FALSE(*model->saving());
    EXPECT_FALSE(*model->report());
    answerAll();
    EXPECT_EQ(requests, std::vector<std::string>{"a"});  // stopped before the next entry
    EXPECT_FALSE(*model->saving());
    EXPECT_FALSE(*model->report());
}

TEST_F(HistorySaveModelTest, AResetBatchStopsEvenWhenTheSameUserIsBack) {
    model->start(entries({"a", "b", "c"}), account);
    main.run_pending();
    model->reset();
    account.setSignedIn(std::nullopt);
    account.setSignedIn("u1");
    answerAll();
    EXPECT_EQ(requests, std::vector<std::string>{"a"});
    EXPECT_FALSE(*model->report());

    // A new batch of the same user runs normally.
    model->start(entries({"x"}), account);
    answerAll();
    ASSERT_TRUE(*model->report());
    EXPECT_EQ((*model->report())->saved, 1);
}

TEST_F(HistorySaveModelTest, AiOffFailsEveryJobWithoutARequest) {
    permission = Permission::off;
    account.setAiProcessingValue(false);
    model->start(entries({"a", "b", "c"}), account);
    answerAll();
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(*model->report());
    EXPECT_EQ((*model->report())->saved, 0);
    ASSERT_EQ((*model->report())->failures.size(), 3u);
    for (const auto& f : (*model->report())->failures) EXPECT_EQ(f.problem, bind::CloudProblem::consentAssist);
    EXPECT_TRUE(account.calls().empty());
}

TEST_F(HistorySaveModelTest, UndecidedAsksFirstAndADeclineChangesNothing) {
    permission = Permission::undecided;
    account.setAiAnswer(false);
    model->start(entries({"a"}), account);
    main.run_pending();
    EXPECT_EQ(account.calls(), std::vector<std::string>{"askAiPermission"});
    EXPECT_FALSE(*model->saving());
    EXPECT_FALSE(*model->report());
    EXPECT_EQ(model->generation(), 0u);
    EXPECT_TRUE(requests.empty());

    account.setAiAnswer(true);
    model->start(entries({"a"}), account);
    answerAll();
    EXPECT_EQ(requests, std::vector<std::string>{"a"});
    ASSERT_TRUE(*model->report());

    // Signed out: no prompt, the batch goes on (and fails for want of consent).
    account.clearCalls();
    account.setSignedIn(std::nullopt);
    account.setAiProcessingValue(false);
    model->start(entries({"b"}), account);
    answerAll();
    EXPECT_TRUE(account.calls().empty());
    EXPECT_EQ((*model->report())->failures.size(), 1u);
}

TEST_F(HistorySaveModelTest, AModelGoneMeanwhileIsLeftAlone) {
    model->start(entries({"a", "b"}), account);
    main.run_pending();
    model.reset();
    answerAll();  // the batch asks whether it is current: no, and ends without touching anything
    EXPECT_EQ(requests, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tavik::app
