// The writing-style rules over a port whose calls the test completes by hand, and the page
// offscreen: progress, problem card and "重试", the controlled switch and both alerts, the
// footnotes, another user's late answer, and PNGs.
#include "app/dictation/problem_message.h"
#include "app/kit/buttons.h"
#include "app/pages/kit/controlled_switch.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/style/style_page.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_prompt_presenter.h"
#include "testing/qt/qt_fixture.h"

#include <QLabel>
#include "testing/qt/input.h"

#include <cstdlib>
#include <deque>

namespace tavik::app {
namespace {

namespace qt = testing::qt;
using Problem = bind::CloudProblem;
using View = StylePageModel::View;

// TAVIK_PNG_DIR chooses where the pictures go; otherwise they land in the temporary directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-style-png";
}

// Calls wait until the test completes them, oldest first.
class ManualPort final : public StylePageModel::Port {
public:
    using Loaded = StylePageModel::Answer<std::optional<bind::WritingStyle>>;
    using Done = StylePageModel::Answer<bool>;

    // Loads and changes wait in separate queues, so a test can complete them in either order.
    void load(std::function<void(Loaded)> done) override {
        calls.push_back("load");
        loads.push_back(std::move(done));
    }
    void set(bool enabled, std::function<void(Done)> done) override {
        calls.push_back(enabled ? "set on" : "set off");
        changes.push_back(std::move(done));
    }
    void acknowledge() override { calls.push_back("acknowledge"); }
    // Shares the queue with set(), so answerChange() completes whichever of the two was asked
    // first.
    void clear(std::function<void(Done)> done) override {
        calls.push_back("clear");
        changes.push_back(std::move(done));
    }

    // Needs a waiting load, as front() on an empty deque is undefined. The callback leaves the
    // queue before it runs, so calls made from inside it are queued behind nothing stale.
    void answerLoad(Loaded answer) {
        auto done = std::move(loads.front());
        loads.pop_front();
        done(std::move(answer));
    }
    // When the model still accepts the answer it loads again, so one more entry waits in loads
    // afterwards.
    void answerChange(Done answer) {
        auto done = std::move(changes.front());
        changes.pop_front();
        done(std::move(answer));
    }

    // One log across all four methods; it shows their relative order, which the separate queues
    // cannot.
    std::vector<std::string> calls;
    std::deque<std::function<void(Loaded)>> loads;
    std::deque<std::function<void(Done)>> changes;
};

bind::WritingStyle style(bool enabled, std::uint32_t learned, std::vector<bind::WritingStyleRow> rows = {}) {
    // Value-initialised, so fields the helper does not set start from their defaults.
    bind::WritingStyle s{};
    s.enabled = enabled;
    s.learnedTotal = learned;
    s.rows = std::move(rows);
    return s;
}

bind::WritingStyleRow row(bind::StyleSurface surface, std::vector<std::string> display) {
    bind::WritingStyleRow r{};
    r.surface = surface;
    r.display = std::move(display);
    return r;
}

// Stands in for problemMessage() with two texts, so the model tests can tell offline from the rest
// without depending on the real wording.
std::string message(Problem p) { return p == Problem::offline ? "网络不通" : "出错了"; }

class StyleModelTest : public ::testing::Test {
protected:
    // Must precede the model, which reads the user in its constructor. Without a user load()
    // returns early and there would be nothing to answer.
    void SetUp() override { account.setSignedIn("alice"); }
    FakeAccountModel account;
    // Shared with the model, so the waiting callbacks outlive a model the test destroys.
    std::shared_ptr<ManualPort> port = std::make_shared<ManualPort>();
};

// One model goes through four answers in turn: a failure with no style, a style, a failure with
// that style present, and an empty success. Each expectation depends on the state left by the step
// before.
TEST_F(StyleModelTest, LoadOutcomes) {
    StylePageModel model(account, port, message);
    // Progress is the view before any load has been asked for, too.
    EXPECT_EQ(model.view(), View::progress);
    model.load();
    port->answerLoad(base::failure(Problem::offline));
    EXPECT_EQ(model.view(), View::problemCard);
    EXPECT_EQ(model.problem(), "网络不通");

    model.load();
    port->answerLoad(std::optional<bind::WritingStyle>(style(false, 0)));
    EXPECT_EQ(model.view(), View::loaded);
    // A learned total of 0 leaves nothing to clear.
    EXPECT_FALSE(model.showsClear());
    EXPECT_EQ(model.problem(), std::nullopt);

    // A later failure keeps the style and shows its message under it; the session asks a refresh.
    model.load();
    port->answerLoad(base::failure(Problem::sessionExpired));
    EXPECT_EQ(model.view(), View::loaded);
    EXPECT_EQ(model.footnote(), "出错了");
    // Exactly one refresh: the offline failure above did not ask for one.
    EXPECT_EQ(account.calls(), std::vector<std::string>{"refresh"});

    model.load();
    // The call succeeds but carries no style, which drops the loaded one and its card.
    port->answerLoad(std::optional<bind::WritingStyle>());
    EXPECT_EQ(model.view(), View::nothing);
}

TEST_F(StyleModelTest, SwitchAndClear) {
    StylePageModel model(account, port, message);
    model.load();
    port->answerLoad(std::optional<bind::WritingStyle>(style(false, 3)));
    EXPECT_TRUE(model.showsClear());

    model.requestSwitch(true);  // asks, sends nothing
    EXPECT_TRUE(model.asking());
    model.answerConsent(false);
    EXPECT_FALSE(model.asking());
    // The log still holds just the first load, so neither the question nor the refusal reached the
    // service.
    EXPECT_EQ(port->calls, std::vector<std::string>{"load"});

    model.requestSwitch(true);
    model.answerConsent(true);
    port->answerChange(true);
    // The consent sent "set on"; the single answer then produced both the acknowledgement and the
    // reload.
    EXPECT_EQ(port->calls, (std::vector<std::string>{"load", "set on", "acknowledge", "load"}));
    // Completes that reload. Left waiting, it would be the one the next answerLoad() reaches.
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 3)));

    model.requestSwitch(false);  // at once, no prompt
    EXPECT_FALSE(model.asking());
    port->answerChange(base::failure(Problem::offline));
    EXPECT_EQ(model.status(), StylePageModel::switchFailed);
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 3)));
    EXPECT_TRUE(model.style()->enabled);
    // The successful reload removes only a load problem, so the note about the failed change is
    // still there.
    EXPECT_EQ(model.footnote(), StylePageModel::switchFailed);

    model.requestClear();
    EXPECT_TRUE(model.confirmClear());
    model.answerClear(false);
    // A refused clear queues no call.
    EXPECT_EQ(port->changes.size(), 0u);
    model.requestClear();
    model.answerClear(true);
    port->answerChange(base::failure(Problem::offline));
    // The newer failure replaces the switch note set earlier.
    EXPECT_EQ(model.status(), StylePageModel::clearFailed);
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 3)));
    model.requestClear();
    model.answerClear(true);
    port->answerChange(true);
    EXPECT_EQ(model.status(), std::nullopt);  // a success clears the note
}

