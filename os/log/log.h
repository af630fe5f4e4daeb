// System log: syslog, plus stderr when TAVIK_LOG_STDERR=1. Messages are written as given;
// callers keep secrets out of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::os::log {

enum class Level { debug, info, notice, error, fault };

// One line "<subsystem> [<category>] <message>" at the syslog priority of `level`
// (debug, info, notice, err, crit). Safe from any thread.
void write(Level level, std::string_view subsystem, std::string_view category, std::string_view message);

struct Entry {
    Level level;
    std::string subsystem;
    std::string category;
    std::string message;

    bool operator==(const Entry&) const = default;
};

// Tests: while one of these lives, write() records entries here instead of logging them.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<Entry> entries() const;

private:
    friend void write(Level, std::string_view, std::string_view, std::string_view);
    void add(Entry entry);
    struct State;
    State* state_;
    CapturedLog* previous_;
};

}  // namespace tavik::os::log
