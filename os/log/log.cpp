// syslog(3) writer.
#include "os/log/log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace tavik::os::log {
namespace {

// Guards active_capture. write() holds it while adding to a capture, so a capture cannot be
// destroyed halfway through a record.
std::mutex capture_mutex;
// Innermost live capture, linked outwards through previous_; while it is null, write() goes to
// syslog.
CapturedLog* active_capture = nullptr;

int priority_of(Level level) {
    switch (level) {
        case Level::debug: return LOG_DEBUG;
        case Level::info: return LOG_INFO;
        case Level::notice: return LOG_NOTICE;
        case Level::error: return LOG_ERR;
        case Level::fault: return LOG_CRIT;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return LOG_NOTICE;
}

const char* name_of(Level level) {
    switch (level) {
        case Level::debug: return "debug";
        case Level::info: return "info";
        case Level::notice: return "notice";
        case Level::error: return "error";
        case Level::fault: return "fault";
    }
    return "notice";
}

bool also_stderr() {
    // Read on each uncaptured write, so a change takes effect at the next line.
    const char* v = std::getenv("TAVIK_LOG_STDERR");
    return v && std::string_view(v) == "1";
}

}  // namespace

struct CapturedLog::State {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

CapturedLog::CapturedLog() : state_(new State) {
    std::lock_guard lock(capture_mutex);
    previous_ = active_capture;
    active_capture = this;
}

CapturedLog::~CapturedLog() {
    {
        std::lock_guard lock(capture_mutex);
        // Captures must end in reverse order of creation, since this puts back whatever was active
        // when this one began.
        active_capture = previous_;
    }
    // Freed only after unhooking under the lock, when write() can no longer reach it.
    delete state_;
}

std::vector<Entry> CapturedLog::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

void CapturedLog::add(Entry entry) {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(std::move(entry));
}

void write(Level level, std::string_view subsystem, std::string_view category, std::string_view message) {
    {
        std::lock_guard lock(capture_mutex);
        if (active_capture) {
            active_capture->add(Entry{level, std::string(subsystem), std::string(category), std::string(message)});
            return;
        }
    }
    std::string line;
    // The 4 is for " [" and "] ": "sub", "cat" and a 10-byte message make 20 bytes.
    line.reserve(subsystem.size() + category.size() + message.size() + 4);
    line.append(subsystem).append(" [").append(category).append("] ").append(message);
    ::syslog(priority_of(level), "%s", line.c_str());  // never a format string from the caller
    if (also_stderr()) {
        // Built whole so that the line goes out in a single write call.
        std::string err = std::string(name_of(level)) + ": " + line + "\n";
        (void)!::write(STDERR_FILENO, err.data(), err.size());
    }
}

}  // namespace tavik::os::log
