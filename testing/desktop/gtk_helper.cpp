/*
 * Runs the GTK helper as a child process and talks to it through two pipes, one command or report
 * per line. Commands go out through send(), and lines_ collects the reports, which the getters and
 * waits search. focus() and setCaret() send a command and then wait for the report that confirms
 * it, while setText() returns without waiting. start() hands out an object only after the READY
 * line, so callers can send commands at once.
 */
#include "testing/desktop/gtk_helper.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::testing {

std::unique_ptr<GtkHelper> GtkHelper::start(const Options& options, std::chrono::milliseconds deadline) {
    std::vector<std::string> args{TAVIK_GTK_HELPER_PATH};
    if (!options.text.empty()) args.push_back("--text=" + options.text);
    if (!options.bridge.empty()) args.push_back("--bridge=" + options.bridge);
    if (options.maxLength > 0) args.push_back("--max-length=" + std::to_string(options.maxLength));
    if (options.appendEveryMs > 0) args.push_back("--append-ms=" + std::to_string(options.appendEveryMs));
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, since a later push_back could move the
    // strings and leave them dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // GTK loads its accessibility bridge only when nothing turned it off.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "NO_AT_BRIDGE=", 13) != 0 && std::strncmp(*e, "GDK_BACKEND=", 12) != 0) env.emplace_back(*e);
    }
    env.emplace_back("GDK_BACKEND=x11");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps only its stdin and stdout and
    // the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::unique_ptr<GtkHelper> helper(new GtkHelper());
    int rc = ::posix_spawn(&helper->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // Set before rc is checked, so the destructor closes the write end on the failure path too.
    helper->in_ = in[1];
    helper->lines_.start(out[0]);
    if (rc != 0) {
        // A failed spawn leaves the pid unspecified; -1 keeps the destructor from signalling or
        // waiting for it.
        helper->pid_ = -1;
        return nullptr;
    }
    if (!helper->waitFor([](const std::string& l) { return l.rfind("READY ", 0) == 0; }, 0, deadline)) return nullptr;
    return helper;
}

GtkHelper::~GtkHelper() {
    // A stopped process would not act on SIGTERM, and waitpid would block, so SIGCONT goes first.
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (in_ >= 0) ::close(in_);
}

void GtkHelper::send(const std::string& line) {
    std::string l = line + "\n";
    const char* p = l.data();
    std::size_t left = l.size();
    // A pipe may take only part of the line, so the rest is retried; other write errors end it
    // silently, and callers notice only through a wait that times out.
    while (left > 0) {
        ssize_t n = ::write(in_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool GtkHelper::focus(const std::string& field, std::chrono::milliseconds deadline) {
    // Counted before sending, so a quick answer is not missed and an older identical line does not
    // match.
    const std::size_t from = lines_.count();
    send("focus " + field);
    return waitFor([&](const std::string& l) { return l == "FOCUS " + field; }, from, deadline);
}

bool GtkHelper::setCaret(int at, std::chrono::milliseconds deadline) { return setCaret("plain", at, deadline); }

bool GtkHelper::setCaret(const std::string& field, int at, std::chrono::milliseconds deadline) {
    const std::size_t from = lines_.count();
    send("caret " + field + " " + std::to_string(at));
    // The match is exact: if 9 is asked for and the helper reports 3, this waits out the deadline
    // and returns false.
    return waitFor([&](const std::string& l) { return l == "CARET " + field + " " + std::to_string(at); }, from, deadline);
}

int GtkHelper::caret() const { return caret("plain"); }

int GtkHelper::caret(const std::string& field) const {
    auto at = lines_.lastWithPrefix("CARET " + field + " ");
    return at ? std::stoi(*at) : -1;
}

// A newline inside the text would end the command there, and the rest would be read as another
// command.
void GtkHelper::setText(const std::string& field, const std::string& text) { send("text " + field + " " + text); }

std::vector<std::string> GtkHelper::changes(const std::string& field) const {
    return lines_.withPrefix("TEXT " + field + " ");
}

std::string GtkHelper::text(const std::string& field) const {
    auto all = changes(field);
    return all.empty() ? std::string() : all.back();
}

bool GtkHelper::waitForText(const std::string& field, const std::string& text, std::chrono::milliseconds deadline) const {
    // Searches from the first line, so a text reported earlier matches even if the field has
    // changed since.
    return waitFor([&](const std::string& l) { return l == "TEXT " + field + " " + text; }, 0, deadline);
}

bool GtkHelper::waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                        std::chrono::milliseconds deadline) const {
    return lines_.waitFor(match, from, std::chrono::steady_clock::now() + deadline);
}

}  // namespace tavik::testing
