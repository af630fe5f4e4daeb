// Text insertion against real fields: the desktop helper's Qt line edits and the GTK helper's
// entries and text view on the test display, reached through the accessibility bus, the X11
// active window, the Qt clipboard and XTest. Every wait has a deadline; the bus launcher and each
// helper are started and stopped by pid.
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/text_inserter.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "os/accessibility/atspi_accessibility.h"
#include "os/dispatch/qt_main_executor.h"
#include "os/frontmost/x11_frontmost.h"
#include "os/keys/xtest_key_synth.h"
#include "os/pasteboard/qt_pasteboard.h"
#include "testing/desktop/a11y_bus.h"
#include "testing/desktop/desktop_helper.h"
#include "testing/desktop/gtk_helper.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/desktop/swing_helper.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMimeData>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using Outcome = TextInserter::Outcome;
using testing::DesktopHelper;
using testing::GtkHelper;

// Posts a call to the GUI thread from a thread of its own, again and again, and checks that each
// one runs within its deadline (longer than any bounded wait of the test thread's own). A GUI
// thread that stopped answering does not come back, so the binary ends there with a message
// rather than at the runner's timeout.
class GuiWatch {
public:
    explicit GuiWatch(std::chrono::milliseconds deadline = 8s) : deadline_(deadline), thread_([this] { run(); }) {}
    ~GuiWatch() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
        }
        shared_->wake.notify_all();
        thread_.join();
    }
    int answered() const { return answered_; }
    // The longest a call waited since the last reset.
    std::chrono::milliseconds slowest() const { return std::chrono::milliseconds(slowestMs_.load()); }
    void resetSlowest() { slowestMs_ = 0; }

private:
    // Shared with the calls still queued on the GUI thread when the watch ends.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        std::uint64_t ran = 0;  // calls that ran, by their number
    };
    void run() {
        auto shared = shared_;
        std::unique_lock lock(shared->mutex);
        for (std::uint64_t n = 1; !shared->stop; ++n) {
            const auto posted = std::chrono::steady_clock::now();
            lock.unlock();
            os::dispatch::main_executor().post([shared, n] {
                {
                    std::lock_guard inner(shared->mutex);
                    shared->ran = n;
                }
                shared->wake.notify_all();
            });
            lock.lock();
            if (!shared->wake.wait_for(lock, deadline_, [&] { return shared->ran == n || shared->stop; })) {
                std::fprintf(stderr, "the GUI thread did not run a posted call within %lld ms\n",
                             static_cast<long long>(deadline_.count()));
                std::_Exit(1);
            }
            if (shared->ran == n) {
                ++answered_;
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted);
                if (took.count() > slowestMs_) slowestMs_ = took.count();
            }
            shared->wake.wait_for(lock, 20ms, [&] { return shared->stop; });  // the next call, unless stopping
        }
    }
    std::chrono::milliseconds deadline_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::atomic<int> answered_{0};
    std::atomic<std::int64_t> slowestMs_{0};
    std::thread thread_;
};

DesktopHelper::Options options(const std::function<void(DesktopHelper::Options&)>& set) {
    DesktopHelper::Options o;
    set(o);
    return o;
}

using testing::qt::serveUntil;

// The top-level window whose _NET_WM_PID is `pid`; 0 when there is none yet.
Window windowOf(Display* d, pid_t pid) {
    Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data) ==
                Success &&
            data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

const bool relaxed = testing::relaunchWithoutStrictStringChecks();

using Desktop = testing::QtDesktopEnvironment;
const bool registered = (::testing::AddGlobalTestEnvironment(new Desktop), true);

