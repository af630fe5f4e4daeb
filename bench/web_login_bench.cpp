// The sign-in page: first load and memory. One run per process (WebEngine starts once), on an
// Xvfb of its own started through -displayfd and stopped by its process id; pages come from the
// loopback fake cloud over TLS under made-up host names.
//
// Counters: first_load_ms (present → the first page's callback), and the process tree's RSS and
// PSS in MiB before opening (WebEngine not loaded), with the page open, and 3 s after closing.
#include "app/shell/web_login_session.h"
#include "app/shell/web_login_sheet.h"
#include "testing/desktop/private_display.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/fake_cloud/tls_material.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using tavik::testing::FakeCloud;

// Pumps Qt's event loop until done() holds, or returns false past the deadline. The condition is
// tested before the clock, so one already met succeeds without handling an event. Callers also
// pass a condition that is never true, which simply runs the loop for a fixed time.
bool waitFor(const std::function<bool()>& done, int deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// This process and all its descendants.
std::set<pid_t> tree() {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (auto* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            // atoi gives 0 for entries that are not numbers, such as "self" or "meminfo", so only
            // process directories pass.
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name sits in parentheses and may itself hold spaces or ')', so the
            // fields are counted from the last one: "12 (a) b) S 7" leaves "S 7", state S and
            // parent 7.
            const auto close = line.rfind(')');
            // A process that ended since the directory was read gives an empty line and is left
            // out.
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        closedir(d);
    }
    std::set<pid_t> out{getpid()};
    // Repeats until a pass adds nothing, since the map runs in pid order and a child can have a
    // lower pid than its parent. With 50 under 90 and 90 under this process, the first pass adds
    // 90 and the second 50.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (out.count(ppid) && out.insert(pid).second) grew = true;
    }
    return out;
}

// Sum of Rss and Pss over the tree, in MiB.
std::pair<double, double> treeMemory() {
    // Rss counts a shared page once in every process that maps it, while Pss divides it among
    // them, so the Rss sum over several processes is normally the larger.
    double rss = 0, pss = 0;
    for (pid_t pid : tree()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        double kb;
        std::string unit;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            // Only the two exact keys count: the header line and keys such as "Pss_Anon:" match
            // neither. A process that has gone yields no lines and adds nothing.
            fields >> key >> kb >> unit;
            if (key == "Rss:") rss += kb;
            if (key == "Pss:") pss += kb;
        }
    }
    return {rss / 1024, pss / 1024};
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_WebLoginFirstLoad(benchmark::State& state) {
    auto display = tavik::testing::PrivateDisplay::start();
    if (!display) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ::setenv("DISPLAY", display->name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Every host name resolves to loopback, so the made-up names below reach the fake cloud.
    std::string flags = "--disable-gpu --host-resolver-rules=\"MAP * 127.0.0.1\"";
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) flags += " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // QApplication keeps references to argc and argv, so both must outlive it.
    int argc = 1;
    char name[] = "web_login_bench";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);

    const auto dir = std::filesystem::temp_directory_path() / ("tavik-weblogin-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto tls = tavik::testing::TlsMaterial::create(dir);
    FakeCloud fake(tls->certificate, tls->privateKey);
    // Keeps the colon: a base URL ending in ":4433" gives ":4433", ready to follow a host name.
    const std::string port = fake.baseUrl().substr(fake.baseUrl().rfind(':'));
    const std::string callback = "https://login.tavik.test" + port + "/oauth/keyboard/callback?code=a&state=b";
    FakeCloud::Reply first;
    first.contentType = "text/html; charset=utf-8";
    // The page moves on to the callback address by script, so the sign-in ends without any input.
    first.body = "<html><body><p>登录</p><script>location.href='" + callback + "'</script></body></html>";
    fake.script("/first", first);
    FakeCloud::Reply idle;
    idle.contentType = "text/html; charset=utf-8";
    idle.body = "<html><body><p>登录</p><img src='/pixel'></body></html>";
    fake.script("/idle", idle);

    auto sheet = std::make_unique<tavik::app::WebLoginSheet>(TAVIK_WEBLOGIN_BENCH_LIBRARY, readFile(tls->certificate));
    // Host and path are those of the callback address built above; the port and the query are not
    // part of them.
    tavik::app::WebLoginSession session(*sheet, {"login.tavik.test", "/oauth/keyboard/callback", "",
                                                 {"tavik.test"}, ""});
    // Taken with the application, sheet and session already constructed, but before the first
    // present.
    const auto before = treeMemory();
    for (auto _ : state) {
        bool ended = false;
        QElapsedTimer timer;
        timer.start();
        session.present("https://www.tavik.test" + port + "/first", [&](tavik::app::WebLoginOutcome) { ended = true; });
        if (!waitFor([&] { return ended; }, 60'000)) {
            state.SkipWithError("the first page never ended");
            break;
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // Manual time is given in seconds: 1500 ms is reported as 1.5.
        state.SetIterationTime(ms / 1000);
        state.counters["first_load_ms"] = ms;
    }
    // Open: a page that stays, measured once its last resource was asked for.
    session.present("https://www.tavik.test" + port + "/idle", [](tavik::app::WebLoginOutcome) {});
    // The image is requested only once the page's HTML has been parsed, so its request shows that
    // the page has arrived.
    auto pixelAsked = [&] {
        for (const auto& r : fake.requests())
            if (r.path == "/pixel") return true;
        return false;
    };
    waitFor(pixelAsked, 60'000);
    // One more second of events lets the page settle before it is measured.
    waitFor([] { return false; }, 1000);
    const auto open = treeMemory();
    session.end(tavik::app::WebLoginOutcome::cancelled());
    waitFor([] { return false; }, 3000);
    const auto closed = treeMemory();
    state.counters["rss_before_MiB"] = before.first;
    state.counters["pss_before_MiB"] = before.second;
    state.counters["rss_open_MiB"] = open.first;
    state.counters["pss_open_MiB"] = open.second;
    state.counters["rss_closed_MiB"] = closed.first;
    state.counters["pss_closed_MiB"] = closed.second;
    // Teardown order matters: the sheet goes first and gets 200 ms of events while the application
    // and the display still exist, then the application, then its X server.
    sheet.reset();
    waitFor([] { return false; }, 200);
    app.reset();
    display->kill();
    std::filesystem::remove_all(dir);
}
// A single iteration, because a second load in the same process would find WebEngine already
// started.
BENCHMARK(BM_WebLoginFirstLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
