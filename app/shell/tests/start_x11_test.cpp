// The start of the real tavikkey as a desktop gives it: the session's accessibility switch read
// from a status service that answers late or not at all (the start routes on a late answer and
// does not wait for a missing one), or from no accessibility bus at all (off), and a GNOME desktop with Qt's GTK theme plugin installed (no
// GTK in the process, a dictation into a GTK entry lands once, and the programs it starts do not
// inherit the switch that keeps Qt off GLib). A signed-in user's files are seeded in a private
// container; the program runs against the loopback fake cloud, the test's accessibility bus and
// sound server.
#include "app/shell/tests/child_process.h"
#include "app/shell/tests/program_rig.h"
#include "platform/history/input_history.h"
#include "testing/audio/pulse_server.h"
#include "testing/desktop/gtk_helper.h"
#include "testing/desktop/private_display.h"
#include "testing/desktop/qt_desktop_environment.h"
#include "testing/desktop/relaxed_asan.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/qt/serve_until.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace tavik::app {
namespace {

using namespace std::chrono_literals;
using testing::typeKeys;
using tavik::testing::GtkHelper;
using tavik::testing::PulseServer;
using Desktop = tavik::testing::QtDesktopEnvironment;

const bool relaxed = tavik::testing::relaunchWithoutStrictStringChecks();

constexpr const char* kTidied = "你好，世界。";  // what the fake cloud answers for any speech
constexpr const char* kUser = "user-1";
constexpr const char* kSetupForAccessibility = "Mac 启动：引导走完过，缺 accessibility";

using Sound = testing::ProgramSound;
const bool registered = testing::registerProgramEnvironments();

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
    return testing::pollUntil(done, deadline);
}

// The id of a window the program shows named `name` (any when empty) whose role is `role`, or
// is not when `roleMatches` is false; on `display`, or $DISPLAY when empty.
std::optional<std::string> programWindow(const std::string& name, const std::string& role, bool roleMatches,
                                         const std::string& display = {}) {
    const std::string found = testing::run(
        (display.empty() ? std::string() : "export DISPLAY=" + display + "; ") +
        "for w in $(xdotool search --onlyvisible --class tavikkey 2>/dev/null); do "
        "echo \"$w|$(xdotool getwindowname $w 2>/dev/null)|$(xprop -id $w WM_WINDOW_ROLE 2>/dev/null)\"; done");
    std::istringstream lines(found);
    for (std::string line; std::getline(lines, line);) {
        const auto idBar = line.find('|');
        const auto bar = idBar == std::string::npos ? idBar : line.find('|', idBar + 1);
        if (bar == std::string::npos) continue;
        const bool hasRole = line.find('"' + role + '"', bar) != std::string::npos;
        if ((name.empty() || line.substr(idBar + 1, bar - idBar - 1) == name) && hasRole == roleMatches)
            return line.substr(0, idBar);
    }
    return std::nullopt;
}
bool programWindowShown(const std::string& name, const std::string& role, bool roleMatches,
                        const std::string& display = {}) {
    return programWindow(name, role, roleMatches, display).has_value();
}
bool mainWindowShown(const std::string& display = {}) {
    return programWindowShown("TavikKey", "tavik-tray-stand-in", false, display);
}
bool overlayShown(const std::string& display = {}) {
    return programWindowShown("", "tavik-voice-overlay", true, display);
}

// "退出 TavikKey" through its key in the stand-in window.
void quitFromStandIn() {
    const auto standIn = programWindow("", "tavik-tray-stand-in", true);
    ASSERT_TRUE(standIn) << "no stand-in window";
    testing::run("xdotool windowfocus --sync " + *standIn + " 2>&1");
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Control_L, true}, {XK_q, true}, {XK_q, false}, {XK_Control_L, false}}));
}

// The accessibility bus's address, as its launcher on the test's session bus gives it.
std::string realBusAddress() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    GVariant* r = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                              nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                              nullptr, nullptr);
    g_object_unref(bus);
    if (!r) return {};
    const gchar* address = nullptr;
    g_variant_get(r, "(&s)", &address);
    std::string out = address;
    g_variant_unref(r);
    return out;
}

