#include "testing/desktop/desktop_helper.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::testing {

std::unique_ptr<DesktopHelper> DesktopHelper::start(const Options& options, std::chrono::milliseconds deadline) {
    std::vector<std::string> args{TAVIK_DESKTOP_HELPER_PATH};
    if (options.password) args.emplace_back("--password");
    if (options.undoForeign) args.emplace_back("--undo-foreign");
    if (options.stampChanges) args.emplace_back("--stamp-changes");
    if (options.latePasteMs) args.push_back("--late-paste-ms=" + std::to_string(*options.latePasteMs));
    if (!options.text.empty()) args.push_back("--text=" + options.text);
    if (options.selection)
        args.push_back("--select=" + std::to_string(options.selection->first) + "," + std::to_string(options.selection->second));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
    }
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    for (const auto& e : options.environment) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::unique_ptr<DesktopHelper> helper(new DesktopHelper());
    int rc = ::posix_spawn(&helper->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        helper->pid_ = -1;
        return nullptr;
    }
    helper->out_ = fds[0];
    helper->reader_ = std::thread([h = helper.get()] { h->read(); });
    bool ready = helper->waitFor([](const std::string& l) { return l.rfind("READY ", 0) == 0; }, deadline);
    if (!ready) return nullptr;
    for (const auto& l : helper->lines()) {
        if (l.rfind("READY ", 0) == 0) helper->window_ = std::stoull(l.substr(6));
    }
    return helper;
}

DesktopHelper::~DesktopHelper() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
}

void DesktopHelper::read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            std::lock_guard lock(mutex_);
            if (line.rfind("TEXT ", 0) == 0) text_ = line.substr(5);
            lines_.push_back(std::move(line));
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::vector<std::string> DesktopHelper::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string DesktopHelper::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::optional<int> DesktopHelper::caret() const {
    std::lock_guard lock(mutex_);
    for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
        if (l->rfind("CARET ", 0) == 0) return std::stoi(l->substr(6));
    }
    return std::nullopt;
}

bool DesktopHelper::waitFor(const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    size_t seen = 0;
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        for (; seen < lines_.size(); ++seen) {
            if (match(lines_[seen])) return true;
        }
        if (ended_) return false;
        if (changed_.wait_until(lock, until) == std::cv_status::timeout && seen == lines_.size()) return false;
    }
}

bool DesktopHelper::waitForText(const std::string& text, std::chrono::milliseconds deadline) const {
    return waitFor([&](const std::string& l) { return l == "TEXT " + text; }, deadline);
}

std::optional<std::chrono::steady_clock::time_point> DesktopHelper::changedTo(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
        if (l->rfind("CHANGED ", 0) != 0) continue;
        const auto space = l->find(' ', 8);
        if (space == std::string::npos || l->substr(space + 1) != text) continue;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(l->substr(8, space - 8))));
    }
    return std::nullopt;
}

int DesktopHelper::keyEvents(const std::string& what, std::uint32_t keycode) const {
    std::lock_guard lock(mutex_);
    std::string prefix = "KEY " + what + " " + std::to_string(keycode) + " ";
    int count = 0;
    for (const auto& l : lines_) {
        if (l.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

}  // namespace tavik::testing
