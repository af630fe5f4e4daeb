/*
 * Runs xcompmgr, found through PATH, as a child process whose pid is held until stop() has reaped
 * it.
 */
#include "testing/desktop/compositor.h"

#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tavik::testing {

std::unique_ptr<Compositor> Compositor::start(const std::string& display) {
    std::vector<std::string> args{"xcompmgr", "-d", display};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::unique_ptr<Compositor> compositor(new Compositor());
    if (::posix_spawnp(&compositor->pid_, "xcompmgr", nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
    return compositor;
}

Compositor::~Compositor() { stop(); }

void Compositor::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the number may belong to another process; -1 makes the destructor's stop()
    // return at once.
    pid_ = -1;
}

}  // namespace tavik::testing
