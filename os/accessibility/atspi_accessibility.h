// Accessibility over AT-SPI. libatspi is not thread-safe, so one thread of its own
// ("TavikKey.a11y") makes every libatspi call on its own GLib main context; callers hand it
// jobs and wait for the answer for a bounded time. A focus listener keeps the last focused
// element as a cache; the bounded walk of the application's tree is what decides.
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
    bool enableAccessibility() override;
    std::optional<Element> focusedElement(pid_t pid) override;
    bool isSecure(const Element& element) override;
    bool isEditable(const Element& element) override;
    std::optional<TextRange> selectedRange(const Element& element) override;
    std::optional<std::string> text(const Element& element, TextRange range) override;
    bool replace(const Element& element, std::optional<TextRange> range, const std::string& text) override;
    bool reduceMotion() override { return desktopReduceMotion(); }
    // The desktop's setting, read without connecting to the accessibility bus.
    static bool desktopReduceMotion();

    // The session's accessibility switch as the bus reports it; none when the bus does not answer.
    static std::optional<bool> accessibilityEnabled();

    struct Thread;

private:
    Options options_;
    std::shared_ptr<Thread> thread_;
};

}  // namespace tavik::os::accessibility