class TextInsertionX11 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Desktop::bus) << "no accessibility bus"; }

    // A helper whose field is on the accessibility bus and focused.
    std::unique_ptr<DesktopHelper> helper(DesktopHelper::Options options) {
        auto h = DesktopHelper::start(options);
        if (!h) return nullptr;
        auto& a11y = Desktop::accessibility();
        if (!serveUntil([&] { return a11y.focusedElement(h->pid()).has_value(); }, 10'000)) return nullptr;
        return h;
    }

    std::optional<Outcome> insert(const std::string& text) {
        std::optional<Outcome> outcome;
        inserter.insert(text, [&](Outcome o) { outcome = o; });
        serveUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    std::string clipboardText() { return QApplication::clipboard()->text().toStdString(); }
    void setClipboard(const std::string& text) { pasteboard.restore({{{"text/plain", text}}}); }

    os::frontmost::X11Frontmost frontmost;
    os::pasteboard::QtPasteboard pasteboard;
    os::keys::XTestKeySynth keys{nullptr};
    QtOwnSelection own;
    std::vector<std::string> notes;
    TextInserter inserter{{Desktop::accessibility(), frontmost, pasteboard, keys, own,
                           [this](std::string_view n) { notes.emplace_back(n); }}};
};

TEST_F(TextInsertionX11, ThePlainFieldGetsTheTextThroughAccessibilityAndItsSelectionIsRead) {
    auto h = helper(options([](auto& o) { o.text = "Hello brave world"; o.selection = std::pair{6, 5}; }));
    ASSERT_TRUE(h);
    setClipboard("before");
    EXPECT_EQ(inserter.frontmostPid(), h->pid());
    auto selection = inserter.readSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(*selection, (TextInserter::Selection{h->pid(), "brave", TextInserter::Range{6, 5}}));

    EXPECT_EQ(insert("dictated"), Outcome::accessibility);
    EXPECT_TRUE(h->waitForText("Hello dictated world"));
    EXPECT_EQ(clipboardText(), "before");
}

TEST_F(TextInsertionX11, ThePasswordFieldIsSecureAndTheClipboardUntouched) {
    auto h = helper(options([](auto& o) { o.password = true; }));
    ASSERT_TRUE(h);
    setClipboard("before");
    EXPECT_EQ(insert("dictated"), Outcome::secure);
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_FALSE(inserter.readSelection());
}

TEST_F(TextInsertionX11, AFieldThatUndoesWritesIsPastedIntoAndTheClipboardComesBack) {
    auto h = helper(options([](auto& o) { o.undoForeign = true; }));
    ASSERT_TRUE(h);
    setClipboard("before");
    EXPECT_EQ(insert("dictated"), Outcome::pasted);
    EXPECT_TRUE(serveUntil([&] { return h->text() == "dictated"; }));
    auto app = frontmost.frontmost();
    ASSERT_TRUE(app);
    EXPECT_EQ(inserter.pasteOnlyApps(), (std::set<std::string>{app->appId}));
    EXPECT_TRUE(serveUntil([&] { return clipboardText() == "before"; }, 6'000));

    // The next one goes by paste at once.
    std::size_t seen = h->lines().size();
    EXPECT_EQ(insert(" again"), Outcome::pasted);
    // Our process serves the clipboard: keep its loop running while the target pastes.
    EXPECT_TRUE(serveUntil([&] { return h->text() == "dictated again"; }));
    // No accessibility write was tried: the field changed once, by the paste.
    std::vector<std::string> changes;
    auto lines = h->lines();
    for (std::size_t i = seen; i < lines.size(); ++i) {
        if (lines[i].rfind("TEXT ", 0) == 0) changes.push_back(lines[i]);
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"TEXT dictated again"}));
}

TEST_F(TextInsertionX11, TheClipboardIsLeftAloneWhenAnotherClientTookItAfterThePaste) {
    auto h = helper(options([](auto& o) { o.undoForeign = true; }));
    ASSERT_TRUE(h);
    setClipboard("before");
    inserter.paste("dictated");
    ASSERT_TRUE(serveUntil([&] { return h->text() == "dictated"; }));
    // Another client takes the clipboard before the restore is due.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), w, CurrentTime);
    XSync(other, False);
    ASSERT_TRUE(serveUntil([] { return !QApplication::clipboard()->ownsClipboard(); }));
    // Past the cap: nothing of ours came back.
    bool restored = serveUntil([&] { return QApplication::clipboard()->ownsClipboard(); }, 5'500);
    EXPECT_FALSE(restored);
    Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    EXPECT_EQ(XGetSelectionOwner(other, clipboard), w);
    XDestroyWindow(other, w);
    XCloseDisplay(other);
}

TEST_F(TextInsertionX11, ALateTargetStillReceivesTheDictation) {
    auto h = helper(options([](auto& o) { o.latePasteMs = 2500; }));
    ASSERT_TRUE(h);
    setClipboard("before");
    inserter.paste("dictated");
    EXPECT_TRUE(serveUntil([&] { return h->text() == "dictated"; }, 8'000));
    EXPECT_TRUE(serveUntil([&] { return clipboardText() == "before"; }, 6'000));
}

TEST_F(TextInsertionX11, OurOwnWindowInFrontIsReadThroughQt) {
    QLineEdit line("Hello brave world");
    line.show();
    ASSERT_TRUE(serveUntil([&] {
        line.activateWindow();
        line.setFocus();
        return line.hasFocus() && frontmost.selfActive();
    }));
    line.setSelection(6, 5);
    auto selection = inserter.readSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->pid, ::getpid());
    EXPECT_EQ(selection->text, "brave");
    EXPECT_EQ(selection->range, (TextInserter::Range{6, 5, TextInserter::Range::Unit::utf16}));
}

TEST_F(TextInsertionX11, TheFrontmostProcessFromTheFocusAndFromTheActiveWindowProperty) {
    auto first = helper(DesktopHelper::Options{});
    ASSERT_TRUE(first);
    auto second = helper(DesktopHelper::Options{});
    ASSERT_TRUE(second);
    // No window manager: the input focus decides.
    auto app = frontmost.frontmost();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, second->pid());

    // A window manager's property wins, even typed CARDINAL as tools write it.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    unsigned long window = first->window();
    XChangeProperty(d, DefaultRootWindow(d), active, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&window), 1);
    XSync(d, False);
    app = frontmost.frontmost();
    XDeleteProperty(d, DefaultRootWindow(d), active);
    XSync(d, False);
    XCloseDisplay(d);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, first->pid());
    EXPECT_EQ(app->window, first->window());
}

TEST_F(TextInsertionX11, AStoppedApplicationGivesNoElementWithinTheDeadline) {
    auto h = helper(DesktopHelper::Options{});
    ASSERT_TRUE(h);
    ::kill(h->pid(), SIGSTOP);
    auto started = std::chrono::steady_clock::now();
    auto element = Desktop::accessibility().focusedElement(h->pid());
    auto took = std::chrono::steady_clock::now() - started;
    ::kill(h->pid(), SIGCONT);
    EXPECT_FALSE(element);
    EXPECT_LT(took, 700ms);
}

TEST_F(TextInsertionX11, GtkFieldsTakeTheFocusInTurnWhileTheGuiThreadKeepsAnswering) {
    auto h = GtkHelper::start({});
    ASSERT_TRUE(h);
    // From here the test thread serves Qt's loop or waits on bounded calls only.
    GuiWatch watch;
    auto& a11y = Desktop::accessibility();
    ASSERT_TRUE(serveUntil([&] { return a11y.focusedElement(h->pid()).has_value(); }));
    h->setText("plain", "plain field");
    h->setText("view", "view field");
    // The focused element's first characters tell the fields apart; the password one is secure.
    auto focusedIs = [&](const std::string& field) {
        return serveUntil([&] {
            auto element = a11y.focusedElement(h->pid());
            if (!element) return false;
            if (field == "password") return a11y.isSecure(*element);
            return a11y.text(*element, os::accessibility::TextRange{0, 5}) == (field + " field").substr(0, 5);
        });
    };
    for (const std::string field : {"password", "view", "plain", "password", "plain"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(h->focus(field));
        EXPECT_TRUE(focusedIs(field));
        if (field == "password") {
            setClipboard("before");
            EXPECT_EQ(insert("secret"), Outcome::secure);
            EXPECT_EQ(clipboardText(), "before");
            EXPECT_TRUE(h->changes("password").empty());
        }
    }

    // Stopped while it holds the focus: questions give up within their bound, the GUI thread answers
    // (the figures leave room for a loaded machine: a GUI thread held by the stopped program never answers).
    ::kill(h->pid(), SIGSTOP);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(a11y.focusedElement(h->pid()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    // Counted from the first call posted while this thread serves Qt's loop again.
    EXPECT_TRUE(serveUntil([&, from = watch.answered()] { return watch.answered() >= from + 2; }));
    watch.resetSlowest();
    const int answered = watch.answered();
    EXPECT_TRUE(serveUntil([&] { return watch.answered() >= answered + 10; }));
    EXPECT_LT(watch.slowest(), 1000ms);
    ::kill(h->pid(), SIGCONT);

    ASSERT_TRUE(h->focus("view"));
    EXPECT_TRUE(focusedIs("view"));
    EXPECT_EQ(insert(" 写好了"), Outcome::accessibility);
    EXPECT_TRUE(h->waitForText("view", "view field 写好了"));
    EXPECT_GT(watch.answered(), answered + 10);
}

// Each program reads the length of an insertion in its own unit (GTK bytes, Qt UTF-16 units):
// given another, the write is cut (and the paste wrote the text again) or padded.
TEST_F(TextInsertionX11, ChineseMixedAndEmojiTextsLandOnceInAQtFieldAndAGtkEntry) {
    const std::pair<const char*, std::string> texts[] = {
        {"Chinese", "整理后的文字"},
        {"mixed", "整理后：the company … my brother lives in new york"},
        {"emoji", "好的👍 done 🎉"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        auto qt = helper(options([](auto& o) { o.text = "前"; }));
        ASSERT_TRUE(qt);
        EXPECT_EQ(insert(text), Outcome::accessibility) << "Qt";
        EXPECT_TRUE(qt->waitForText("前" + text)) << "Qt: " << qt->text();
    }
    auto gtk = GtkHelper::start({});
    ASSERT_TRUE(gtk);
    GuiWatch watch;
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        gtk->setText("plain", "前");
        ASSERT_TRUE(gtk->focus("view"));
        ASSERT_TRUE(gtk->focus("plain"));
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(gtk->pid()).has_value(); }));
        EXPECT_EQ(insert(text), Outcome::accessibility) << "GTK";
        EXPECT_TRUE(gtk->waitForText("plain", "前" + text)) << "GTK: " << gtk->text("plain");
    }
}

// A real Swing field with Java's ATK wrapper: the text goes where the caret is, once, and the
// caret ends right after it; text outside the BMP, which the wrapper would garble, is pasted.
TEST_F(TextInsertionX11, ASwingFieldGetsTheTextAtItsCaretWithTheCaretRightAfterIt) {
    if (!testing::SwingHelper::available()) GTEST_SKIP() << "no Swing helper or no Java ATK wrapper";
    struct Case {
        const char* name;
        std::string before, after, text;
        Outcome way;
    };
    const Case cases[] = {
        {"into an empty field", "", "", "整理后的文字", Outcome::accessibility},
        {"into the middle of a field that holds text", "左边", "右边", "中文 and more", Outcome::accessibility},
        {"outside the BMP", "左边", "右边", "好的👍 done", Outcome::pasted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        auto java = testing::SwingHelper::start(
            {.text = c.before + c.after,
             .caret = static_cast<int>(base::utf16_length(c.before)),
             .selection = std::nullopt,
             .filter = ""});
        ASSERT_TRUE(java);
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(java->pid()).has_value(); }, 10'000));
        const auto seen = java->changes().size();
        const std::string expected = c.before + c.text + c.after;
        const int caret = static_cast<int>(base::utf16_length(c.before + c.text));
        EXPECT_EQ(insert(c.text), c.way);
        EXPECT_TRUE(serveUntil([&] { return java->text() == expected && java->caret() == caret; }))
            << java->text() << " caret " << java->caret().value_or(-1);
        auto changes = java->changes();
        for (auto l = changes.begin() + static_cast<std::ptrdiff_t>(seen); l != changes.end(); ++l) EXPECT_EQ(*l, expected);
        EXPECT_EQ(notes, std::vector<std::string>{});
    }
}

// What a field whose program appends at its end shows the user: the appended "·" left out.
std::string withoutAppended(std::string text) {
    for (auto at = text.find("·"); at != std::string::npos; at = text.find("·")) text.erase(at, std::strlen("·"));
    return text;
}

// A pane whose program prints at its end every 40 ms, into the middle of 左边右边: the dictation
// lands once at the caret, the caret right after it, and the user's 右边 never leaves the field.
TEST_F(TextInsertionX11, AFieldWhoseProgramAppendsKeepsTheUsersTextAndGetsTheDictationOnce) {
    const std::string expected = "左边新的话右边";
    auto userSaw = [&](const std::vector<std::string>& changes) {
        for (const auto& c : changes) {
            const std::string seen = withoutAppended(c);
            EXPECT_TRUE(seen == "左边右边" || seen == expected) << c;
        }
    };
    {
        SCOPED_TRACE("Qt's plain text edit");
        auto qt = helper(options([](auto& o) {
            o.multiLine = true;
            o.text = "左边右边";
            o.selection = std::pair{2, 0};
            o.appendEveryMs = 40;
        }));
        ASSERT_TRUE(qt);
        const auto seen = qt->lines().size();
        EXPECT_EQ(insert("新的话"), Outcome::accessibility);
        EXPECT_TRUE(serveUntil([&] { return withoutAppended(qt->text()) == expected && qt->caret() == 5; }))
            << qt->text() << " caret " << qt->caret().value_or(-1);
        std::vector<std::string> changes;
        auto lines = qt->lines();
        for (auto l = lines.begin() + static_cast<std::ptrdiff_t>(seen); l != lines.end(); ++l) {
            if (l->rfind("TEXT ", 0) == 0) changes.push_back(l->substr(5));
        }
        userSaw(changes);
    }
    {
        SCOPED_TRACE("GTK's text view");
        auto gtk = GtkHelper::start({.text = "", .bridge = "", .maxLength = 0, .appendEveryMs = 40});
        ASSERT_TRUE(gtk);
        GuiWatch watch;
        gtk->setText("view", "左边右边");
        ASSERT_TRUE(gtk->focus("view"));
        ASSERT_TRUE(gtk->setCaret("view", 2));
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(gtk->pid()).has_value(); }));
        const auto seen = gtk->changes("view").size();
        EXPECT_EQ(insert("新的话"), Outcome::accessibility);
        EXPECT_TRUE(serveUntil([&] { return withoutAppended(gtk->text("view")) == expected && gtk->caret("view") == 5; }))
            << gtk->text("view") << " caret " << gtk->caret("view");
        auto changes = gtk->changes("view");
        changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(seen));
        userSaw(changes);
    }
    EXPECT_EQ(notes, std::vector<std::string>{});
}

