// The onboarding window on the test display as the dictation target: the real text inserter
// (the accessibility bus, the X11 active window, the Qt clipboard and XTest) pastes into the
// practice box of the shown window, a rewrite reads its selection in-process, and the clipboard
// comes back afterwards. Every wait has a deadline.
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/text_inserter.h"
#include "app/onboarding/lessons/lesson_views.h"
#include "app/onboarding/onboarding_window.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/testing/fake_recorder.h"
#include "app/testing/fake_url_opener.h"
#include "os/frontmost/x11_frontmost.h"
#include "os/keys/xtest_key_synth.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavik::app {
namespace {

using Desktop = testing::QtDesktopEnvironment;
using Phase = VoiceControllerInterface::Phase;
using Step = OnboardingStep;
using testing::qt::serveUntil;

const bool relaxed = testing::relaunchWithoutStrictStringChecks();
const bool registered = (::testing::AddGlobalTestEnvironment(new Desktop), true);

TEST(OnboardingX11, TheRealInserterPastesIntoThePracticeBoxAndReadsItsSelection) {
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    FakeAppModel model;
    FakeAccountModel account;
    model.setAccount(account);
    FakeUrlOpener opener;
    auto defaults = std::make_shared<os::defaults::MemoryDefaults>();
    OnboardingWindowController controller({&model, defaults, [] { return std::make_shared<FakeRecorder>(); },
                                           std::make_shared<QtFocusProbe>(), nullptr, [](std::string_view) {},
                                           qtOnboardingWindows(opener)});
    controller.show(std::nullopt, false);
    std::shared_ptr<OnboardingFlow> flow = controller.flow();
    ASSERT_TRUE(flow);
    flow->go(Step::dictate);
    OnboardingWindowWidget* window = currentOnboardingWindow();
    ASSERT_NE(window, nullptr);

    os::frontmost::X11Frontmost frontmost;
    os::pasteboard::QtPasteboard pasteboard;
    os::keys::XTestKeySynth keys{nullptr};
    QtOwnSelection own;
    TextInserter inserter({Desktop::accessibility(), frontmost, pasteboard, keys, own, [](std::string_view) {}});
    auto box = [&] { return window->findChild<PracticeEditor*>(); };
    // Our window in front with the practice box focused, as the lesson leaves it.
    auto boxInFront = [&] {
        return serveUntil([&] {
            window->activateWindow();
            return box() && box()->hasFocus() && frontmost.selfActive();
        }, 10'000);
    };
    auto insert = [&](const std::string& text) {
        std::optional<TextInserter::Outcome> outcome;
        inserter.insert(text, [&](TextInserter::Outcome o) { outcome = o; });
        serveUntil([&] { return outcome.has_value(); }, 10'000);
        return outcome;
    };
    auto clipboardText = [] { return QApplication::clipboard()->text().toStdString(); };

    ASSERT_TRUE(boxInFront());
    pasteboard.restore({{{"text/plain", "before"}}});
    model.voice().setAction(VoiceAction::dictate);
    model.voice().setPhase(Phase::listening());
    EXPECT_EQ(insert("明天下午三点见"), TextInserter::Outcome::pasted);
    EXPECT_TRUE(serveUntil([&] { return box()->toPlainText() == QStringLiteral("明天下午三点见"); }, 10'000))
        << box()->toPlainText().toStdString();
    model.voice().setPhase(Phase::done());
    EXPECT_EQ(flow->learned()->count(VoiceAction::dictate), 1u);
    model.voice().setPhase(Phase::idle());
    EXPECT_TRUE(serveUntil([&] { return clipboardText() == "before"; }, 8'000)) << clipboardText();

    // The rewrite lesson selects its sentence; the selection is read through Qt and the paste replaces it.
    flow->go(Step::rewrite);
    ASSERT_TRUE(boxInFront());
    ASSERT_TRUE(serveUntil([&] { return *flow->practiceSelected() == 32; }, 10'000));
    const std::optional<TextInserter::Selection> selection = inserter.readSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->pid, ::getpid());
    EXPECT_EQ(selection->range, (TextInserter::Range{0, 32, TextInserter::Range::Unit::utf16}));
    const std::string rewritten = "明天的会我参加不了，请各位先开。";
    EXPECT_EQ(insert(rewritten), TextInserter::Outcome::pasted);
    EXPECT_TRUE(serveUntil([&] { return box()->toPlainText().toStdString() == rewritten; }, 10'000))
        << box()->toPlainText().toStdString();
    EXPECT_TRUE(serveUntil([&] { return clipboardText() == "before"; }, 8'000)) << clipboardText();

    window->close();
    serveUntil([&] { return !controller.hasWindow(); }, 5'000);
}

}  // namespace
}  // namespace tavik::app