// Three calls overlap a change of user: alice's load and change are still open when bob's load
// joins the queue. Alice's tickets carry generation 0 and the model has moved to 1, so both her
// answers must leave no trace.
TEST_F(StyleModelTest, AnotherUsersLateAnswersNeverLand) {
    StylePageModel model(account, port, message);
    model.load();                    // alice's load
    model.requestSwitch(false);      // alice's change
    account.setSignedIn("bob");      // empties and loads bob's
    EXPECT_EQ(model.view(), View::progress);
    ASSERT_EQ(port->loads.size(), 2u);
    // The oldest load is alice's. Had it landed, the view would be loaded with a total of 9.
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 9, {row(bind::StyleSurface::web, {"alice"})})));
    EXPECT_EQ(model.view(), View::progress);
    port->answerChange(base::failure(Problem::offline));
    // An accepted failure would have set the switch note and queued another reload.
    EXPECT_EQ(model.status(), std::nullopt);
    port->answerLoad(std::optional<bind::WritingStyle>(style(false, 0)));
    EXPECT_EQ(model.view(), View::loaded);
    // Bob's own answer is the first to land.
    EXPECT_EQ(model.style()->learnedTotal, 0u);

    account.setSignedIn(std::nullopt);  // nobody: empty, no load
    EXPECT_EQ(port->loads.size(), 0u);
    EXPECT_EQ(model.view(), View::progress);
}

TEST_F(StyleModelTest, AnswersAfterThePageIsGoneAreDropped) {
    auto model = std::make_unique<StylePageModel>(account, port, message);
    model->load();
    model.reset();
    // notSignedIn is chosen because handling it would call refresh() on the account, which
    // outlives the model and so can show that the answer was dropped.
    port->answerLoad(base::failure(Problem::notSignedIn));
    EXPECT_TRUE(account.calls().empty());
}

