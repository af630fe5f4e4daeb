// Every copy the application offers, pasted by another X client on the test display: the history
// row's copy (its button and its "复制" action), the feed's "复制原文" and "复制原话" (history page
// and home feed alike), the sheets' copy blocks, and the dictation's paste step; and a selection in
// a row's text, pasted from PRIMARY as a middle click does. The reader is a
// process of its own asking for UTF8_STRING, as xclip and the toolkits do; our process serves the
// selection from its event loop meanwhile. Every wait has a deadline.
#include "app/pages/history/history_feed_model.h"
#include "app/pages/history/history_row.h"
#include "app/pages/history/history_row_model.h"
#include "app/pages/history/sheets/copy_block.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_history_save_model.h"
#include "app/testing/paper_feed_services.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindow>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace tavik::app {
namespace {

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

struct XcbApplication : ::testing::Environment {
    static inline QApplication* app = nullptr;
    static inline std::unique_ptr<os::dispatch::QtMainExecutor> executor;
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "tavik-clipboard-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        executor = std::make_unique<os::dispatch::QtMainExecutor>();
        os::dispatch::install_main_executor(executor.get());
    }
    void TearDown() override {
        os::dispatch::install_main_executor(nullptr);
        executor.reset();
        delete app;
    }
};
const bool registered = (::testing::AddGlobalTestEnvironment(new XcbApplication), true);

// What the reader process got for `target` of `selection`; none when the owner refused it or no
// answer came.
std::optional<std::string> pasteElsewhere(const char* target = "UTF8_STRING", const char* selection = "CLIPBOARD") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string path = TAVIK_CLIPBOARD_READER_PATH;
    std::string targetArg = target, selectionArg = selection;
    char* argv[] = {path.data(), targetArg.data(), selectionArg.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    int status = -1;
    // Our loop serves the selection request while the reader waits for it.
    const bool ended = testing::qt::serveUntil(
        [&] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
            return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        10'000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

platform::InputHistory::Entry entry(std::string result, std::string source) {
    platform::InputHistory::Entry e;
    e.id = "e1";
    e.result = std::move(result);
    e.source = std::move(source);
    e.createdAt = 1'700'000'000'000;
    return e;
}

TEST(HistoryClipboardX11, EveryCopyPastesIntoAPlainClient) {
    os::pasteboard::QtPasteboard pasteboard;
    FakeAccountModel account;
    account.setSignedIn("u1");
    FakeHistorySaveModel saves;
    HistoryFeedModel::Services services = paperFeedServices();
    services.actions = [](const platform::InputHistory::Entry&) {
        bind::HistoryEntryActions a;
        a.tidiedFrom = "嗯那个明天三点开会";
        return a;
    };
    HistoryFeedModel feed(account, saves, pasteboard, [] {}, services);
    HistoryRowModel row(entry("明天下午三点开会。", ""), pasteboard, *XcbApplication::executor);
    const auto withSource = entry("Could you send me the slides?", "幻灯片发我 ✓");

    struct Copy {
        const char* what;
        std::function<void()> copy;
        std::string text;
    };
    const Copy copies[] = {
        {"the row's copy button and its 复制 action", [&] { row.copy(); }, "明天下午三点开会。"},
        {"复制原文", [&] { feed.perform(HistoryMenuItem::Action::copySource, withSource); }, "幻灯片发我 ✓"},
        {"复制原话", [&] { feed.perform(HistoryMenuItem::Action::copyTidied, withSource); }, "嗯那个明天三点开会"},
        {"a sheet's copy block", [&] { CopyBlock{"结果", "新的一版\n第二行"}.copy(pasteboard); }, "新的一版\n第二行"},
        {"the paste step", [&] { pasteboard.writeText("听写的字", nullptr); }, "听写的字"},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.what);
        pasteboard.restore({{{"text/plain", "before"}}});
        c.copy();
        EXPECT_EQ(pasteElsewhere(), c.text);
        // Another Qt program enables its Paste for it.
        EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasText());
    }
    // The history copies answer the plain-text target as well.
    feed.perform(HistoryMenuItem::Action::copySource, withSource);
    EXPECT_EQ(pasteElsewhere("text/plain"), "幻灯片发我 ✓");
}

// A left-button event at `at` of `widget`, as the window system delivers it.
void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// What a middle click pastes: a selection in a row's text is offered as PRIMARY, whether made by a
// double click on a word (press, release, double click, release, as Qt delivers one) or a drag.
TEST(HistoryClipboardX11, ASelectionInARowIsWhatAMiddleClickPastes) {
    os::pasteboard::QtPasteboard pasteboard;
    HistoryRow row(entry("Could you send me the slides before the meeting?", ""), false, std::nullopt, nullptr,
                   pasteboard);
    row.resize(640, row.sizeHint().height());
    row.show();
    ASSERT_TRUE(testing::qt::serveUntil([&] { return row.isVisible() && row.windowHandle()->isExposed(); }, 5000));
    row.setHovering(true);  // the pointer passes over the row before a press on its text
    QLabel* text = row.resultLabel();
    ASSERT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Where a piece of the text's one line is: its first character's middle, and its last's.
    const QFontMetrics metrics(text->font());
    const QRect room = text->contentsRect();
    const auto at = [&](const QString& piece, bool end) {
        const QString before = text->text().left(text->text().indexOf(piece) + (end ? piece.size() - 1 : 0));
        const QString glyph = text->text().mid(before.size(), 1);
        return QPoint(room.left() + metrics.horizontalAdvance(before) + metrics.horizontalAdvance(glyph) / 2,
                      room.top() + metrics.height() / 2);
    };
    struct Selection {
        const char* how;
        std::function<void()> select;
        std::string text;
    };
    const Selection selections[] = {
        {"a double click",
         [&] {
             const QPoint word = at("slides", false);
             mouse(text, QEvent::MouseButtonPress, word, Qt::LeftButton);
             mouse(text, QEvent::MouseButtonRelease, word, Qt::NoButton);
             mouse(text, QEvent::MouseButtonDblClick, word, Qt::LeftButton);
             mouse(text, QEvent::MouseButtonRelease, word, Qt::NoButton);
         },
         "slides"},
        {"a drag",
         [&] {
             mouse(text, QEvent::MouseButtonPress, at("send", false) - QPoint(metrics.horizontalAdvance('s') / 2, 0),
                   Qt::LeftButton);
             const QPoint end = at("me", true) + QPoint(metrics.horizontalAdvance('e') / 2, 0);
             mouse(text, QEvent::MouseMove, end, Qt::LeftButton);
             mouse(text, QEvent::MouseButtonRelease, end, Qt::NoButton);
         },
         "send me"},
    };
    for (const Selection& s : selections) {
        SCOPED_TRACE(s.how);
        QApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Selection);
        ASSERT_EQ(pasteElsewhere("UTF8_STRING", "PRIMARY"), "before");
        s.select();
        EXPECT_EQ(text->selectedText().toStdString(), s.text);
        EXPECT_EQ(pasteElsewhere("UTF8_STRING", "PRIMARY"), s.text);
    }
}

}  // namespace
}  // namespace tavik::app
