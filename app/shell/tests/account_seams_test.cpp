// The seams of account and sign-in: the system prompt's one-at-a-time rule, its answers and the
// focus hand-back, the https-only opener, and the fake account model the other windows test with.
#include "app/shell/app_events.h"
#include "app/shell/system_prompt.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_prompt_presenter.h"
#include "app/testing/fake_url_opener.h"
#include "os/dispatch/manual_executor.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::frontmost::FakeFrontmost;
using os::frontmost::FrontmostApp;

// Drives a system prompt, an address opener, a fake account model and the app's event signals
// through in-memory fakes. A prompt takes three steps here: run() claims the only slot,
// main.run_pending() lets the presenter show it, and presenter.answer() ends it and calls the
// caller back. Skipping the middle step leaves nothing to answer. The fixture's members are built
// in order and destroyed in reverse, so the executor stays above the scope that installs it, and
// the presenter and the frontmost fake above the prompts that use them.
struct PromptFixture : ::testing::Test {
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scope{main};
    FakePromptPresenter presenter;
    FakeFrontmost frontmost{1000};
    SystemPrompt prompts{presenter, frontmost};

    // Button 0 signs out and button 1 cancels. Without escape the prompt's escapeButton keeps its
    // default, which ClosedWindowAnswersEscapeButtonOrNone relies on to mean no escape button.
    static Prompt twoButtons(bool escape) {
        Prompt p;
        p.message = "退出登录？";
        p.buttons = {"退出登录", "取消"};
        if (escape) p.escapeButton = 1;
        return p;
    }
};

TEST_F(PromptFixture, OneAtATimeAndShownFromTheMainLoop) {
    std::vector<std::optional<int>> answers;
    prompts.run(twoButtons(true), false, [&](PromptResult r) { answers.push_back(r.response); });
    EXPECT_TRUE(prompts.active());
    EXPECT_TRUE(presenter.shown().empty());  // not before the main loop runs it
    prompts.run(twoButtons(true), false, [&](PromptResult r) { answers.push_back(r.response); });
    ASSERT_EQ(answers.size(), 1u);  // the second caller is refused at once
    EXPECT_EQ(answers[0], std::nullopt);
    main.run_pending();
    ASSERT_EQ(presenter.shown().size(), 1u);
    presenter.answer(0, true);
    EXPECT_FALSE(prompts.active());
    // Responses count from 1000, so button 0 comes back as 1000. The refusal stands first because
    // it was given inside the second run(), before the first prompt was even shown.
    EXPECT_EQ(answers, (std::vector<std::optional<int>>{std::nullopt, 1000}));
}

TEST_F(PromptFixture, FollowUpPromptFromTheAnswer) {
    bool second = false;
    prompts.run(twoButtons(true), false, [&](PromptResult) {
        // Asking again from inside a callback works only if the slot is freed before the callback
        // is called; otherwise this inner prompt would be refused like the second caller in the
        // test above.
        prompts.run(twoButtons(true), false, [&](PromptResult r) { second = r.is(1); });
    });
    main.run_pending();
    presenter.answer(0);
    main.run_pending();
    ASSERT_EQ(presenter.shown().size(), 2u);
    // is() takes the button's index while response holds 1000 plus that index, so is(1) matches a
    // response of 1001.
    presenter.answer(1);
    EXPECT_TRUE(second);
}

TEST_F(PromptFixture, ClosedWindowAnswersEscapeButtonOrNone) {
    for (bool escape : {true, false}) {
        // 7 is neither expected outcome, so a callback that never came would fail both rounds.
        std::optional<int> response = 7;
        prompts.run(twoButtons(escape), false, [&](PromptResult r) { response = r.response; });
        main.run_pending();
        presenter.answer(std::nullopt);
        EXPECT_EQ(response, escape ? std::optional<int>(1001) : std::nullopt);
    }
}

TEST_F(PromptFixture, FocusGoesBackOnlyToALiveWindowNotOurs) {
    struct Row {
        const char* name;
        std::optional<FrontmostApp> before;
        bool returnFocus;
        bool closeMeanwhile;
        std::optional<std::uint64_t> activated;
    };
    const FrontmostApp editor{4242, "Editor", 77};
    const std::vector<Row> rows = {
        {"other app, asked", editor, true, false, 77},
        {"other app, not asked", editor, false, false, std::nullopt},
        {"other app quit meanwhile", editor, true, true, std::nullopt},
        {"we were in front", FrontmostApp{1000, "TavikKey", 5}, true, false, std::nullopt},
        {"nobody in front", std::nullopt, true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeFrontmost probe{1000};
        SystemPrompt system{presenter, probe};
        probe.set(row.before);
        system.run(twoButtons(true), row.returnFocus, [](PromptResult) {});
        main.run_pending();
        // Our own alert takes the front after the prompt is up, so the expected 77 can only come
        // from what was noted before this point.
        probe.setSelf();
        if (row.closeMeanwhile) probe.close(row.before->window);
        presenter.answer(0);
        EXPECT_EQ(probe.activated(), row.activated);
    }
}

TEST(UrlOpener, HttpsOnly) {
    FakeUrlOpener opener;
    const std::vector<std::pair<std::string, bool>> rows = {
        {"https://tavik.example/privacy", true},
        {"HTTPS://tavik.example/", true},
        {"http://tavik.example/privacy", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a.example/x y", false},
        {"https://a.example/\n", false},
        {"", false},
    };
    for (const auto& [url, ok] : rows) {
        SCOPED_TRACE(url);
        EXPECT_EQ(opener.open(url), ok);
    }
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://tavik.example/privacy", "HTTPS://tavik.example/"}));
}

TEST(FakeAccountModel, ChangedFollowsPublishedFields) {
    FakeAccountModel model;
    int changes = 0;
    std::optional<bind::AccountInfo> seen;
    auto a = model.changed().connect([&] { ++changes; });
    auto b = model.account().subscribe([&](const auto& account) { seen = account; });
    model.setSignedIn("u-0123456789abcdef01234567");
    model.setSignedIn("u-0123456789abcdef01234567");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->email, "u-0123456789abcdef01234567@example.com");
    EXPECT_EQ(changes, 1);

    model.setAiAnswer(true);
    bool allowed = false;
    model.askAiPermission(true, [&](bool ok) { allowed = ok; });
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(*model.aiProcessing());
    model.signOut(false);
    EXPECT_FALSE(model.account()->has_value());
    EXPECT_FALSE(*model.aiProcessing());
    EXPECT_EQ(*model.status(), "已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
    // One change came from the first sign-in and none from repeating it. The other four are
    // aiProcessing turning on, then account, aiProcessing and status each changing at sign-out.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"askAiPermission focus", "signOut keep"}));
}

TEST(AppEvents, SignalsReachSubscribers) {
    AppEvents events;
    std::vector<std::string> seen;
    auto a = events.becameActive().connect([&] { seen.emplace_back("active"); });
    auto b = events.resignedActive().connect([&] { seen.emplace_back("resigned"); });
    events.becameActive().emit();
    events.resignedActive().emit();
    EXPECT_EQ(seen, (std::vector<std::string>{"active", "resigned"}));
}

}  // namespace
}  // namespace tavik::app
