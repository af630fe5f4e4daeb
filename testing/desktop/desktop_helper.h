// Starts and stops the desktop helper program (one focused text field on the test's display) and
// reads what it reports. Every wait has a deadline; nothing sleeps for a fixed time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop/reported_lines.h"

#include <sys/types.h>

namespace tavik::testing {

class DesktopHelper {
public:
    struct Options {
        bool password = false;
        bool undoForeign = false;
        bool stampChanges = false;  // report when each change happened (changedTo)
        std::optional<int> latePasteMs;
        std::string text;                              // the field's text at start
        std::optional<std::pair<int, int>> selection;  // start and length, in characters
        std::vector<std::string> environment;  // extra NAME=value entries
        std::optional<int> maxLength;          // the line edit's cap
        bool multiLine = false;                // a QPlainTextEdit in place of the line edit
        std::optional<int> appendEveryMs;      // (multi-line) the program appends "·" at its end
        bool respace = false;  // (line edit) after every change the program puts a space between
                               // Chinese and Latin text that touch, as "auto-spacing" programs do
    };

    // Starts the helper on $DISPLAY and waits until its field has the focus. Fails (returns
    // none) when it did not get there within `deadline`.
    static std::unique_ptr<DesktopHelper> start(const Options& options,
                                                std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~DesktopHelper();  // stops it

    pid_t pid() const { return pid_; }
    std::uint64_t window() const { return window_; }

    // Every line reported so far.
    std::vector<std::string> lines() const;
    // The field's text as last reported.
    std::string text() const;
    // Where the caret was last reported, in UTF-16 units; none before its first move.
    std::optional<int> caret() const;
    // Waits until some line satisfies `match`; false when the deadline passes first.
    bool waitFor(const std::function<bool(const std::string&)>& match,
                 std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;
    bool waitForText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;

    // When the field last changed to `text` by its own CLOCK_MONOTONIC (the steady clock here);
    // only with `stampChanges`.
    std::optional<std::chrono::steady_clock::time_point> changedTo(const std::string& text) const;

    // Key events the field saw ("press"/"release") for an X keycode.
    int keyEvents(const std::string& what, std::uint32_t keycode) const;

    DesktopHelper(const DesktopHelper&) = delete;
    DesktopHelper& operator=(const DesktopHelper&) = delete;

private:
    DesktopHelper() = default;

    pid_t pid_ = -1;
    std::uint64_t window_ = 0;
    ReportedLines lines_;  // last: joined once the program is gone
};

}  // namespace tavik::testing