// A session bus of the program's own (a dbus-daemon that activates nothing) where a stand-in for
// the accessibility bus launcher owns org.a11y.Bus: GetAddress gives the test's real accessibility
// bus, and the status switch answers "IsEnabled" as the case says: at once, late, or never (or no
// one owns the name).
class StatusService {
public:
    struct Answer {
        bool enabled = true;
        std::optional<std::chrono::milliseconds> after;  // none: held, never answered
        bool present = true;  // false: no launcher owns the name (no accessibility bus at all)
    };

    StatusService(tavik::testing::TempContainer& temp, std::string realAddress, Answer answer)
        : realAddress_(std::move(realAddress)), answer_(answer) {
        const auto config = temp.root() / "status-bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << temp.root().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string configArg = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const int rc = ::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            daemon_ = -1;
            ::close(fds[0]);
            return;
        }
        // The daemon prints its address once it listens.
        std::string line;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        address_ = line;
        if (address_.empty()) return;

        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<bool> owned;
        auto ownedFuture = owned.get_future();
        thread_ = std::thread([this, &owned] {
            g_main_context_push_thread_default(context_);
            connection_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            bool ok = connection_ && !answer_.present;
            if (connection_ && answer_.present) {
                g_dbus_connection_add_filter(connection_, &StatusService::filter, this, nullptr);
                GVariant* r = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", "org.a11y.Bus", 4u), G_VARIANT_TYPE("(u)"),
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (r) {
                    guint32 result = 0;
                    g_variant_get(r, "(u)", &result);
                    ok = result == 1;
                    g_variant_unref(r);
                }
            }
            owned.set_value(ok);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        ready_ = ownedFuture.get();
    }

    ~StatusService() {
        if (loop_) {
            g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                                  loop_);
        }
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        {
            std::lock_guard lock(mutex_);
            for (GDBusMessage* m : held_) g_object_unref(m);
        }
        if (loop_) g_main_loop_unref(loop_);
        if (context_) g_main_context_unref(context_);
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    int switchAsked() const { return asked_.load(); }
    int switchAnswered() const { return answered_.load(); }
    // Every call to the launcher's object (its address, the switch) from anyone.
    int calls() const { return calls_.load(); }

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<StatusService*>(data);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        if (g_strcmp0(g_dbus_message_get_path(message), "/org/a11y/bus") != 0) return message;
        ++self->calls_;
        // Answered on the service's own thread: a filter runs on the connection's worker.
        struct Call {
            StatusService* self;
            GDBusMessage* message;
        };
        GSource* now = g_idle_source_new();
        g_source_set_callback(
            now,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                c->self->handle(c->message);
                return G_SOURCE_REMOVE;
            },
            new Call{self, message},
            [](gpointer data) {
                auto* c = static_cast<Call*>(data);
                g_object_unref(c->message);
                delete c;
            });
        g_source_attach(now, self->context_);
        g_source_unref(now);
        return nullptr;
    }

    void reply(GDBusMessage* call, GVariant* body) {
        GDBusMessage* r = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(r, body);
        g_dbus_connection_send_message(connection_, r, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(r);
    }

    void handle(GDBusMessage* call) {
        const std::string member = g_dbus_message_get_member(call);
        GVariant* body = g_dbus_message_get_body(call);
        if (member == "GetAddress") return reply(call, g_variant_new("(s)", realAddress_.c_str()));
        if (member == "Get" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
            const gchar* interface = nullptr;
            const gchar* property = nullptr;
            g_variant_get(body, "(&s&s)", &interface, &property);
            if (g_strcmp0(property, "IsEnabled") == 0) return answerSwitch(call);
            return reply(call, g_variant_new("(v)", g_variant_new_boolean(FALSE)));
        }
        if (member == "Set") return reply(call, nullptr);
        GDBusMessage* r = g_dbus_message_new_method_error_literal(call, "org.freedesktop.DBus.Error.UnknownMethod", member.c_str());
        g_dbus_connection_send_message(connection_, r, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(r);
    }

    void answerSwitch(GDBusMessage* call) {
        ++asked_;
        if (!answer_.after) {
            std::lock_guard lock(mutex_);
            held_.push_back(G_DBUS_MESSAGE(g_object_ref(call)));
            return;
        }
        struct Pending {
            StatusService* self;
            GDBusMessage* call;
        };
        GSource* timer = g_timeout_source_new(static_cast<guint>(answer_.after->count()));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Pending*>(data);
                p->self->reply(p->call, g_variant_new("(v)", g_variant_new_boolean(p->self->answer_.enabled)));
                ++p->self->answered_;
                return G_SOURCE_REMOVE;
            },
            new Pending{this, G_DBUS_MESSAGE(g_object_ref(call))},
            [](gpointer data) {
                auto* p = static_cast<Pending*>(data);
                g_object_unref(p->call);
                delete p;
            });
        g_source_attach(timer, context_);
        g_source_unref(timer);
    }

    std::string realAddress_;
    Answer answer_;
    pid_t daemon_ = -1;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    bool ready_ = false;
    std::atomic<int> asked_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> calls_{0};
    std::mutex mutex_;
    std::vector<GDBusMessage*> held_;
};

