// The sign-in page on real Qt WebEngine under the test display: made-up hosts resolve to the
// loopback fake cloud over TLS, whose certificate only this test accepts. Each session must end
// exactly once, the callback must never be requested from a server, and nothing may survive into
// the next session. Waits are for events under deadlines.
#include "app/shell/web_login_session.h"
#include "app/shell/web_login_sheet.h"
#include "app/shell/web_login_frame.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/fake_cloud/tls_material.h"
#include "testing/relaunch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tavik::app {
namespace {

using tavik::testing::FakeCloud;

// Stays null when there is no DISPLAY; the fixture's SetUp then skips each test.
QApplication* app = nullptr;

// Under the sanitizers, Chromium inside WebEngine frees some objects through a base type, and
// xkbcommon-x11 reads unterminated atom names: both are outside our code, so this binary runs
// again with those two checks off (later options win) before anything else happens.
const bool relaunched = (tavik::testing::relaunchWithAsanOptions([](const std::string& options) -> std::optional<std::string> {
                             // The relaunched process finds the added option already among its
                             // options and answers nullopt, so the suffix is added only once.
                             if (options.find("new_delete_type_mismatch=0") != std::string::npos) return std::nullopt;
                             return options + ":new_delete_type_mismatch=0:strict_string_checks=0";
                         }),
                         true);

// Runs before the first test. Both environment variables must be set before QApplication exists:
// the platform plugin is chosen there, and Chromium reads its flags when WebEngine starts.
class WebEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) return;
        std::string flags = "--disable-gpu --host-resolver-rules=\"MAP * 127.0.0.1\"";
        // Chromium refuses to start as root with its sandbox on.
        if (::geteuid() == 0) flags += " --no-sandbox";
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than plain locals of SetUp.
        static int argc = 1;
        static char name[] = "web_login_sheet_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
};
// The initializer registers the environment during static initialisation, ahead of the test run;
// GoogleTest takes ownership of the object.
const bool registered = (::testing::AddGlobalTestEnvironment(new WebEngineEnvironment), true);

// Turns the event loop until `done` holds, testing it before the deadline on each round. A
// condition that is never true makes it a pause that still delivers events, which is how TearDown
// and run() use it.
bool waitFor(const std::function<bool()>& done, int deadlineMs = 30'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WebLoginSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app) GTEST_SKIP() << "no display";
        dir = std::filesystem::temp_directory_path() / ("tavik-weblogin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        tls = tavik::testing::TlsMaterial::create(dir);
        ASSERT_TRUE(tls);
        fake = std::make_unique<FakeCloud>(tls->certificate, tls->privateKey);
        // Keeps the colon: a base address ending in ":45123" gives ":45123", ready to go between
        // host and path.
        port = fake->baseUrl().substr(fake->baseUrl().rfind(':'));
        // The certificate goes in as PEM text; LoginPage compares it with the first certificate of
        // the failing chain.
        sheet = std::make_unique<WebLoginSheet>(std::string(), readFile(tls->certificate));
        session = std::make_unique<WebLoginSession>(
            *sheet, WebLoginHosts{"login.tavik.test", "/oauth/keyboard/callback", "accounts.google.test",
                                  {"tavik.test", "tavik-cdn.test", "apple.test"}, "challenges.cf.test"});
    }
    // The session holds a reference to the sheet, so it goes first. Closing the sheet leaves the
    // page host's release to a zero timer, which needs the pause below to run; the fake server
    // goes only after that.
    void TearDown() override {
        session.reset();
        sheet.reset();
        if (app) waitFor([] { return false; }, 200);  // let deferred deletions run
        fake.reset();
        std::filesystem::remove_all(dir);
    }

    // The port is needed because the mapped hosts share the fake's one listener. splitUrl drops
    // it, so the host rules are written without it.
    std::string at(const std::string& host, const std::string& path) { return "https://" + host + port + path; }
    std::string callback() { return at("login.tavik.test", "/oauth/keyboard/callback?code=abc&state=xyz"); }
    void page(const std::string& path, const std::string& html, std::vector<std::pair<std::string, std::string>> headers = {}) {
        FakeCloud::Reply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = html;
        r.headers = std::move(headers);
        fake->script(path, r);
    }
    // Opens `url` and waits for the one outcome.
    std::optional<WebLoginOutcome> run(const std::string& url, const std::function<void()>& meanwhile = {}) {
        // A vector rather than one value, so that a second report shows as size 2 instead of
        // overwriting the first.
        std::vector<WebLoginOutcome> outcomes;
        session->present(url, [&](WebLoginOutcome o) { outcomes.push_back(std::move(o)); });
        // Runs after present() has returned, so it can act on the window the sheet opened.
        if (meanwhile) meanwhile();
        if (!waitFor([&] { return !outcomes.empty(); })) return std::nullopt;
        waitFor([] { return false; }, 300);  // nothing more may arrive
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.front();
    }
    // The fake is new for each test, so the count covers this test alone, but all of its sessions.
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : fake->requests()) n += r.path == path;
        return n;
    }
    const FakeCloud::Request* request(const std::string& path) {
        // The copy is kept in `last` so that the returned pointer outlives this call. The next
        // request() replaces the list, so use the pointer before then.
        for (const auto& r : (last = fake->requests()))
            if (r.path == path) return &r;
        return nullptr;
    }

    std::filesystem::path dir;
    std::optional<tavik::testing::TlsMaterial> tls;
    std::unique_ptr<FakeCloud> fake;
    std::string port;
    std::unique_ptr<WebLoginSheet> sheet;
    std::unique_ptr<WebLoginSession> session;
    std::vector<FakeCloud::Request> last;
};

