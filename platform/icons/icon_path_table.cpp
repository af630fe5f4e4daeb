#include "platform/icons/icon_path_table.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace tavik::platform {
namespace {

using Paths = std::span<const std::string_view>;

// Shared strings. The full circle of radius 10 frames several drawings.
constexpr std::string_view ring10 = "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z";

// Drawings, alphabetical. Circles are two half arcs from the leftmost point; rounded rectangles
// start at the left end of the top edge and run clockwise.
constexpr std::string_view arrowBigUp[] = {
    "M9 19a1 1 0 0 0 1 1h4a1 1 0 0 0 1-1v-6a1 1 0 0 1 1-1h3.293a.707.707 0 0 0 .5-1.207l-7.086-7.086a1 1 0 "
    "0 0-1.414 0l-7.086 7.086a.707.707 0 0 0 .5 1.207H8a1 1 0 0 1 1 1z"};
constexpr std::string_view audioLines[] = {"M2 10v3", "M6 6v11", "M10 3v18", "M14 8v7", "M18 5v13", "M22 10v3"};
constexpr std::string_view check[] = {"M20 6 9 17l-5-5"};
constexpr std::string_view chevronDown[] = {"m6 9 6 6 6-6"};
constexpr std::string_view info[] = {ring10, "M12 16v-4", "M12 8h.01"};
constexpr std::string_view logOut[] = {"m16 17 5-5-5-5", "M21 12H9", "M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"};
constexpr std::string_view mic[] = {
    "M12 19v3", "M19 10v2a7 7 0 0 1-14 0v-2",
    "M12 2H12A3 3 0 0 1 15 5V12A3 3 0 0 1 12 15H12A3 3 0 0 1 9 12V5A3 3 0 0 1 12 2Z"};
constexpr std::string_view monitor[] = {
    "M4 3H20A2 2 0 0 1 22 5V15A2 2 0 0 1 20 17H4A2 2 0 0 1 2 15V5A2 2 0 0 1 4 3Z", "M8 21L16 21",
    "M12 17L12 21"};
constexpr std::string_view x[] = {"M18 6 6 18", "m6 6 12 12"};

constexpr std::pair<std::string_view, Paths> drawings[] = {
    {"arrow-big-up", arrowBigUp},
    {"audio-lines", audioLines},
    {"check", check},
    {"chevron-down", chevronDown},
    {"info", info},
    {"log-out", logOut},
    {"mic", mic},
    {"monitor", monitor},
    {"x", x},
};

std::atomic<std::size_t> builds{0};

}  // namespace

const std::unordered_map<std::string_view, std::vector<std::string_view>>& iconPathTable() {
    static std::once_flag once;
    // Never freed: the table lives until the process ends and may be read during exit.
    static const std::unordered_map<std::string_view, std::vector<std::string_view>>* table = nullptr;
    std::call_once(once, [] {
        auto* map = new std::unordered_map<std::string_view, std::vector<std::string_view>>();
        map->reserve(std::size(drawings));
        for (const auto& [name, paths] : drawings) map->emplace(name, std::vector<std::string_view>(paths.begin(), paths.end()));
        builds.fetch_add(1, std::memory_order_relaxed);
        table = map;
    });
    return *table;
}

std::span<const std::string_view> iconPaths(std::string_view name) {
    const auto& table = iconPathTable();
    auto it = table.find(name);
    if (it == table.end()) return {};
    return it->second;
}

std::size_t iconPathTableBuildsForTesting() { return builds.load(std::memory_order_relaxed); }

}  // namespace tavik::platform