// The program's environment: this process's, without the switch its own desktop set for its Qt
// (a name alone is taken out), and with `extra`.
std::vector<std::string> programEnvironment(std::vector<std::string> extra) {
    extra.insert(extra.end(), {"QT_NO_GLIB", "TAVIK_LOG_STDERR=1", "QT_QPA_PLATFORM=xcb",
                               "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"});
    return extra;
}

enum class Route { asOn, setup };

struct SwitchCase {
    const char* name;
    StatusService::Answer answer;
    Route route;
};

class StartX11 : public ::testing::TestWithParam<SwitchCase> {};

// The start reads the switch from the status service, routes on what it reads, and never waits
// past its bound for an answer that does not come.
TEST_P(StartX11, RoutesOnTheAccessibilitySwitch) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const SwitchCase& c = GetParam();

    const std::string realAddress = realBusAddress();
    ASSERT_FALSE(realAddress.empty());
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));
    StatusService status(temp, realAddress, c.answer);
    ASSERT_TRUE(status.ready()) << "no status service";

    testing::Child program({TAVIK_KEY_PATH}, programEnvironment({"DBUS_SESSION_BUS_ADDRESS=" + status.address()}));
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 30s)) << program.transcript();
    const auto setup = [&] { return program.transcript().find(kSetupForAccessibility) != std::string::npos; };
    ASSERT_TRUE(pollUntil([&] { return setup() || mainWindowShown(); })) << program.transcript();
    if (c.answer.present) {
        EXPECT_GE(status.switchAsked(), 1);
    }
    if (c.route == Route::setup) {
        EXPECT_TRUE(setup()) << program.transcript();
    } else {
        EXPECT_FALSE(setup()) << program.transcript();
        EXPECT_TRUE(mainWindowShown());
    }
    if (!c.answer.after) {
        EXPECT_EQ(status.switchAnswered(), 0) << "routed only once the switch answered";
    }

    // A second start hands its argument (a sign-in callback nobody waits for, which changes no
    // window) to the running program and ends, and a quit does not wait for a check of the switch
    // still on its way (the first one is, when the switch is held).
    const auto secondAt = std::chrono::steady_clock::now();
    testing::Child second({TAVIK_KEY_PATH, "tavik-test:/callback"},
                          programEnvironment({"DBUS_SESSION_BUS_ADDRESS=" + status.address()}));
    EXPECT_EQ(second.waitExit(30s), 0) << second.transcript();
    const auto secondMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - secondAt);
    const int answeredBefore = status.switchAnswered();
    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(quitFromStandIn());
    EXPECT_EQ(program.waitExit(30s), 0) << "still running after the quit, or ended badly\n" << program.transcript();
    const auto quitMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quitAt);
    std::cout << "[ " << c.name << ": a second start took " << secondMs.count() << " ms, the quit "
              << quitMs.count() << " ms, " << status.switchAsked()
              << " switch checks asked, " << status.switchAnswered() - answeredBefore << " answered meanwhile ]\n";
    EXPECT_FALSE(std::filesystem::exists(temp.runtime_dir() / "tavik" / "tavikkey.socket"));
}

