// Starts and stops the GTK helper program (a plain entry, a password entry and a text view on the
// test's display), tells it which field takes the focus, and reads what it reports. Every wait
// has a deadline; nothing sleeps for a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/desktop/reported_lines.h"

#include <sys/types.h>

namespace tavik::testing {

class GtkHelper {
public:
    struct Options {
        std::string text;    // the plain entry's text at start
        std::string bridge;  // the plain entry answers by another program's bridge rules: java,
                             // libreoffice, firefox (gtk_helper_main.cpp); empty: GTK's own
        int maxLength = 0;           // the plain entry's cap (0: none)
        int appendEveryMs = 0;       // the program appends "·" at the text view's end (0: never)
    };

    // Starts it on $DISPLAY and waits until its plain entry has the focus; none when it did not
    // get there within `deadline`.
    static std::unique_ptr<GtkHelper> start(const Options& options,
                                            std::chrono::milliseconds deadline = std::chrono::seconds(20));
    ~GtkHelper();  // stops it (continuing it first when it was stopped)

    pid_t pid() const { return pid_; }

    // Gives "plain", "password" or "view" the focus; false when the helper did not report it
    // within `deadline`.
    bool focus(const std::string& field, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Sets a field's text (no TEXT line follows).
    void setText(const std::string& field, const std::string& text);
    // Puts the plain entry's caret at character `at`, nothing selected; false when the helper did
    // not report it there within `deadline`.
    bool setCaret(int at, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // The same for "plain" or "view".
    bool setCaret(const std::string& field, int at, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Where the plain entry's caret was last reported, in characters; -1 before any report.
    int caret() const;
    int caret(const std::string& field) const;
    // The field's text as last reported ("" before any change).
    std::string text(const std::string& field) const;
    // Every TEXT line of the field so far, in order.
    std::vector<std::string> changes(const std::string& field) const;
    bool waitForText(const std::string& field, const std::string& text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;

    GtkHelper(const GtkHelper&) = delete;
    GtkHelper& operator=(const GtkHelper&) = delete;

private:
    GtkHelper() = default;
    void send(const std::string& line);
    bool waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                 std::chrono::milliseconds deadline) const;

    pid_t pid_ = -1;
    int in_ = -1;
    ReportedLines lines_;  // last: joined once the program is gone
};

}  // namespace tavik::testing
