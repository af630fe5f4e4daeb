// Accessibility over AT-SPI. libatspi is not thread-safe, so one thread of its own
// ("TavikKey.a11y", one per process) makes every libatspi call, running GLib's default main
// context, where libatspi puts its connections; callers hand it jobs and wait for the answer for
// a bounded time, so no program's answer or silence holds them longer. A focus listener keeps
// the last focused element as a cache; the bounded walk of the application's tree is what
// decides. Text lengths go to each program in its toolkit's unit.
#pragma once

#include "os/accessibility/accessibility.h"

#include <memory>
#include <string>

namespace tavik::os::accessibility {

class AtspiAccessibility final : public Accessibility {
public:
    struct Options {
        std::string display;  // for the display checks; empty: $DISPLAY
    };
    AtspiAccessibility();
    explicit AtspiAccessibility(Options options);
    ~AtspiAccessibility() override;

    bool trusted() override;
    std::optional<bool> trust(std::int64_t waitMs) override;
    bool enableAccessibility() override;
    std::optional<Element> focusedElement(pid_t pid) override;
    bool isSecure(const Element& element) override;
    bool isEditable(const Element& element) override;
    std::optional<TextRange> selectedRange(const Element& element) override;
    std::optional<std::string> text(const Element& element, TextRange range) override;
    bool replace(const Element& element, std::optional<TextRange> range, const std::string& text) override;
    std::int64_t length(const Element& element, const std::string& text) override;
    std::optional<std::int64_t> characterCount(const Element& element) override;
    bool setCaret(const Element& element, std::int64_t offset) override;
    bool select(const Element& element, TextRange range) override;
    bool reduceMotion() override { return desktopReduceMotion(); }

    // Call before QApplication exists: keeps Qt's event dispatcher off GLib's default main
    // context, which the accessibility thread runs (a GUI thread running it too would run
    // libatspi there, and libatspi blocks on other programs' answers). It does so through the
    // environment (QT_NO_GLIB), which only the making of the QApplication needs to see.
    static void prepareProcess();
    // The desktop's setting, read without connecting to the accessibility bus.
    static bool desktopReduceMotion();

    // The session's accessibility switch as the bus reports it within `waitMs`; none when it did
    // not answer in that time. An error answer (no accessibility bus at all) is off.
    static std::optional<bool> accessibilityEnabled(std::int64_t waitMs = kSwitchAnswerMs);

    struct Thread;
    struct Runner;
    struct Focus;

private:
    Options options_;
    std::shared_ptr<Runner> runner_;
    std::shared_ptr<Thread> thread_;
    std::shared_ptr<Focus> focus_;
};

}  // namespace tavik::os::accessibility
