// The writing-style state of one account ("style.json"): the record, its compact writing form
// (every member, in declaration order) and its strict reading form (any defect makes the whole
// file unreadable, which callers treat as "no state").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core::style {

struct Thresholds {
    std::uint32_t first_min_samples = 8;
    std::uint32_t min_samples = 20;
    std::uint32_t min_hours = 24;
    std::uint32_t max_samples = 40;

    bool operator==(const Thresholds&) const = default;
};

// Used while the state holds no thresholds of the service's.
inline constexpr Thresholds kDefaultThresholds{};

struct PendingRequest {
    std::string request_id;
    std::vector<std::string> files;  // sample file names, in batch order

    bool operator==(const PendingRequest&) const = default;
};

struct StyleState {
    std::string user_id;
    bool enabled = false;
    bool migrated_web = false;
    bool keyboard_learned = false;
    std::optional<std::int64_t> last_learn_ms;
    std::optional<std::int64_t> retry_at_ms;
    std::optional<Thresholds> thresholds;
    std::optional<std::int64_t> toggled_ms;
    std::optional<PendingRequest> pending_request;
    std::optional<std::int64_t> next_learn_ms;
    std::optional<std::int64_t> cleared_ms;

    bool operator==(const StyleState&) const = default;
};

// A user's state before anything was recorded: both flags false, every optional member none.
inline StyleState default_style_state(std::string user_id) {
    StyleState s;
    s.user_id = std::move(user_id);
    return s;
}

// Compact JSON, all eleven members in order, none written as null. Empty when a string is not
// well-formed UTF-8 (such a state is never written).
std::string serialize_style_state(const StyleState& state);

// nullopt for anything but a well-formed state document.
std::optional<StyleState> parse_style_state(std::string_view text);

}  // namespace tavik::core::style
