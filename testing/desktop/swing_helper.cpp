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
    helper->out_ = out[0];
    if (rc != 0) {
        helper->pid_ = -1;
        return nullptr;
    }
    helper->reader_ = std::thread([h = helper.get()] { h->read(); });

    if (!helper->waitFor([](const std::string& l) { return l.rfind("SHOWN ", 0) == 0; }, 0, until)) return nullptr;
    // Clicked where it last said the field is, until the focus comes.
    for (;;) {
        int x = 0, y = 0;
        std::size_t from = 0;
        {
            std::lock_guard lock(helper->mutex_);
            from = helper->lines_.size();
            for (auto l = helper->lines_.rbegin(); l != helper->lines_.rend(); ++l) {
                if (l->rfind("SHOWN ", 0) != 0) continue;
                std::istringstream(l->substr(6)) >> x >> y;
                break;
            }
        }
        click(x, y);
        const auto next = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
        if (helper->waitFor([](const std::string& l) { return l == "FOCUS"; }, from, next)) return helper;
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
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
}

std::vector<std::string> SwingHelper::changes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.rfind("TEXT ", 0) == 0) out.push_back(l.substr(5));
    }
    return out;
}

std::string SwingHelper::text() const {
    auto all = changes();
    return all.empty() ? std::string() : all.back();
}

std::optional<int> SwingHelper::caret() const {
    std::lock_guard lock(mutex_);
    for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
        if (l->rfind("CARET ", 0) == 0) return std::stoi(l->substr(6));
    }
    return std::nullopt;
}

void SwingHelper::read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back(pending.substr(0, at));
            pending.erase(0, at + 1);
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool SwingHelper::waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                          std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    std::size_t seen = from;
    for (;;) {
        for (; seen < lines_.size(); ++seen) {
            if (match(lines_[seen])) return true;
        }
        if (ended_) return false;
        if (changed_.wait_until(lock, until) == std::cv_status::timeout && seen == lines_.size()) return false;
    }
}

}  // namespace tavik::testing