// Drives the real widgets over the same hand-completed port. The page passes no message function,
// so problem texts here come from problemMessage().
class StylePageTest : public StyleModelTest {
protected:
    std::unique_ptr<StylePage> makePage(QSize size = {854, 676}) {
        auto page = std::make_unique<StylePage>(account, prompts, port);
        page->resize(size);
        // Showing the page triggers its load, so one load is already waiting when makePage()
        // returns.
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    FakePromptPresenter prompts;
};

TEST_F(StylePageTest, ProgressProblemAndRetry) {
    auto page = makePage();
    EXPECT_TRUE(page->progress()->isVisible());
    EXPECT_FALSE(page->styleCard()->isVisible());
    port->answerLoad(base::failure(Problem::offline));
    EXPECT_TRUE(page->problemCard()->isVisible());
    EXPECT_EQ(page->problemText()->text().toStdString(), problemMessage(Problem::offline));
    qt::click(page->retryButton());
    // The first load was taken off by its answer, so this one belongs to the retry button.
    ASSERT_EQ(port->loads.size(), 1u);
    port->answerLoad(std::optional<bind::WritingStyle>(style(
        false, 12, {row(bind::StyleSurface::web, {"偏短句"}), row(bind::StyleSurface::keyboard, {"<b>口语</b>", "少用感叹号"})})));
    EXPECT_TRUE(page->styleCard()->isVisible());
    EXPECT_EQ(page->learnedLabel()->text(), "已学习 12 次");
    QStringList texts;
    for (auto* l : page->rows()->findChildren<QLabel*>()) texts << l->text();
    // Rows appear in the order of the answer, web first here, each heading before its lines. The
    // tagged line must keep its tags as text.
    EXPECT_EQ(texts, (QStringList{"网页学到的", "· 偏短句", "输入法学到的", "· <b>口语</b>", "· 少用感叹号"}));
    EXPECT_TRUE(page->clearButton()->isVisible());
}

TEST_F(StylePageTest, SwitchShowsOnlyTheLoadedValue) {
    auto page = makePage();
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 0)));
    EXPECT_FALSE(page->clearButton()->isVisible());
    // A failed switch-off: still on after the reload, with the note.
    qt::click(page->learningSwitch());
    // Checked before the port answers: the click alone must not move the switch.
    EXPECT_TRUE(page->learningSwitch()->value());
    port->answerChange(base::failure(Problem::offline));
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 0)));
    EXPECT_TRUE(page->learningSwitch()->value());
    EXPECT_TRUE(page->footnote()->isVisible());
    EXPECT_EQ(page->footnote()->text(), "没改成，请稍后重试");

    // Off, then on through the consent alert: "取消" sends nothing.
    qt::click(page->learningSwitch());
    // A success also removes the note left by the failed attempt; the reload then brings the new
    // value.
    port->answerChange(true);
    port->answerLoad(std::optional<bind::WritingStyle>(style(false, 0)));
    EXPECT_FALSE(page->learningSwitch()->value());
    qt::click(page->learningSwitch());
    ASSERT_TRUE(prompts.waiting());
    EXPECT_EQ(prompts.shown().back().message, "个性化风格");
    // The alert is open and nothing has been sent, so the switch still shows off.
    EXPECT_FALSE(page->learningSwitch()->value());
    // Button 1 is "取消", which is also the escape button.
    prompts.answer(1);
    EXPECT_TRUE(port->changes.empty());
    // Sets the answer in advance, so the next click runs through the consent to the port call
    // without a separate answer().
    prompts.script(0);
    qt::click(page->learningSwitch());
    EXPECT_EQ(port->calls.back(), "set on");
}

TEST_F(StylePageTest, ClearAsksFirst) {
    auto page = makePage();
    port->answerLoad(std::optional<bind::WritingStyle>(style(true, 4)));
    qt::click(page->clearButton());
    ASSERT_TRUE(prompts.waiting());
    EXPECT_EQ(prompts.shown().back().message, "清除个性化风格？");
    // The destructive button is the confirming one, index 0, which is also the answer given below.
    EXPECT_EQ(prompts.shown().back().destructiveButton, 0u);
    prompts.answer(0);
    EXPECT_EQ(port->calls.back(), "clear");
}

// Draws the three visible views at two window sizes. The port is shared by both rounds, so the
// three loads queued in each must be answered before the next page appears.
TEST_F(StylePageTest, Pngs) {
    for (QSize window : {QSize(1080, 720), QSize(900, 600)}) {
        // 1080x720 gives 854x676, the default size of makePage(), and 900x600 gives 674x556.
        const QSize area(window.width() - 216 - 10, window.height() - 34 - 10);
        const std::string size = std::to_string(window.width()) + "x" + std::to_string(window.height());
        auto page = makePage(area);
        // Two pictures are expected per view, light and dark; the size in the name keeps the
        // rounds apart.
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "style-progress-" + size).size(), 2u);
        port->answerLoad(base::failure(Problem::offline));
        QCoreApplication::processEvents();
        EXPECT_TRUE(qt::textFits(*page));
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "style-problem-" + size).size(), 2u);
        page->model().load();
        port->answerLoad(std::optional<bind::WritingStyle>(style(
            true, 1234,
            {row(bind::StyleSurface::web, {"偏短句，少用长定语", "常用“我们”而不是“大家”"}),
             row(bind::StyleSurface::keyboard, {"口语化，语气轻松", "很少用感叹号"})})));
        // A change that fails puts the note under the card, so the loaded picture includes the
        // footnote.
        page->model().requestSwitch(false);
        port->answerChange(base::failure(Problem::offline));
        // Answers the reload with a copy of the style already held, since the model moves the
        // answer into the place it was read from.
        port->answerLoad(std::optional<bind::WritingStyle>(*page->model().style()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(qt::textFits(*page));
        EXPECT_EQ(qt::captureLightAndDark(*page, pngDir(), "style-loaded-" + size).size(), 2u);
    }
}

}  // namespace
}  // namespace tavik::app
