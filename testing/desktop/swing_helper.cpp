#include "testing/desktop/swing_helper.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::testing {

namespace {

constexpr const char* kWrapperJar = "/usr/share/java/java-atk-wrapper.jar";

// One click of the first button at a root point.
void click(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// Java leaves the focus to follow the pointer when its window goes, and the click left the pointer
// where the next test's window opens: that window would count as active without holding the input
// focus, and the frontmost window would be none. The pointer goes to the far corner, the focus to
// no window, so the next window takes it itself.
void forgetTheClick() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XTestFakeMotionEvent(d, -1, DisplayWidth(d, DefaultScreen(d)) - 1, DisplayHeight(d, DefaultScreen(d)) - 1,
                         CurrentTime);
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

}  // namespace

bool SwingHelper::available() {
    return std::string(TAVIK_SWING_HELPER_CLASSES).size() > 0 && std::filesystem::exists(kWrapperJar) &&
           std::filesystem::exists(std::string(TAVIK_SWING_HELPER_CLASSES) + "/TavikSwingHelper.class");
}

std::unique_ptr<SwingHelper> SwingHelper::start(const Options& options, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The wrapper loads only when named as the assistive technology and found on the class path.
    // A small heap and the quick compiler: the program lives for one test.
    std::vector<std::string> args{TAVIK_JAVA_PATH,
                                  "-Djavax.accessibility.assistive_technologies=org.GNOME.Accessibility.AtkWrapper",
                                  "-Xmx64m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                                  "-cp", std::string(kWrapperJar) + ":" + TAVIK_SWING_HELPER_CLASSES,
                                  "TavikSwingHelper"};
    if (!options.text.empty()) args.push_back("--text=" + options.text);
    if (options.caret >= 0) args.push_back("--caret=" + std::to_string(options.caret));
    if (options.selection)
        args.push_back("--select=" + std::to_string(options.selection->first) + "," + std::to_string(options.selection->second));
    if (!options.filter.empty()) args.push_back("--filter=" + options.filter);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "NO_AT_BRIDGE=", 13) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::unique_ptr<SwingHelper> helper(new SwingHelper());
    int rc = ::posix_spawn(&helper->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    helper->lines_.start(out[0]);
    if (rc != 0) {
        helper->pid_ = -1;
        return nullptr;
    }

    if (!helper->lines_.waitFor([](const std::string& l) { return l.rfind("SHOWN ", 0) == 0; }, 0, until)) return nullptr;
    // Clicked where it last said the field is, until the focus comes.
    for (;;) {
        int x = 0, y = 0;
        const std::size_t from = helper->lines_.count();
        if (auto shown = helper->lines_.lastWithPrefix("SHOWN ")) std::istringstream(*shown) >> x >> y;
        click(x, y);
        const auto next = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
        if (helper->lines_.waitFor([](const std::string& l) { return l == "FOCUS"; }, from, next)) return helper;
        if (std::chrono::steady_clock::now() >= until) return nullptr;
    }
}

SwingHelper::~SwingHelper() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        forgetTheClick();
    }
}

std::vector<std::string> SwingHelper::changes() const { return lines_.withPrefix("TEXT "); }

std::string SwingHelper::text() const {
    auto all = changes();
    return all.empty() ? std::string() : all.back();
}

std::optional<int> SwingHelper::caret() const {
    auto at = lines_.lastWithPrefix("CARET ");
    if (!at) return std::nullopt;
    return std::stoi(*at);
}

std::optional<std::pair<int, int>> SwingHelper::selection() const {
    auto at = lines_.lastWithPrefix("SELECTION ");
    if (!at) return std::nullopt;
    std::pair<int, int> out;
    std::istringstream(*at) >> out.first >> out.second;
    return out;
}

}  // namespace tavik::testing