// Three routes lead to the callback: a clicked link, a script setting location, and a 302. They
// run as three sessions in a row on one sheet, so reopening after an ended session is exercised
// too.
TEST_F(WebLoginSheetTest, EveryWayToTheCallbackEndsWithItUnrequested) {
    page("/start-link", "<a id=l href='" + callback() + "'>go</a><script>document.getElementById('l').click()</script>");
    page("/start-js", "<p>wait</p><script>setTimeout(function(){location.href='" + callback() + "'},50)</script>");
    FakeCloud::Reply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", callback()}};
    fake->script("/authorize", redirect);
    EXPECT_FALSE(sheet->libraryLoaded());  // not before the first page
    for (const char* path : {"/start-link", "/start-js", "/authorize"}) {
        SCOPED_TRACE(path);
        auto outcome = run(at("www.tavik.test", path));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, WebLoginOutcome::callback(callback()));
    }
    EXPECT_TRUE(sheet->libraryLoaded());
    EXPECT_EQ(requestsTo("/oauth/keyboard/callback"), 0u);
    // One request shows the redirecting address itself was loaded, so the outcome came from
    // judging the target of its 302.
    EXPECT_EQ(requestsTo("/authorize"), 1u);
}

TEST_F(WebLoginSheetTest, GoogleFramesAndWindows) {
    page("/google", "<a id=l href='" + at("accounts.google.test", "/signin") + "'>g</a><script>document.getElementById('l').click()</script>");
    auto google = run(at("www.tavik.test", "/google"));
    ASSERT_TRUE(google);
    EXPECT_EQ(*google, WebLoginOutcome::google());
    EXPECT_EQ(requestsTo("/signin"), 0u);

    // A challenge sub-frame loads, another sub-frame does not; window.open opens nothing.
    page("/challenge-frame", "<p>challenge</p>");
    // The callback waits 1500 ms so that both frames and the popup have time to be tried. If the
    // session ended at once, zero requests for the ads frame would prove nothing.
    page("/frames", "<iframe src='" + at("challenges.cf.test", "/challenge-frame") + "'></iframe>"
                    "<iframe src='" + at("ads.test", "/ads-frame") + "'></iframe>"
                    "<script>window.open('" + at("www.tavik.test", "/popup") + "');"
                    "setTimeout(function(){location.href='" + callback() + "'},1500)</script>");
    auto framed = run(at("www.tavik.test", "/frames"));
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->kind, WebLoginOutcome::Kind::callback);
    EXPECT_EQ(requestsTo("/challenge-frame"), 1u);
    EXPECT_EQ(requestsTo("/ads-frame"), 0u);
    EXPECT_EQ(requestsTo("/popup"), 0u);
}

TEST_F(WebLoginSheetTest, EscapeAndCloseCancel) {
    page("/a", "<p>a</p>");
    page("/b", "<p>b</p>");
    auto escaped = run(at("www.tavik.test", "/a"), [&] {
        // Waits until the page is requested, so the cancel hits a load under way. A failed ASSERT
        // here leaves only the lambda; run() then waits out its deadline and returns nullopt,
        // which fails the test below.
        ASSERT_TRUE(waitFor([&] { return requestsTo("/a") == 1; }));
        auto* frame = sheet->window()->findChild<WebLoginFrame*>();
        ASSERT_NE(frame, nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Delivered straight to the frame, so the result does not depend on which widget the
        // display gave focus.
        QApplication::sendEvent(frame, &escape);
    });
    ASSERT_TRUE(escaped);
    EXPECT_EQ(*escaped, WebLoginOutcome::cancelled());
    auto closed = run(at("www.tavik.test", "/b"), [&] {
        ASSERT_TRUE(waitFor([&] { return requestsTo("/b") == 1; }));
        // Takes the closeEvent path: the window empties its cancel callback before calling it, so
        // a further close cannot report again.
        sheet->window()->close();
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, WebLoginOutcome::cancelled());
}

TEST_F(WebLoginSheetTest, NoCookieSurvivesIntoTheNextSession) {
    // The cookie arrives with /set, and the script then moves to /after inside the same session,
    // where it must be sent back.
    page("/set", "<script>setTimeout(function(){location.href='" + at("www.tavik.test", "/after") + "'},50)</script>",
         {{"Set-Cookie", "sid=secret1; Secure; Path=/"}});
    page("/after", "<script>setTimeout(function(){location.href='" + callback() + "'},50)</script>");
    ASSERT_TRUE(run(at("www.tavik.test", "/set")));
    const auto* after = request("/after");
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->header("cookie").find("sid=secret1"), std::string::npos);  // kept within a session

    // Same host and a cookie path of "/", so a surviving cookie would be sent here. The check on
    // /after shows that cookies are stored at all, which gives the empty header its meaning.
    page("/next", "<script>setTimeout(function(){location.href='" + callback() + "'},50)</script>");
    ASSERT_TRUE(run(at("www.tavik.test", "/next")));
    const auto* next = request("/next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->header("cookie"), "");
}

}  // namespace
}  // namespace tavik::app