INSTANTIATE_TEST_SUITE_P(
    StatusAnswers, StartX11,
    ::testing::Values(SwitchCase{"OnAfterOneAndAHalfSeconds", {true, 1500ms}, Route::asOn},
                      SwitchCase{"OffAtOnce", {false, 0ms}, Route::setup},
                      SwitchCase{"Held", {true, std::nullopt}, Route::asOn},
                      SwitchCase{"NoAccessibilityBus", {true, 0ms, false}, Route::setup}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

constexpr const char* kReopened = "Mac 又启动了一次：打开已在运行的这一个";
constexpr const char* kCallbackTaken = "Mac 收到登录回调，但没有在等的登录";
// A sign-in callback for the seeded service's Google client, with no sign-in waiting for it.
constexpr const char* kCallbackUrl = "com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s";

int linesWith(testing::Child& program, const std::string& part) {
    int n = 0;
    for (const auto& line : program.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// A start that the running program takes hands it the message and ends, having started nothing:
// on a session bus of its own, whose accessibility launcher counts every call, it asks nothing
// (neither its accessibility client nor Qt's bridge nor a check of the switch).
TEST(SecondStartX11, ATakenStartAsksTheAccessibilityBusNothing) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const std::string realAddress = realBusAddress();
    ASSERT_FALSE(realAddress.empty());
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));
    testing::Child program({TAVIK_KEY_PATH}, programEnvironment({}));
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 90s)) << program.transcript();
    ASSERT_TRUE(pollUntil([] { return mainWindowShown(); })) << program.transcript();

    StatusService own(temp, realAddress, {true, 0ms});
    ASSERT_TRUE(own.ready()) << "no status service";
    const auto env = programEnvironment({"DBUS_SESSION_BUS_ADDRESS=" + own.address()});
    testing::Child callback({TAVIK_KEY_PATH, kCallbackUrl}, env);
    EXPECT_EQ(callback.waitExit(30s), 0) << callback.transcript();
    testing::Child reopen({TAVIK_KEY_PATH}, env);
    EXPECT_EQ(reopen.waitExit(30s), 0) << reopen.transcript();
    EXPECT_TRUE(program.waitFor(kCallbackTaken, 10s)) << program.transcript();
    EXPECT_TRUE(program.waitFor(kReopened, 10s)) << program.transcript();
    EXPECT_EQ(own.calls(), 0) << "calls to the accessibility launcher from the starts the program took";
}

class SecondStartsX11 : public ::testing::TestWithParam<SwitchCase> {};

// While the accessibility switch answers late or never, every later start (the browser's sign-in
// callback, a reopen) ends with status 0 and the running program gets its message.
TEST_P(SecondStartsX11, EachEndsCleanlyAndIsHeard) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    const SwitchCase& c = GetParam();
    const std::string realAddress = realBusAddress();
    ASSERT_FALSE(realAddress.empty());
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));
    StatusService status(temp, realAddress, c.answer);
    ASSERT_TRUE(status.ready()) << "no status service";
    const auto env = programEnvironment({"DBUS_SESSION_BUS_ADDRESS=" + status.address()});
    testing::Child program({TAVIK_KEY_PATH}, env);
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 90s)) << program.transcript();
    ASSERT_TRUE(pollUntil([] { return mainWindowShown(); })) << program.transcript();

    // Three at a time: a callback, a reopen, and one of either in turn.
    constexpr int kEach = 30;
    int callbacks = 0, reopens = 0;
    const auto began = std::chrono::steady_clock::now();
    while (callbacks + reopens < 2 * kEach) {
        std::vector<std::unique_ptr<testing::Child>> batch;
        for (int i = 0; i < 3 && callbacks + reopens < 2 * kEach; ++i) {
            const bool callback = reopens >= kEach || (callbacks < kEach && (callbacks + reopens) % 2 == 0);
            (callback ? callbacks : reopens) += 1;
            batch.push_back(std::make_unique<testing::Child>(
                callback ? std::vector<std::string>{TAVIK_KEY_PATH, kCallbackUrl} : std::vector<std::string>{TAVIK_KEY_PATH},
                env));
        }
        for (auto& start : batch) ASSERT_EQ(start->waitExit(30s), 0) << start->transcript();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_TRUE(pollUntil([&] { return linesWith(program, kCallbackTaken) >= kEach && linesWith(program, kReopened) >= kEach; },
                          30s))
        << linesWith(program, kCallbackTaken) << " callbacks and " << linesWith(program, kReopened) << " reopens heard\n"
        << program.transcript();
    EXPECT_EQ(linesWith(program, kCallbackTaken), kEach);
    EXPECT_EQ(linesWith(program, kReopened), kEach);
    std::cout << "[ " << c.name << ": " << 2 * kEach << " later starts in " << ms.count() << " ms ]\n";
}

