/*
 * Runs the helper program as a child with its stdout on a pipe, and answers questions about its
 * field from the lines it prints. start() turns the options into flags, spawns the program, hands
 * the pipe's read end to the line reader and returns only after a READY line. From then on the
 * queries pick recorded lines by prefix, so they tell what was last reported and do not ask the
 * program itself.
 */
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
    // Presence decides, not the value: 0 is passed on too, and the helper then still defers the
    // paste through a timer.
    if (options.latePasteMs) args.push_back("--late-paste-ms=" + std::to_string(*options.latePasteMs));
    if (!options.text.empty()) args.push_back("--text=" + options.text);
    if (options.maxLength) args.push_back("--max-length=" + std::to_string(*options.maxLength));
    if (options.multiLine) args.emplace_back("--multi-line");
    if (options.respace) args.emplace_back("--respace");
    if (options.appendEveryMs) args.push_back("--append-ms=" + std::to_string(*options.appendEveryMs));
    if (options.selection)
        args.push_back("--select=" + std::to_string(options.selection->first) + "," + std::to_string(options.selection->second));
    std::vector<char*> argv;
    // These pointers refer into the strings of args, so nothing may be added to it from here on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The 16 characters include the equals sign, so only this exact variable is dropped and
        // the xcb entry below does not compete with an inherited one.
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
    }
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    for (const auto& e : options.environment) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    // Both ends close on exec, but the copy made onto stdout does not inherit that flag, so stdout
    // is the child's one way into the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::unique_ptr<DesktopHelper> helper(new DesktopHelper());
    int rc = ::posix_spawn(&helper->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed next; left open, it would keep the reader from seeing end
    // of file when the program exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // A failed spawn leaves the pid unspecified, and the destructor signals any positive one.
        helper->pid_ = -1;
        return nullptr;
    }
    helper->lines_.start(fds[0]);
    bool ready = helper->waitFor([](const std::string& l) { return l.rfind("READY ", 0) == 0; }, deadline);
    // Returning destroys the helper object, which also ends and reaps a program that was too slow.
    if (!ready) return nullptr;
    if (auto window = helper->lines_.lastWithPrefix("READY ")) helper->window_ = std::stoull(*window);
    return helper;
}

DesktopHelper::~DesktopHelper() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::vector<std::string> DesktopHelper::lines() const { return lines_.all(); }

std::string DesktopHelper::text() const { return lines_.lastWithPrefix("TEXT ").value_or(std::string()); }

std::optional<int> DesktopHelper::caret() const {
    auto at = lines_.lastWithPrefix("CARET ");
    if (!at) return std::nullopt;
    return std::stoi(*at);
}

bool DesktopHelper::waitFor(const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds deadline) const {
    return lines_.waitFor(match, 0, std::chrono::steady_clock::now() + deadline);
}

bool DesktopHelper::waitForText(const std::string& text, std::chrono::milliseconds deadline) const {
    return waitFor([&](const std::string& l) { return l == "TEXT " + text; }, deadline);
}

std::optional<std::chrono::steady_clock::time_point> DesktopHelper::changedTo(const std::string& text) const {
    const auto all = lines_.all();
    // Newest first, so a text reached twice gives its later time. In "CHANGED 1500 ab c" the
    // digits start at 8 and the space is at 12; everything after it is the text, spaces included.
    for (auto l = all.rbegin(); l != all.rend(); ++l) {
        if (l->rfind("CHANGED ", 0) != 0) continue;
        const auto space = l->find(' ', 8);
        if (space == std::string::npos || l->substr(space + 1) != text) continue;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(l->substr(8, space - 8))));
    }
    return std::nullopt;
}

int DesktopHelper::keyEvents(const std::string& what, std::uint32_t keycode) const {
    // The space after the keycode keeps 3 from matching 38. Auto-repeated presses are counted as
    // well, since their mark comes at the line's end.
    return static_cast<int>(lines_.withPrefix("KEY " + what + " " + std::to_string(keycode) + " ").size());
}

}  // namespace tavik::testing
