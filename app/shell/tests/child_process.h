// A child process whose output lines a test reads, and a shell command's output; every wait has a
// deadline. Shared by the tests that start the real tavikkey.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik::app::testing {

using namespace std::chrono_literals;

// A child process whose stdout and stderr lines are collected; stopped with SIGTERM at the end (and
// SIGKILL when it has not ended in time).
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            // The program handles the stop signals as it would from a terminal, whatever this
            // process (a background job of a script, say) ignores or blocks.
            struct sigaction byDefault{};
            byDefault.sa_handler = SIG_DFL;
            for (int stop : {SIGHUP, SIGINT, SIGTERM}) ::sigaction(stop, &byDefault, nullptr);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            std::string partial;
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                partial.append(buf, size_t(n));
                size_t nl;
                while ((nl = partial.find('\n')) != std::string::npos) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(partial.substr(0, nl));
                    partial.erase(0, nl + 1);
                    changed_.notify_all();
                }
            }
            ::close(fd);
        });
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            // The program takes itself down on SIGTERM; one that is stuck gets SIGKILL.
            ::kill(pid_, SIGTERM);
            if (waitExit(15s) == -1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (reader_.joinable()) reader_.join();
    }
    pid_t pid() const { return pid_; }
    bool waitFor(const std::string& part, std::chrono::milliseconds deadline = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] {
            for (const auto& l : lines_)
                if (l.find(part) != std::string::npos) return true;
            return false;
        });
    }
    // The exit code, or -1 when it did not end in time.
    int waitExit(std::chrono::milliseconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(20ms);  // polling a child's exit, bounded by the deadline
        }
        return -1;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string transcript() {
        std::string all;
        for (const auto& l : lines()) all += l + "\n";
        return all;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace tavik::app::testing
