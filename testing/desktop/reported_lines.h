// The lines a helper program writes on its standard output, read on a thread of their own until
// the program closes it. Every wait has a deadline; nothing sleeps for a fixed time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavik::testing {

class ReportedLines {
public:
    ReportedLines() = default;
    // Joins the reader: the program must be gone, or its end of the pipe closed, before.
    ~ReportedLines();

    // Reads `fd` (owned from here) until its end.
    void start(int fd);

    std::size_t count() const;
    std::vector<std::string> all() const;
    // The lines that begin with `prefix`, without it, in order.
    std::vector<std::string> withPrefix(const std::string& prefix) const;
    // The last of them; none before the first.
    std::optional<std::string> lastWithPrefix(const std::string& prefix) const;
    // Whether a line from the `from`th on matches before `until`; false at once when the output
    // ended without one.
    bool waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                 std::chrono::steady_clock::time_point until) const;

    ReportedLines(const ReportedLines&) = delete;
    ReportedLines& operator=(const ReportedLines&) = delete;

private:
    void read();

    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

}  // namespace tavik::testing
