// Starts and stops the Swing helper program (one text field in a Java window, with Java's ATK
// wrapper on the test's accessibility bus), clicks it into the focus, and reads what it reports.
// Every wait has a deadline; nothing sleeps for a fixed time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop/reported_lines.h"

#include <sys/types.h>

namespace tavik::testing {

class SwingHelper {
public:
    struct Options {
        std::string text;  // the field's text at start
        int caret = -1;    // and its caret, in UTF-16 units (-1: Swing's own choice)
        std::optional<std::pair<int, int>> selection;  // or a selection: start and length
        std::string filter;  // "insert": refuses insertString, lets replace through; "digits"
    };

    // Whether the helper was built (a JDK was there) and Java's ATK wrapper is installed.
    static bool available();
    // Starts it on $DISPLAY and clicks its field until it reports the focus; none when it did not
    // get there within `deadline`.
    static std::unique_ptr<SwingHelper> start(const Options& options,
                                              std::chrono::milliseconds deadline = std::chrono::seconds(30));
    ~SwingHelper();  // stops it

    pid_t pid() const { return pid_; }

    // The field's text as last reported ("" before any change), and every change in order.
    std::string text() const;
    std::vector<std::string> changes() const;
    // Where the caret was last reported, in UTF-16 units; none before its first move.
    std::optional<int> caret() const;
    // The selection as last reported (SELECTION lines); none before the first.
    std::optional<std::pair<int, int>> selection() const;

    SwingHelper(const SwingHelper&) = delete;
    SwingHelper& operator=(const SwingHelper&) = delete;

private:
    SwingHelper() = default;
    pid_t pid_ = -1;
    ReportedLines lines_;  // last: joined once the program is gone
};

}  // namespace tavik::testing
