/*
 * Turns the bytes arriving on a descriptor into a growing list of whole lines that other threads
 * can search or wait on. The reader thread is the list's only writer. Queries and waits share one
 * mutex with it and hand back copies, so results stay valid while more output arrives.
 */
#include "testing/desktop/reported_lines.h"

#include <cerrno>

#include <unistd.h>

namespace tavik::testing {

ReportedLines::~ReportedLines() {
    // Joined before the close, so the reader never reads a descriptor number that has been closed
    // and perhaps reused.
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void ReportedLines::start(int fd) {
    fd_ = fd;
    reader_ = std::thread([this] { read(); });
}

void ReportedLines::read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t at;
        // One read may hold several lines or part of one: "a\nb\nc" yields "a" and "b", while "c"
        // stays pending for the next read.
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

std::size_t ReportedLines::count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> ReportedLines::all() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ReportedLines::withPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
}

std::optional<std::string> ReportedLines::lastWithPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    for (auto l = lines_.rbegin(); l != lines_.rend(); ++l) {
        if (l->rfind(prefix, 0) == 0) return l->substr(prefix.size());
    }
    return std::nullopt;
}

// `match` runs with the mutex held, so it must not call back into this object.
bool ReportedLines::waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                            std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    std::size_t seen = from;
    for (;;) {
        for (; seen < lines_.size(); ++seen) {
            if (match(lines_[seen])) return true;
        }
        if (ended_) return false;
        // Lines can arrive just as the wait times out; unseen ones get one more scan before giving
        // up.
        if (changed_.wait_until(lock, until) == std::cv_status::timeout && seen == lines_.size()) return false;
    }
}

}  // namespace tavik::testing
