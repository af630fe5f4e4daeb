// The pages of the main window. The window's own code adds the names, titles and icons.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::app {

class MainPage {
public:
    enum Case : std::uint8_t { home, insights, history, vocabulary, style, account, settings };

    constexpr MainPage(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 7> allCases = {home, insights, history, vocabulary, style, account, settings};

private:
    Case case_;
};

}  // namespace tavik::app
