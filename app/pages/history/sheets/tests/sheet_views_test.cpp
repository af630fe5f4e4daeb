// The sheets offscreen: every state captured light and dark, scrolling past 460, Escape refused
// while input is unsent, and copying from a block.
#include "app/pages/history/sheets/feedback_sheet.h"
#include "app/pages/history/sheets/history_save_sheet.h"
#include "app/pages/history/sheets/history_sheets.h"
#include "app/pages/history/sheets/retidy_sheet.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_history_save_model.h"
#include "cloud/jobs/history_saving.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"
#include "testing/temp_container.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;
using platform::InputHistory;

// Set TAVIK_PNG_DIR to collect the captures in a chosen place; otherwise they go to a folder under
// the system's temporary directory.
std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-history-sheets-png";
}

// sendEvent delivers at once and straight to the target, so no window needs to be active. The
// release is sent even if the press closed the sheet, which works because Qt's delete-on-close
// defers the deletion.
void key(QWidget* target, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, modifiers);
    QApplication::sendEvent(target, &release);
}

// Handling one event can post others, such as a new layout, so a few passes are made. Deferred
// deletions are not covered: tests that need them flush them separately.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Matches the exact text and skips hidden buttons, so the sheet must be shown first. Gives null
// when nothing matches, which some tests use to check that a button is absent.
QPushButton* button(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

bool shows(QWidget& root, const QString& text) {
    for (auto* l : root.findChildren<QLabel*>())
        if (l->text() == text && l->isVisible()) return true;
    return false;
}

// With the default texts the result differs from the raw words, so the sheet has an earlier
// version to show. Passing the same text twice gives an entry without one.
InputHistory::Entry tidied(std::string raw = "嗯那个明天下午三点开会，记得带上电脑", std::string result = "明天下午三点开会，记得带上电脑。") {
    InputHistory::Entry e;
    e.id = "E1";
    e.kind = InputHistory::Kind::voice;
    e.raw = std::move(raw);
    e.result = std::move(result);
    e.createdAt = 1'700'000'000'000;
    return e;
}

// No cloud runs here: the models' calls are replaced by hooks that keep the callback, and each
// test decides when and with what to answer.
class SheetViewsTest : public testing::TempContainerTest {
protected:
    SheetViewsTest() : scoped(main) {
        cloud::HistoryAssistGate::setDefaultsForTesting(std::make_shared<os::defaults::MemoryDefaults>());
        account.setSignedIn(std::string("user-1"));
    }
    // The gate's store is static and would otherwise carry over into the next test.
    ~SheetViewsTest() override { cloud::HistoryAssistGate::setDefaultsForTesting(std::nullopt); }

    std::shared_ptr<RetidySheetModel> retidyModel(InputHistory::Entry entry = tidied()) {
        RetidySheetModel::Environment env;
        // Only the latest callback is kept. Starting a second model replaces the first one's, so
        // the first has to be answered before that.
        env.retidy = [this](bind::RetidyRequest, auto done) { retidyAnswer = std::move(done); };
        // Level and terms are fixed as well, so no stored settings affect the sheet.
        env.storedLevel = [] { return std::nullopt; };
        env.terms = [] { return std::vector<std::string>{}; };
        env.clock = &main;
        return RetidySheetModel::create(std::move(entry), account, [] {}, std::move(env));
    }
    std::shared_ptr<FeedbackSheetModel> feedbackModel() {
        FeedbackSheetModel::Environment env;
        // Sending again stores a new callback here, which is how one test can answer first with a
        // failure and then with success.
        env.feedback = [this](bind::FeedbackRequest, auto done) { feedbackAnswer = std::move(done); };
        auto entry = tidied();
        return FeedbackSheetModel::create(entry, [] {}, entry.result, std::move(env));
    }
    // A scrolling sheet is left out of the fit check: its viewport cuts the column on purpose.
    void capture(QWidget& sheet, const std::string& stem, bool fits = true) {
        // Shows the sheet and lets its layout settle before anything is measured, so callers need
        // not do so themselves.
        sheet.show();
        settle();
        if (fits) { EXPECT_TRUE(qt::textFits(sheet)) << stem; }
        // One picture for light and one for dark, hence 2.
        EXPECT_EQ(qt::captureLightAndDark(sheet, pngDir(), stem).size(), 2u) << stem;
    }

    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    FakeAccountModel account;
    FakeHistorySaveModel saves;
    os::pasteboard::FakePasteboard board;
    std::function<void(RetidySheetModel::Answer)> retidyAnswer;
    std::function<void(FeedbackSheetModel::Answer)> feedbackAnswer;
};

TEST_F(SheetViewsTest, RetidyStates) {
    auto waiting = retidyModel();
    RetidySheet sheet(waiting, nullptr, &board);
    // The sheet is built before the start and follows the model from there on, so the waiting
    // state arrives as a change.
    waiting->start();
    capture(sheet, "retidy-waiting");
    EXPECT_TRUE(shows(sheet, "正在整理"));
    EXPECT_TRUE(shows(sheet, "之前的整理"));

    // Answers directly on the test's thread; capture() then processes the events that update the
    // sheet.
    retidyAnswer(bind::RetidyResult{"id", std::string("明天下午三点开会，记得带电脑。"), bind::TidyStatus::ok});
    capture(sheet, "retidy-done");
    EXPECT_TRUE(shows(sheet, "新的一版"));
    EXPECT_FALSE(shows(sheet, "正在整理"));

    // An entry that is no tidy: no earlier version.
    auto plain = tidied("今天天气不错", "今天天气不错");
    auto failing = retidyModel(plain);
    RetidySheet failed(failing, nullptr, &board);
    failing->start();
    // By now the slot holds the second model's callback, so this answer goes to the failing sheet
    // and leaves the first one alone.
    retidyAnswer(bind::RetidyResult{"id", std::nullopt, bind::TidyStatus::rateLimited});
    capture(failed, "retidy-failed");
    EXPECT_FALSE(shows(failed, "之前的整理"));
    EXPECT_TRUE(shows(failed, "这次没整理成：操作太快了"));
}

TEST_F(SheetViewsTest, ClosingTheRetidySheetDropsALateAnswer) {
    auto model = retidyModel();
    bool closed = false;
    // On the heap, because with WA_DeleteOnClose the sheet deletes itself; a sheet on the stack
    // would be destroyed twice.
    auto* sheet = new RetidySheet(model, nullptr, &board);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->onClosed([&closed] { closed = true; });
    sheet->show();
    model->start();
    key(sheet, Qt::Key_Return);  // "完成" is the default button
    settle();
    EXPECT_TRUE(closed);
    // Closing the view also closes the model, and that flag keeps the late answer out of the
    // history.
    EXPECT_TRUE(model->closed());
    // processEvents() leaves deferred deletions waiting, so this makes sure the sheet is really
    // gone before the answer arrives. The test's own pointer still holds the model.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    retidyAnswer(bind::RetidyResult{"id", std::string("新的"), bind::TidyStatus::ok});
    EXPECT_TRUE(InputHistory::load(main.wall_ms()).empty());
}

TEST_F(SheetViewsTest, TallContentScrollsUnderAFixedTitleAndButtons) {
    std::string raw;
    for (int i = 0; i < 60; ++i) raw += "这是很长的一段原话，用来撑高内容。";
    // The extra "。" makes the result differ from the raw words, so the long text appears twice and
    // the column grows well past the limit.
    auto model = retidyModel(tidied(raw, raw + "。"));
    RetidySheet sheet(model, nullptr, &board);
    sheet.show();
    settle();
    EXPECT_EQ(sheet.width(), 540);
    // The scroll area grows with its content up to 460 and then scrolls. The short sheet below
    // must stay under that height and show no bar.
    EXPECT_EQ(sheet.scrollArea()->height(), 460);
    EXPECT_TRUE(sheet.scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_GT(sheet.scrollArea()->verticalScrollBar()->maximum(), 0);
    const QRect inside = sheet.rect();
    EXPECT_TRUE(inside.contains(sheet.titleLabel()->geometry()));
    auto* finish = button(sheet, "完成");
    ASSERT_NE(finish, nullptr);
    // The button's position is mapped into the sheet's coordinates, because its own geometry is
    // relative to whatever widget holds it.
    EXPECT_TRUE(inside.contains(QRect(finish->mapTo(&sheet, QPoint(0, 0)), finish->size())));
    capture(sheet, "retidy-scrolling", false);

    // Short content makes the scroll area shorter.
    auto small = retidyModel(tidied("短", "短。"));
    RetidySheet shortSheet(small, nullptr, &board);
    shortSheet.show();
    settle();
    EXPECT_LT(shortSheet.scrollArea()->height(), 460);
    EXPECT_FALSE(shortSheet.scrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(SheetViewsTest, FeedbackStepsAndDiscard) {
    auto model = feedbackModel();
    FeedbackSheet sheet(model, nullptr, &board);
    capture(sheet, "feedback-editing");
    ASSERT_NE(sheet.correctedEditor(), nullptr);
    // Measured on the widget around the editor, not on the editor itself.
    EXPECT_GE(sheet.correctedEditor()->parentWidget()->height(), 110);

    // Escape closes an untouched sheet, but not one with input.
    sheet.correctedEditor()->setPlainText("明天下午三点开会，记得带电脑。");
    sheet.noteEditor()->setPlainText("少了一个字");
    key(&sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isVisible());
    // Closing the window is refused just like Escape, so both ways out keep the input.
    sheet.close();
    settle();
    EXPECT_TRUE(sheet.isVisible());

    int asked = 0;
    bool discard = false;
    // Stands in for the discard question, which would otherwise wait for a click. The answer stays
    // false here, meaning that the user goes on writing.
    sheet.setDiscardAnswerForTesting([&] {
        ++asked;
        return discard;
    });
    button(sheet, "取消")->click();
    // Cancel asks once and obeys the answer, while Escape and close() above simply did nothing.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(model->note(), "少了一个字");  // "继续填写" keeps the input

    button(sheet, "下一步")->click();
    settle();
    // Both headings appear because both fields were filled in; a field without content is not part
    // of the draft.
    EXPECT_TRUE(shows(sheet, "应该是"));
    EXPECT_TRUE(shows(sheet, "说明"));
    capture(sheet, "feedback-confirming");

    button(sheet, "发送")->click();
    settle();
    // Both buttons are off while the call is under way, so the draft can be neither sent twice nor
    // changed.
    EXPECT_FALSE(button(sheet, "发送")->isEnabled());
    EXPECT_FALSE(button(sheet, "返回修改")->isEnabled());
    feedbackAnswer(base::failure(cloud::CloudError(bind::ServiceError::Offline{})));
    settle();
    // After the failure the same step can send again, and the next click stores a fresh callback
    // for the second answer.
    EXPECT_TRUE(button(sheet, "发送")->isEnabled());
    capture(sheet, "feedback-failed");

    button(sheet, "发送")->click();
    feedbackAnswer(true);
    settle();
    EXPECT_TRUE(shows(sheet, "已发送，谢谢。"));
    capture(sheet, "feedback-sent");
    key(&sheet, Qt::Key_Escape);  // nothing unsent any more
    settle();
    EXPECT_FALSE(sheet.isVisible());

    // Made without a parent, so the test owns the box and has to delete it.
    std::unique_ptr<QMessageBox> box(FeedbackSheet::makeDiscardBox(nullptr));
    capture(*box, "feedback-discard");
    // This is the object name Qt itself gives the label for the informative text; QMessageBox has
    // no accessor for that label.
    auto* note = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(note, nullptr);
    EXPECT_LT(note->height(), 2 * note->fontMetrics().lineSpacing());  // one line, no "存。" alone below
}

TEST_F(SheetViewsTest, FeedbackCancelWithoutInputClosesAtOnce) {
    auto model = feedbackModel();
    FeedbackSheet sheet(model, nullptr, &board);
    int asked = 0;
    // The comma counts the question and then agrees to discard. The sheet would close either way,
    // so only the count shows that nobody was asked.
    sheet.setDiscardAnswerForTesting([&] { return ++asked, true; });
    sheet.show();
    button(sheet, "取消")->click();
    settle();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SheetViewsTest, CopyBlockTextIsSelectableAndCopies) {
    CopyBlockView block({"原话", "第一行\n第二行"}, &board);
    block.resize(480, 120);
    block.show();
    settle();
    auto* label = block.textLabel();
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The keyboard copy takes just the selected text, so the whole text is selected first and the
    // label given the focus.
    label->setSelection(0, static_cast<int>(label->text().size()));
    label->setFocus();
    key(label, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C is handled by the label and reaches Qt's clipboard, while the button below writes to
    // the pasteboard passed in. The two ways are therefore checked in different places.
    EXPECT_EQ(QApplication::clipboard()->text(), QString("第一行\n第二行"));

    button(block, "复制")->click();
    EXPECT_EQ(board.current(), (os::pasteboard::Contents{{{"text/plain", "第一行\n第二行"}}}));
}

cloud::HistorySaving::Failure failure(const std::string& id, bind::CloudProblem problem, std::string text) {
    InputHistory::Entry e;
    e.id = id;
    e.result = std::move(text);
    return {{e}, problem};
}

TEST_F(SheetViewsTest, SaveReportVariants) {
    const std::string longText(400, 'x');
    std::string longChinese;
    // Five characters, 80 times, make a 400-character entry. capture() then checks that the text
    // around it still fits.
    for (int i = 0; i < 80; ++i) longChinese += "很长的条目";
    struct Variant {
        const char* stem;
        cloud::HistorySaving::Report report;
        std::vector<QString> seen;
        std::vector<QString> unseen;
    };
    // A count of zero has no line of its own, which the unseen texts check. In the sign-in variant
    // the expired session is last in the list and still decides the button.
    const Variant variants[] = {
        {"save-saved", {"R", 3, {}}, {"已存 3 条", "在 Tavik 的「输入法存档」文件夹"}, {"没存成 0 条"}},
        {"save-offline",
         {"R", 0, {failure("A", bind::CloudProblem::offline, "第一条"), failure("B", bind::CloudProblem::offline, "第二条")}},
         {"重试没存成的", "没存成 2 条"},
         {"已存 0 条"}},
        {"save-sign-in",
         {"R", 2,
          {failure("A", bind::CloudProblem::offline, longChinese),
           failure("B", bind::CloudProblem::tooLong, "第二条"),
           failure("C", bind::CloudProblem::sessionExpired, "第三条")}},
         {"已存 2 条", "去登录", "没存成 3 条"},
         {}},
        {"save-no-action", {"R", 0, {failure("A", bind::CloudProblem::tooLong, "太长的一条")}}, {"没存成 1 条"}, {}},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.stem);
        saves.setReport(v.report);
        HistorySaveSheet sheet(std::make_unique<HistorySaveSheetModel>(v.report, account, saves, [](MainPage) {}, [] {}));
        capture(sheet, v.stem);
        // An expected text may be on a label or on a button, since the action's caption is listed
        // along with the counts.
        for (const auto& t : v.seen) EXPECT_TRUE(shows(sheet, t) || button(sheet, t)) << t.toStdString();
        for (const auto& t : v.unseen) EXPECT_FALSE(shows(sheet, t)) << t.toStdString();
        // A too-long entry offers nothing to do, so neither action button may be there.
        if (std::string(v.stem) == "save-no-action") {
            EXPECT_EQ(button(sheet, "去登录"), nullptr);
            EXPECT_EQ(button(sheet, "重试没存成的"), nullptr);
        }
    }
}

TEST_F(SheetViewsTest, SaveRetryInPlaceAndSignIn) {
    const cloud::HistorySaving::Report report{
        "R", 1, {failure("A", bind::CloudProblem::offline, "第一条"), failure("B", bind::CloudProblem::offline, "第二条")}};
    saves.setReport(report);
    HistorySaveSheet sheet(std::make_unique<HistorySaveSheetModel>(report, account, saves, [](MainPage) {}, [] {}));
    sheet.show();
    settle();
    button(sheet, "重试没存成的")->click();
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"retry R"});
    // The fake only notes the retry, so the test plays the running save itself by setting the
    // state and then the report.
    saves.setSaving(true);
    settle();
    EXPECT_FALSE(button(sheet, "重试没存成的")->isEnabled());
    EXPECT_FALSE(button(sheet, "完成")->isEnabled());
    capture(sheet, "save-retrying");
    // The same id "R" lets the open sheet take over the new report: 1 saved before and 2 retried
    // make 3.
    saves.setReport(cloud::HistorySaving::Report{"R", 3, {}});
    saves.setSaving(false);
    settle();
    EXPECT_TRUE(shows(sheet, "已存 3 条"));
    EXPECT_FALSE(shows(sheet, "没存成 2 条"));

    // Through the feed's entry point: "去登录" closes, then the account page.
    std::vector<std::string> events;
    HistorySheetServices services{account, saves, [&events](MainPage p) { events.push_back(std::string(p.rawValue())); }, {}, &board};
    const cloud::HistorySaving::Report expired{"S", 0, {failure("A", bind::CloudProblem::sessionExpired, "一条")}};
    // A QPointer turns null when its widget is destroyed, so the check at the end shows that the
    // sheet deleted itself.
    QPointer<SheetFrame> open = openHistorySaveSheet(nullptr, services, expired, [&events] { events.emplace_back("closed"); });
    settle();
    button(*open, "去登录")->click();
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The order is part of the check: the feed hears that the sheet has closed before the account
    // page opens.
    EXPECT_EQ(events, (std::vector<std::string>{"closed", "account"}));
    EXPECT_TRUE(open.isNull());
}

}  // namespace
}  // namespace tavik::app