INSTANTIATE_TEST_SUITE_P(StatusAnswers, SecondStartsX11,
                         ::testing::Values(SwitchCase{"OnAfter600Ms", {true, 600ms}, Route::asOn},
                                           SwitchCase{"Held", {true, std::nullopt}, Route::asOn}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Keys through XTest on `display`.
void typeKeysOn(const std::string& display, std::initializer_list<std::pair<KeySym, bool>> keys) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    for (auto [key, down] : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down ? True : False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// The program's display server stops for seconds at a time, as on a loaded machine, a remote
// display or a suspended compositor: the program lives through it, and the shortcut starts a
// round afterwards.
TEST(StartX11Stalls, TheProgramLivesThroughAStoppedDisplayAndItsShortcutWorksAfter) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    auto display = tavik::testing::PrivateDisplay::start(30s, "1280x800x24");
    ASSERT_TRUE(display) << "no private display";
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));
    testing::Child program({TAVIK_KEY_PATH}, programEnvironment({"DISPLAY=" + display->name()}));
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 90s)) << program.transcript();
    ASSERT_TRUE(pollUntil([&] { return mainWindowShown(display->name()); })) << program.transcript();

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::kill(display->pid(), SIGSTOP), 0);
        std::this_thread::sleep_for(3s);  // the stop itself: its length is the case
        ASSERT_EQ(::kill(display->pid(), SIGCONT), 0);
        // A second of answers before the next stop; the program must still be running through it.
        ASSERT_EQ(program.waitExit(1s), -1) << "the program ended during the stops\n" << program.transcript();
    }
    ASSERT_NO_FATAL_FAILURE(typeKeysOn(display->name(), {{XK_Alt_R, true}}));
    const bool listening = pollUntil([&] { return overlayShown(display->name()); });
    typeKeysOn(display->name(), {{XK_Alt_R, false}});
    EXPECT_TRUE(listening) << "the shortcut started no round after the stops\n" << program.transcript();
    EXPECT_EQ(program.waitExit(0ms), -1) << program.transcript();
}

bool gtkThemeInstalled() {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes", "/usr/lib/qt6/plugins/platformthemes"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "libqgtk3.so")) return true;
    return false;
}

std::string mapsOf(pid_t pid) {
    std::stringstream all;
    all << std::ifstream("/proc/" + std::to_string(pid) + "/maps").rdbuf();
    return all.str();
}

// GTK's own theme, named by the user, stays out as well.
TEST(StartGnomeX11, AGtkThemeTheUserNamesIsNotLoaded) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    ASSERT_TRUE(gtkThemeInstalled()) << "Qt's GTK 3 platform theme is not installed (scripts/setup)";
    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));
    testing::Child program({TAVIK_KEY_PATH}, programEnvironment({"QT_QPA_PLATFORMTHEME=gtk3"}));
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 30s)) << program.transcript();
    ASSERT_TRUE(pollUntil([] { return mainWindowShown(); })) << program.transcript();
    EXPECT_EQ(mapsOf(program.pid()).find("libgtk-3"), std::string::npos) << "GTK is in the process";
}

