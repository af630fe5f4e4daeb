// Hold (speak while the shortcut is held) or toggle (press once to start, once to stop).
#pragma once

#include "os/defaults/defaults.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

class RecordMode {
public:
    enum Case : std::uint8_t { toggle, hold };

    static constexpr std::string_view defaultsKey = "mac.recordMode";

    constexpr RecordMode(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 2> allCases = {toggle, hold};

    std::string_view rawValue() const;  // "toggle", "hold"
    static std::optional<RecordMode> fromRawValue(std::string_view raw);

    // The stored mode: exactly "hold" is hold; any other text (other letter cases included), any
    // other type, no value or no domain is toggle.
    static RecordMode load(const std::shared_ptr<os::defaults::Defaults>& defaults);

    std::string detail() const;

private:
    Case case_;
};

}  // namespace tavik::app