// Occurrences of `what` in `in`.
std::size_t occurrences(const std::string& in, const std::string& what) {
    std::size_t n = 0;
    for (auto at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size())) ++n;
    return n;
}

// A line edit whose program puts a space between Chinese and Latin text after every change: the
// write landed, spaced as typing would leave it; the user's text is never doubled, the dictation
// lands once, and nothing is pasted.
TEST_F(TextInsertionX11, AFieldWhoseProgramRespacesItsTextGetsTheDictationOnce) {
    struct Case {
        const char* name;
        std::string field;
        std::pair<int, int> selection;
        std::string text, user, expected;  // `user`: the user's text that must stand once
    };
    const Case cases[] = {
        {"Latin text after the caret", "abcdef", {3, 0}, "新的话", "def", "abc 新的话 def"},
        {"Chinese text before the caret", "左边abc", {2, 0}, "新的话", "abc", "左边新的话 abc"},
        {"Latin text between Chinese", "左边右边", {2, 0}, "ok", "右边", "左边 ok 右边"},
        {"the caret at the end", "abc", {3, 0}, "新的话", "abc", "abc 新的话"},
        {"a selection", "左边中间右边", {2, 2}, "ok", "右边", "左边 ok 右边"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.clear();
        auto qt = helper(options([&](auto& o) {
            o.text = c.field;
            o.selection = c.selection;
            o.respace = true;
        }));
        ASSERT_TRUE(qt);
        const auto seen = qt->lines().size();
        EXPECT_EQ(insert(c.text), Outcome::accessibility);
        EXPECT_TRUE(serveUntil([&] { return qt->text() == c.expected; })) << qt->text();
        auto lines = qt->lines();
        for (auto l = lines.begin() + static_cast<std::ptrdiff_t>(seen); l != lines.end(); ++l) {
            if (l->rfind("TEXT ", 0) != 0) continue;
            EXPECT_LE(occurrences(*l, c.text), 1u) << *l;
            EXPECT_LE(occurrences(*l, c.user), 1u) << *l;
        }
        EXPECT_EQ(notes, std::vector<std::string>{});
        EXPECT_EQ(inserter.pasteOnlyApps(), std::set<std::string>{});
    }
}

// A field with a length cap ends as typing would leave it: Qt's bridge sets the whole text, which
// the cap cuts at the end (the user's 边), GTK's entry cuts the insertion.
TEST_F(TextInsertionX11, ACappedFieldEndsAsTypingWouldLeaveIt) {
    const std::string expected = "左边新的右边";
    {
        SCOPED_TRACE("Qt's line edit");
        auto qt = helper(options([](auto& o) {
            o.text = "左边右边";
            o.selection = std::pair{2, 0};
            o.maxLength = 6;
        }));
        ASSERT_TRUE(qt);
        EXPECT_EQ(insert("新的话"), Outcome::pasted);
        EXPECT_TRUE(serveUntil([&] { return qt->text() == expected && qt->caret() == 4; }))
            << qt->text() << " caret " << qt->caret().value_or(-1);
        EXPECT_EQ(notes, std::vector<std::string>{"Mac 写入：目标截掉了后面的字，补回后改用粘贴"});
    }
    notes.clear();
    {
        // A text longer than the room: the cap cut the text and all of the user's 右边.
        SCOPED_TRACE("Qt's line edit, a text longer than the room");
        auto qt = helper(options([](auto& o) {
            o.text = "左边右边";
            o.selection = std::pair{2, 0};
            o.maxLength = 6;
        }));
        ASSERT_TRUE(qt);
        EXPECT_EQ(insert("新的话好呀"), Outcome::pasted);
        EXPECT_TRUE(serveUntil([&] { return qt->text() == expected && qt->caret() == 4; }))
            << qt->text() << " caret " << qt->caret().value_or(-1);
        EXPECT_EQ(notes, std::vector<std::string>{"Mac 写入：目标截掉了后面的字，补回后改用粘贴"});
    }
    notes.clear();
    {
        SCOPED_TRACE("GTK's entry");
        auto gtk = GtkHelper::start({.text = "左边右边", .bridge = "", .maxLength = 6, .appendEveryMs = 0});
        ASSERT_TRUE(gtk);
        GuiWatch watch;
        ASSERT_TRUE(gtk->setCaret(2));
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(gtk->pid()).has_value(); }));
        EXPECT_EQ(insert("新的话"), Outcome::pasted);
        EXPECT_TRUE(serveUntil([&] { return gtk->text("plain") == expected && gtk->caret() == 4; }))
            << gtk->text("plain") << " caret " << gtk->caret();
        EXPECT_EQ(notes, std::vector<std::string>{"Mac 写入：目标只收下了一部分，删掉后改用粘贴"});
    }
}