// On a GNOME desktop with Qt's GTK 3 theme plugin installed: no GTK in the process, a dictation
// into a GTK entry lands once, and the desktop database the start updates gets an environment
// without the switch that keeps Qt off GLib.
TEST(StartGnomeX11, NoGtkInTheProcessAndNoQtSwitchInTheProgramsItStarts) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no display or bus";
    ASSERT_TRUE(Desktop::bus) << "no accessibility bus";
    ASSERT_TRUE(Sound::pulse->running()) << Sound::pulse->error();
    PulseServer& pulse = *Sound::pulse;
    ASSERT_TRUE(gtkThemeInstalled()) << "Qt's GTK 3 platform theme is not installed (scripts/setup)";

    tavik::testing::TempContainer temp;
    tavik::testing::FakeCloud cloud;
    ASSERT_NO_FATAL_FAILURE(testing::seedSignedInUser(temp, cloud, kUser, true));

    // The start writes its desktop entry into the fresh data folder and runs the database's update.
    const auto stubs = temp.root() / "bin";
    const auto recorded = temp.root() / "update-desktop-database.env";
    std::filesystem::create_directories(stubs);
    std::ofstream(stubs / "update-desktop-database") << "#!/bin/sh\nenv > '" << recorded.string() << ".part'\nmv '"
                                                     << recorded.string() << ".part' '" << recorded.string() << "'\n";
    std::filesystem::permissions(stubs / "update-desktop-database", std::filesystem::perms::owner_all);

    const char* path = std::getenv("PATH");
    testing::Child program({TAVIK_KEY_PATH},
                           programEnvironment({"XDG_CURRENT_DESKTOP=GNOME", "PATH=" + stubs.string() + ":" + (path ? path : "")}));
    ASSERT_TRUE(program.waitFor("没有系统托盘，改用窗口", 30s)) << program.transcript();
    ASSERT_TRUE(pollUntil([] { return mainWindowShown(); })) << program.transcript();

    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(recorded); })) << "update-desktop-database never ran";
    std::stringstream environment;
    environment << std::ifstream(recorded).rdbuf();
    EXPECT_EQ(environment.str().find("QT_NO_GLIB"), std::string::npos) << environment.str();
    EXPECT_EQ(environment.str().find("QT_QPA_PLATFORMTHEME"), std::string::npos) << environment.str();
    EXPECT_EQ(environment.str().find("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), std::string::npos) << environment.str();

    const auto maps = [&] { return mapsOf(program.pid()); };
    EXPECT_EQ(maps().find("libgtk-3"), std::string::npos) << "GTK is in the process";

    // The GTK entry takes the focus after the program is up.
    auto field = GtkHelper::start({});
    ASSERT_TRUE(field);
    ASSERT_TRUE(tavik::testing::qt::serveUntil(
        [&] { return Desktop::accessibility().focusedElement(field->pid()).has_value(); }, 10'000));
    const auto wav = temp.root() / "speech.wav";
    const auto quiet = temp.root() / "quiet.wav";
    ASSERT_EQ(pulse.run({"espeak-ng", "-w", wav.string(), "Hello, world."}), 0);
    ASSERT_EQ(pulse.run({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", quiet.string(), "trim", "0", "0.5"}), 0);
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, true}}));
    const bool listening = pollUntil([] { return overlayShown(); });
    if (!listening) typeKeys({{XK_Alt_R, false}});
    ASSERT_TRUE(listening) << program.transcript();
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", wav.string()}), 0);
    ASSERT_EQ(pulse.run({"paplay", "-d", "micfeed", quiet.string()}), 0);
    ASSERT_NO_FATAL_FAILURE(typeKeys({{XK_Alt_R, false}}));
    EXPECT_TRUE(field->waitForText("plain", kTidied, 60s)) << "field \"" << field->text("plain") << "\"\n"
                                                            << program.transcript();
    // The program records the round after writing it: nothing lands after the record.
    ASSERT_TRUE(pollUntil([] { return !platform::InputHistory::load(testing::nowMs() + 1000).empty(); }))
        << program.transcript();
    EXPECT_EQ(field->text("plain"), kTidied);
    EXPECT_EQ(maps().find("libgtk-3"), std::string::npos) << "GTK came in with the dictation";
}

}  // namespace
}  // namespace tavik::app
