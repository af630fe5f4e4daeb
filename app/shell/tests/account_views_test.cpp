// The account views offscreen: the alert and its answers, the privacy link, the Google waiting
// window and the sign-in page's header.
#include "app/kit/spaced_label.h"
#include "app/shell/account_model.h"
#include "app/shell/google_wait_window.h"
#include "app/shell/privacy_link.h"
#include "app/shell/prompt_dialog.h"
#include "app/shell/web_login_frame.h"
#include "app/testing/fake_url_opener.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"

#include <QAccessible>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;

// Puts the account dialogs and pages through clicks, key presses and closes offscreen, and checks
// which answers, cancels or opened addresses come out. AnswersThroughTheSystemPrompt goes the
// whole way from SystemPrompt through the Qt presenter to the dialog and back; the other dialog
// tests build a PromptDialog themselves. Key events are sent straight to a widget with sendEvent,
// which handles them before it returns, so no event loop has to run. A FakeUrlOpener stands behind
// the links and keeps the addresses it let through.
void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

Prompt signOutPrompt() { return AccountModel::signOutPrompt(); }

TEST(PromptDialog, AnswersThroughTheSystemPrompt) {
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scope(main);
    FakeUrlOpener opener;
    QtPromptPresenter presenter(opener);
    os::frontmost::FakeFrontmost frontmost;
    SystemPrompt prompts(presenter, frontmost);

    struct Row {
        const char* name;
        std::function<void(PromptDialog&)> act;
        std::optional<int> response;
        bool checked;
    };
    // Escape and a plain close both give 1001, so button 1 serves as the escape button of the
    // sign-out prompt. checked tells whether the box was ticked.
    const std::vector<Row> rows = {
        {"first button with the box ticked",
         [](PromptDialog& d) {
             d.checkBox()->setChecked(true);
             d.button(0)->click();
         },
         1000, true},
        {"Escape", [](PromptDialog& d) { pressEscape(&d); }, 1001, false},
        {"closed by the window manager", [](PromptDialog& d) { d.close(); }, 1001, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<PromptResult> answer;
        prompts.run(signOutPrompt(), false, [&](PromptResult r) { answer = r; });
        main.run_pending();
        ASSERT_NE(presenter.current(), nullptr);
        EXPECT_TRUE(qt::textFits(*presenter.current()));
        row.act(*presenter.current());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->response, row.response);
        EXPECT_EQ(answer->checked, row.checked);
        EXPECT_FALSE(prompts.active());
        // No event loop runs between the rows, so widgets handed to deleteLater() would pile up;
        // this deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(PromptDialog, FieldAndNoEscapeButton) {
    FakeUrlOpener opener;
    Prompt p;
    p.message = "填写邀请码";
    p.accessory = Prompt::Accessory::textField;
    p.accessoryText = "邀请码";
    p.buttons = {"继续"};
    PromptDialog dialog(p, opener);
    ASSERT_NE(dialog.field(), nullptr);
    EXPECT_EQ(dialog.field()->size(), QSize(240, 24));
    EXPECT_EQ(dialog.field()->placeholderText(), QString::fromUtf8("邀请码"));
    dialog.field()->setText(" ab ");
    dialog.show();
    pressEscape(&dialog);
    // No escapeButton was set, so Escape gives no response instead of picking the only button. The
    // typed text still comes back, with its outer blanks kept.
    EXPECT_EQ(dialog.result().response, std::nullopt);
    EXPECT_EQ(dialog.result().text, " ab ");
}

TEST(PromptDialog, InformativeTextShownWholeWithNoShortLastLineNorSplitName) {
    FakeUrlOpener opener;
    const auto recipients = AccountModel::recipientsLine(
        {{"甲", bind::AiRegion::unitedStates}, {"乙", bind::AiRegion::singapore}, {"丙", bind::AiRegion::chinaMainland}},
        "zh_CN");
    for (const Prompt& prompt : {signOutPrompt(), AccountModel::aiProcessingPrompt(recipients, "https://tavik.test/privacy")}) {
        SCOPED_TRACE(prompt.message);
        PromptDialog dialog(prompt, opener);
        dialog.show();  // sized as the presenter shows it, at most as wide as it may be
        EXPECT_TRUE(qt::textFits(dialog));
        auto* info = dialog.findChild<SpacedLabel*>();
        ASSERT_NE(info, nullptr);
        const QStringList lines = info->lines(info->contentsRect().width());
        EXPECT_GE(lines.back().trimmed().size(), SpacedLabel::shortestTail) << lines.join(u'|').toStdString();
        // A name in 「」 broken over two lines would leave a 「 without its 」 on the first line, a
        // count of 1 against 0.
        for (const QString& line : lines)
            EXPECT_EQ(line.count(u'「'), line.count(u'」')) << line.toStdString();
    }
}

TEST(PromptDialog, ReturnAnswersTheDefaultButtonWhileThePrivacyLinkHasFocus) {
    FakeUrlOpener opener;
    PromptDialog dialog(AccountModel::aiProcessingPrompt("甲", "https://tavik.test/privacy"), opener);
    dialog.show();
    auto* link = dialog.findChild<PrivacyLinkButton*>();
    ASSERT_NE(link, nullptr);
    link->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The link has the focus and gets the key itself, so it must leave Return to the dialog rather
    // than treat it as a click. The answer is then button 0, which is 1000.
    QApplication::sendEvent(link, &press);
    EXPECT_TRUE(opener.opened().empty());
    EXPECT_EQ(dialog.result().response, std::optional<int>(1000));
}

TEST(PrivacyLink, FlatUnderlinedLinkThatOpensItsAddress) {
    FakeUrlOpener opener;
    std::unique_ptr<QPushButton> link(PrivacyLink::button("https://tavik.test/privacy", opener));
    EXPECT_TRUE(link->isFlat());
    EXPECT_TRUE(link->font().underline());
    EXPECT_LT(link->font().pointSizeF(), QApplication::font().pointSizeF() + 0.01);
    EXPECT_EQ(link->text(), QString::fromUtf8("隐私政策"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Link);
    link->click();
    std::unique_ptr<QPushButton> plain(PrivacyLink::button("http://tavik.test/privacy", opener));
    // The button can be made and clicked with an http address; the opener is what refuses it, so
    // only the https one is recorded.
    plain->click();
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://tavik.test/privacy"}));
}

TEST(GoogleWaitWindow, CancelOnceAndDismissQuietly) {
    int cancels = 0;
    QtAuthWaitPresenter wait;
    wait.show([&] { ++cancels; });
    ASSERT_NE(wait.window(), nullptr);
    EXPECT_TRUE(qt::textFits(*wait.window()));
    wait.window()->findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(cancels, 1);
    wait.show([&] { ++cancels; });
    pressEscape(wait.window());
    EXPECT_EQ(cancels, 2);
    wait.show([&] { ++cancels; });
    // hide() must stay silent: calling the callback here would report a cancel that no user made,
    // and the count would be 3.
    wait.hide();  // the session ended on its own
    EXPECT_EQ(cancels, 2);
}

TEST(WebLoginFrame, CancelAndEscape) {
    int cancels = 0;
    WebLoginFrame frame(nullptr, [&] { ++cancels; });
    frame.resize(480, 680);
    frame.show();
    frame.findChild<QPushButton*>("cancel")->click();
    // The frame does not shut itself off after the first cancel: the click and the Escape each
    // reach the callback, so its owner must cope with a second call.
    pressEscape(&frame);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(qt::textFits(frame));
}

}  // namespace
}  // namespace tavik::app