// A Swing field whose DocumentFilter refuses the accessibility insertion (insertString) but lets
// typing and paste through (replace): Java's wrapper moves the caret by the text's length all the
// same; the paste goes where the write began.
TEST_F(TextInsertionX11, ASwingFieldThatRefusesTheInsertionGetsThePasteWhereTheWriteBegan) {
    if (!testing::SwingHelper::available()) GTEST_SKIP() << "no Swing helper or no Java ATK wrapper";
    {
        auto java = testing::SwingHelper::start({.text = "左边右边", .caret = 2, .selection = std::nullopt, .filter = "insert"});
        ASSERT_TRUE(java);
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(java->pid()).has_value(); }, 10'000));
        const auto seen = java->changes().size();
        EXPECT_EQ(insert("新的话"), Outcome::pasted);
        EXPECT_TRUE(serveUntil([&] { return java->text() == "左边新的话右边" && java->caret() == 5; }))
            << java->text() << " caret " << java->caret().value_or(-1);
        auto changes = java->changes();
        for (auto l = changes.begin() + static_cast<std::ptrdiff_t>(seen); l != changes.end(); ++l)
            EXPECT_EQ(*l, "左边新的话右边");
    }
}

// A digits-only Swing field with 34 of 123456 selected: the dictation is refused, and the user
// keeps the selection whole, selected again (a paste over it is one replace the filter refuses).
TEST_F(TextInsertionX11, ADigitsOnlySwingFieldKeepsTheUsersSelection) {
    if (!testing::SwingHelper::available()) GTEST_SKIP() << "no Swing helper or no Java ATK wrapper";
    {
        auto java = testing::SwingHelper::start(
            {.text = "123456", .caret = -1, .selection = std::pair{2, 2}, .filter = "digits"});
        ASSERT_TRUE(java);
        ASSERT_TRUE(serveUntil([&] { return Desktop::accessibility().focusedElement(java->pid()).has_value(); }, 10'000));
        ASSERT_TRUE(serveUntil([&] { return java->selection() == std::pair{2, 2}; }));
        const auto seen = java->changes().size();
        setClipboard("before");
        EXPECT_EQ(insert("新的话"), Outcome::pasted);
        // The paste was typed and refused: the selection stands selected again.
        EXPECT_TRUE(serveUntil([&] { return notes.size() == 1 && java->selection() == std::pair{2, 2}; }))
            << java->text() << " selection " << java->selection().value_or(std::pair{-1, -1}).first;
        EXPECT_EQ(notes, std::vector<std::string>{"Mac 写入：目标没收下，选中的字原样留着，重新选中后改用粘贴"});
        // Served until the paste fetched the text and the clipboard came back.
        EXPECT_TRUE(serveUntil([&] { return clipboardText() == "before"; }, 6'000));
        auto changes = java->changes();
        EXPECT_EQ(changes.size(), seen) << changes.back();
        EXPECT_EQ(java->text(), seen == 0 ? std::string() : changes.back());
    }
}

// Terminals without a key for the clipboard (xterm, uxterm, urxvt) paste PRIMARY with
// Shift+Insert: the dictation reaches the program inside once, and PRIMARY comes back. What the
// program read is written to a file by a reader started with the terminal.
TEST_F(TextInsertionX11, TheXtermFamilyReceivesTheDictationOnceAndPrimaryComesBack) {
    const std::string text = "新的话";
    const std::vector<std::vector<std::string>> terminals = {{"xterm"}, {"uxterm"}, {"urxvt"}};
    for (const auto& command : terminals) {
        const std::string name = command.front();
        SCOPED_TRACE(name);
        const std::string path = "/usr/bin/" + name;
        if (::access(path.c_str(), X_OK) != 0) {
            ADD_FAILURE() << path << " is not installed (scripts/setup)";
            continue;
        }
        char dir[] = "/tmp/tavik-terminal-XXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        const std::string ready = std::string(dir) + "/ready", out = std::string(dir) + "/out";
        const std::string reader = "stty -icanon -echo min 1; : > " + ready + "; exec head -c " +
                                   std::to_string(text.size()) + " > " + out;
        std::vector<std::string> args{path, "-e", "sh", "-c", reader};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
        }
        env.emplace_back("LC_ALL=C.UTF-8");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        // The focus and the pointer were the terminal's: the next test's window takes them itself.
        auto reap = [&] {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            std::filesystem::remove_all(dir);
            if (Display* d = XOpenDisplay(nullptr)) {
                XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, DefaultScreen(d)) - 1,
                             DisplayHeight(d, DefaultScreen(d)) - 1);
                XSetInputFocus(d, None, RevertToNone, CurrentTime);
                XSync(d, False);
                XCloseDisplay(d);
            }
        };
        EXPECT_TRUE(serveUntil([&] { return std::filesystem::exists(ready); }, 10'000));
        // No window manager: the terminal's window takes the focus, the pointer over it.
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d);
        Window window = 0;
        serveUntil([&] {
            window = windowOf(d, pid);
            if (window == 0) return false;
            XWindowAttributes a{};
            XGetWindowAttributes(d, window, &a);
            if (a.map_state != IsViewable) return false;
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
            XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            auto app = frontmost.frontmost();
            return app && app->pid == pid;
        });
        XCloseDisplay(d);
        pasteboard.restorePrimary({{{"text/plain", "before"}}});
        EXPECT_EQ(insert(text), Outcome::pasted);
        std::string received;
        EXPECT_TRUE(serveUntil([&] {
            std::ifstream in(out, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return received == text;
        }, 8'000)) << "received: " << received;
        EXPECT_TRUE(serveUntil([&] { return QApplication::clipboard()->text(QClipboard::Selection) == "before"; }, 6'000));
        reap();
    }
}

// Each program's bridge has its own rules for the text it is handed and hands out: Qt's field and
// GTK's entry are the real ones, the others the GTK helper's entry answering by their rules. Into
// an empty field and into the middle of one, the text stands once, nothing garbled, with the caret
// right after it, and a write that landed whole is not taken for a partial one. Java's wrapper
// garbles text outside the BMP: that goes by paste.
class BridgeTable : public TextInsertionX11, public ::testing::WithParamInterface<const char*> {};

TEST_P(BridgeTable, TheTextStandsOnceAtTheCaretWithTheCaretRightAfterIt) {
    const std::string row = GetParam();
    const std::pair<const char*, std::string> texts[] = {
        {"Chinese", "整理后的文字"},
        {"mixed", "整理后：the company … my brother"},
        {"emoji", "好的👍 done 🎉"},
        {"rare CJK", "\xF0\xA0\x80\x80字"},  // U+20000
        {"emoji between CJK", "好😀的🎉"},
    };
    const std::pair<std::string, std::string> fields[] = {{"", ""}, {"左边", "右边"}};
    const std::map<std::string, std::string> bridges = {
        {"Gtk3", ""}, {"JavaAtkWrapper", "java"}, {"LibreOfficeGtk3", "libreoffice"}, {"Firefox", "firefox"}};
    std::unique_ptr<GtkHelper> gtk;
    if (row != "Qt") {
        gtk = GtkHelper::start({.text = "", .bridge = bridges.at(row), .maxLength = 0, .appendEveryMs = 0});
        ASSERT_TRUE(gtk);
    }
    auto& a11y = Desktop::accessibility();
    for (const auto& [before, after] : fields) {
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(name) + (before.empty() ? ", into an empty field" : ", into the middle"));
            notes.clear();
            const std::string expected = before + text + after;
            const bool outsideBmp = base::utf16_length(text) != base::scalar_count(text);
            const Outcome way = row == "JavaAtkWrapper" && outsideBmp ? Outcome::pasted : Outcome::accessibility;
            if (!gtk) {
                // Qt counts its caret in UTF-16 units.
                auto qt = helper(options([&](auto& o) {
                    o.text = before + after;
                    if (!before.empty()) o.selection = std::pair{static_cast<int>(base::utf16_length(before)), 0};
                }));
                ASSERT_TRUE(qt);
                const auto seen = qt->lines().size();
                EXPECT_EQ(insert(text), way);
                const int caret = static_cast<int>(base::utf16_length(before + text));
                EXPECT_TRUE(serveUntil([&] { return qt->text() == expected && qt->caret() == caret; }))
                    << qt->text() << " caret " << qt->caret().value_or(-1);
                std::vector<std::string> changes;
                auto lines = qt->lines();
                for (auto l = lines.begin() + static_cast<std::ptrdiff_t>(seen); l != lines.end(); ++l) {
                    if (l->rfind("TEXT ", 0) == 0) changes.push_back(l->substr(5));
                }
                EXPECT_EQ(changes, std::vector<std::string>{expected});
            } else {
                gtk->setText("plain", before + after);
                ASSERT_TRUE(gtk->setCaret(static_cast<int>(base::scalar_count(before))));
                ASSERT_TRUE(serveUntil([&] { return a11y.focusedElement(gtk->pid()).has_value(); }));
                const auto seen = gtk->changes("plain").size();
                EXPECT_EQ(insert(text), way);
                const int caret = static_cast<int>(base::scalar_count(before + text));
                EXPECT_TRUE(serveUntil([&] { return gtk->text("plain") == expected && gtk->caret() == caret; }))
                    << gtk->text("plain") << " caret " << gtk->caret();
                auto changes = gtk->changes("plain");
                changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(seen));
                EXPECT_EQ(changes, std::vector<std::string>{expected});
            }
            EXPECT_EQ(notes, std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bridges, BridgeTable,
                         ::testing::Values("Qt", "Gtk3", "JavaAtkWrapper", "LibreOfficeGtk3", "Firefox"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavik::app
