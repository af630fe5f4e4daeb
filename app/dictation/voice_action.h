// The four actions a global shortcut can start.
#pragma once

#include "os/defaults/defaults.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

// A value that converts to its case, so it works in switches and as a map key:
//     VoiceAction a = VoiceAction::compose;  a.title();  switch (a) { case VoiceAction::compose: ... }
class VoiceAction {
public:
    enum Case : std::uint8_t { dictate, compose, rewrite, translate };

    constexpr VoiceAction(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 4> allCases = {dictate, compose, rewrite, translate};

    // "dictate", "compose", "rewrite", "translate": also the names in stored JSON.
    std::string_view rawValue() const;
    static std::optional<VoiceAction> fromRawValue(std::string_view raw);

    std::string title() const;
    // How to use the action under the record mode stored in `defaults`, read at each call.
    std::string usageHint(const std::shared_ptr<os::defaults::Defaults>& defaults) const;

private:
    Case case_;
};

}  // namespace tavik::app

template <>
struct std::hash<tavik::app::VoiceAction> {
    std::size_t operator()(tavik::app::VoiceAction a) const noexcept {
        return std::hash<std::string_view>()(a.rawValue());
    }
};
