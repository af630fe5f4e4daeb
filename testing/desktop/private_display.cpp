#include "testing/desktop/private_display.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::testing {

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(std::chrono::milliseconds deadline, const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    // The write end becomes Xvfb's descriptor 3; keep it clear of 3 here so the copy is a real one
    // (a copy onto itself would keep close-on-exec).
    int high = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    fds[1] = high;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // -noreset: by default the server resets when its last client leaves, and a reset under load
    // (another server starting meanwhile removes our socket file, which the reset then replaces)
    // drops a client connecting at that moment, such as a test's second connection after a first
    // one closed.
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                  "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    int rc = ::posix_spawnp(&display->pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        display->pid_ = -1;
        return nullptr;
    }
    std::string number;
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) return nullptr;  // the destructor kills what started
    display->name_ = ":" + number;
    return display;
}

PrivateDisplay::~PrivateDisplay() { kill(); }

void PrivateDisplay::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace tavik::testing
