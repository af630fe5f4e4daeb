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
constexpr std::string_view dot2 = "M10 12A2 2 0 1 0 14 12A2 2 0 1 0 10 12Z";
constexpr std::string_view disc35 = "M8.5 12A3.5 3.5 0 1 0 15.5 12A3.5 3.5 0 1 0 8.5 12Z";
constexpr std::string_view frame18 = "M5 3H19A2 2 0 0 1 21 5V19A2 2 0 0 1 19 21H5A2 2 0 0 1 3 19V5A2 2 0 0 1 5 3Z";

constexpr std::string_view arrowBigUp[] = {
    "M9 19a1 1 0 0 0 1 1h4a1 1 0 0 0 1-1v-6a1 1 0 0 1 1-1h3.293a.707.707 0 0 0 .5-1.207l-7.086-7.086a1 1 0 "
    "0 0-1.414 0l-7.086 7.086a.707.707 0 0 0 .5 1.207H8a1 1 0 0 1 1 1z"};
// An inner ring and the tail that wraps round it.
constexpr std::string_view atSign[] = {disc35, "M15.5 8.5v4a2.75 2.75 0 0 0 5.5 0V12a9 9 0 1 0-3.5 7.1"};
constexpr std::string_view audioLines[] = {"M2 10v3", "M6 6v11", "M10 3v18", "M14 8v7", "M18 5v13", "M22 10v3"};
// Eight scallops round a check.
constexpr std::string_view badgeCheck[] = {
    "M15.06 4.61A3.5 3.5 0 0 1 19.39 8.94 3.5 3.5 0 0 1 19.39 15.06 3.5 3.5 0 0 1 15.06 19.39 3.5 3.5 0 0 1 8.94 "
    "19.39 3.5 3.5 0 0 1 4.61 15.06 3.5 3.5 0 0 1 4.61 8.94 3.5 3.5 0 0 1 8.94 4.61 3.5 3.5 0 0 1 15.06 4.61Z",
    "m8.5 12 2.5 2.5 4.5-4.5"};
constexpr std::string_view bell[] = {"M5.5 16.5V11a6.5 6.5 0 0 1 13 0v5.5l1.5 1.5h-16z", "M10 20a2 2 0 0 0 4 0"};
// Cover, spine and the page edge; the page curl is an arc whose radius the end points stretch.
constexpr std::string_view book[] = {"M5 19.25V5a2 2 0 0 1 2-2h12v14H7.25a1 1 0 0 0 0 4.5H19v-4.5"};
constexpr std::string_view bookmark[] = {"M6.5 3h11a1 1 0 0 1 1 1v17l-6.5-4-6.5 4V4a1 1 0 0 1 1-1z"};
constexpr std::string_view chartColumn[] = {"M3 3v16.5a1.5 1.5 0 0 0 1.5 1.5H21", "M8 17v-5", "M12.5 17V6", "M17 17v-8"};
constexpr std::string_view check[] = {"M20 6 9 17l-5-5"};
constexpr std::string_view chevronDown[] = {"m6 9 6 6 6-6"};
constexpr std::string_view chevronRight[] = {"m9 6 6 6-6 6"};
constexpr std::string_view chevronUp[] = {"m6 15 6-6 6 6"};
constexpr std::string_view circleDot[] = {ring10, dot2};
constexpr std::string_view circleQuestionMark[] = {
    ring10, "M9.5 9.5a2.5 2.5 0 1 1 3.75 2.17C12.5 12.1 12 12.8 12 13.5v.5", "M12 17.5h.01"};
constexpr std::string_view circleUser[] = {ring10, "M9 10A3 3 0 1 0 15 10A3 3 0 1 0 9 10Z", "M6.15 20.1a6.5 6.5 0 0 1 11.7 0"};
constexpr std::string_view clipboard[] = {
    "M9.5 2H14.5A1 1 0 0 1 15.5 3V5A1 1 0 0 1 14.5 6H9.5A1 1 0 0 1 8.5 5V3A1 1 0 0 1 9.5 2Z",
    "M15.5 4H17a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h1.5"};
constexpr std::string_view code[] = {"m8.5 7-5 5 5 5", "m15.5 7 5 5-5 5"};
constexpr std::string_view copy[] = {
    "M10.5 8.5H19A2 2 0 0 1 21 10.5V19A2 2 0 0 1 19 21H10.5A2 2 0 0 1 8.5 19V10.5A2 2 0 0 1 10.5 8.5Z",
    "M5 15.5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h8.5a2 2 0 0 1 2 2v1.5"};
constexpr std::string_view cornerDownLeft[] = {"m8.5 10-5 5 5 5", "M20 4v7a4 4 0 0 1-4 4H3.5"};
// A backspace key with a cross.
constexpr std::string_view delete_[] = {"M9 5h10.5a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9l-6.5-7z", "m12 9.5 5 5", "m17 9.5-5 5"};
constexpr std::string_view ellipsis[] = {
    "M4 12A1 1 0 1 0 6 12A1 1 0 1 0 4 12Z", "M11 12A1 1 0 1 0 13 12A1 1 0 1 0 11 12Z",
    "M18 12A1 1 0 1 0 20 12A1 1 0 1 0 18 12Z"};
// The eye's lids and half its pupil, cut by the stroke across.
constexpr std::string_view eyeOff[] = {
    "M9 5.46A9.95 9.95 0 0 1 21.5 12A9.95 9.95 0 0 1 19 16.12",
    "M5 7.88A9.95 9.95 0 0 0 2.5 12A9.95 9.95 0 0 0 15 18.54", "M9.9 14.1a3 3 0 0 1 4.2-4.2", "m3 3 18 18"};
constexpr std::string_view fileText[] = {
    "M14 2.5H6.5a2 2 0 0 0-2 2v15a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V8z", "M14 2.5V7a1 1 0 0 0 1 1h4.5",
    "M8.5 9h2", "M8.5 12.5h7", "M8.5 16h7"};
constexpr std::string_view gem[] = {"M6 3.5h12l3.5 5-9.5 12-9.5-12z", "M2.5 8.5h19", "M10 3.5 8 8.5l4 12 4-12-2-5"};
// The rim, one meridian as an ellipse, the equator.
constexpr std::string_view globe[] = {ring10, "M12 2a4.5 10 0 0 0 0 20 4.5 10 0 0 0 0-20", "M2 12h20"};
constexpr std::string_view grid3x3[] = {frame18, "M3 9h18", "M3 15h18", "M9 3v18", "M15 3v18"};
// Three fingers, and the palm with the little finger and the thumb.
constexpr std::string_view hand[] = {
    "M9 12V5.5a1.5 1.5 0 0 1 3 0V11", "M12 10.5V4a1.5 1.5 0 0 1 3 0v7", "M15 11V6a1.5 1.5 0 0 1 3 0v5.5",
    "M18 9a1.5 1.5 0 0 1 3 0v5.5a7.5 7.5 0 0 1-7.5 7.5h-1c-2.1 0-3.6-.9-4.9-2.4l-3.4-4a1.7 1.7 0 0 1 2.3-2l2.5 "
    "2.9V12"};
// A dial turning back, its arrowhead, and the hands.
constexpr std::string_view history[] = {"M3.5 12A8.5 8.5 0 1 0 6 6L2.5 9", "M2.5 4.5V9H7", "M12 7.5V12l3 2"};
constexpr std::string_view house[] = {
    "M3.5 10.5 12 3.5l8.5 7V20a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 20z",
    "M9.5 21.5v-6a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v6"};
constexpr std::string_view info[] = {ring10, "M12 16v-4", "M12 8h.01"};
constexpr std::string_view keyboard[] = {
    "M4 5H20A2 2 0 0 1 22 7V17A2 2 0 0 1 20 19H4A2 2 0 0 1 2 17V7A2 2 0 0 1 4 5Z",
    "M6 9h.01", "M10 9h.01", "M14 9h.01", "M18 9h.01", "M8 12.5h.01", "M12 12.5h.01", "M16 12.5h.01", "M8 15.5h8"};
// A Chinese character on the left (bar, stem, two falling strokes) and a Latin A on the right.
constexpr std::string_view languages[] = {
    "M3 5.5h10", "M8 3.5v2", "M11 5.5c-.8 4.2-3.6 7.6-7.5 9.5", "M5.5 8.5c1.4 2.6 3.4 4.6 6 6",
    "m12.5 20.5 4-9.5 4 9.5", "M14 17h5"};
constexpr std::string_view lock[] = {
    "M6 10.5H18A2 2 0 0 1 20 12.5V19.5A2 2 0 0 1 18 21.5H6A2 2 0 0 1 4 19.5V12.5A2 2 0 0 1 6 10.5Z",
    "M7.5 10.5V7a4.5 4.5 0 0 1 9 0v3.5"};
constexpr std::string_view logOut[] = {"m16 17 5-5-5-5", "M21 12H9", "M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"};
constexpr std::string_view messageSquareText[] = {
    "M21 15.5a2 2 0 0 1-2 2H7.5l-4.5 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z", "M7 7.5h10", "M7 10.5h10", "M7 13.5h6"};
constexpr std::string_view mic[] = {
    "M12 19v3", "M19 10v2a7 7 0 0 1-14 0v-2",
    "M12 2H12A3 3 0 0 1 15 5V12A3 3 0 0 1 12 15H12A3 3 0 0 1 9 12V5A3 3 0 0 1 12 2Z"};
constexpr std::string_view monitor[] = {
    "M4 3H20A2 2 0 0 1 22 5V15A2 2 0 0 1 20 17H4A2 2 0 0 1 2 15V5A2 2 0 0 1 4 3Z", "M8 21L16 21",
    "M12 17L12 21"};
// A crescent: the outer rim, then a bite whose radius the end points stretch.
constexpr std::string_view moon[] = {"M20.5 13.5A8.5 8.5 0 1 1 10.5 3.5a6 6 0 0 0 10 10z"};
// A pen with a rounded end (its radius stretched by the end points) over a ruled line.
constexpr std::string_view penLine[] = {"M13 20.5h8", "M15.5 4.5a1.5 1.5 0 0 1 4 4L8 20l-4.5 1 1-4.5z"};
constexpr std::string_view rotateCw[] = {"M20.5 12A8.5 8.5 0 1 1 18 6l2.5 2.5", "M20.5 3.5v5h-5"};
constexpr std::string_view scanText[] = {
    "M3 8V5a2 2 0 0 1 2-2h3", "M16 3h3a2 2 0 0 1 2 2v3", "M21 16v3a2 2 0 0 1-2 2h-3", "M8 21H5a2 2 0 0 1-2-2v-3",
    "M7.5 8.5h9", "M7.5 12h9", "M7.5 15.5h5"};
constexpr std::string_view search[] = {"M3.5 10.5A7 7 0 1 0 17.5 10.5A7 7 0 1 0 3.5 10.5Z", "m21 21-5.5-5.5"};
// An eight-tooth gear round an axle.
constexpr std::string_view settings[] = {
    "M10.3 5l.4-2.5 2.6 0 .4 2.5 2 .8 2.1-1.5 1.9 1.9-1.5 2.1.8 2 2.5.4 0 2.6-2.5.4-.8 2 1.5 2.1-1.9 1.9-2.1-1.5-2 "
    ".8-.4 2.5-2.6 0-.4-2.5-2-.8-2.1 1.5-1.9-1.9 1.5-2.1-.8-2-2.5-.4 0-2.6 2.5-.4.8-2-1.5-2.1 1.9-1.9 2.1 1.5z",
    "M9 12A3 3 0 1 0 15 12A3 3 0 1 0 9 12Z"};
// An open box with an arrow leaving it.
constexpr std::string_view share[] = {"M4 12.5v6.5a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-6.5", "m8 6.5 4-4 4 4", "M12 2.5v12"};
constexpr std::string_view shieldCheck[] = {
    "M12 21.5c5-2 8-5.5 8-10.5V5.5L12 2.5 4 5.5V11c0 5 3 8.5 8 10.5z", "m8.5 12 2.5 2.5 4.5-4.5"};
// Three rails, each broken by its knob.
constexpr std::string_view slidersHorizontal[] = {
    "M3 6h9", "M16 6h5", "M14 4v4", "M3 12h3", "M10 12h11", "M8 10v4", "M3 18h11", "M18 18h3", "M16 16v4"};
constexpr std::string_view square[] = {frame18};
constexpr std::string_view squareCheck[] = {frame18, "m8 12 3 3 5-5"};
constexpr std::string_view sun[] = {
    disc35, "M12 2.5v2", "M12 19.5v2", "M2.5 12h2", "M19.5 12h2",
    "M17 7l1.75-1.75", "M7 7 5.25 5.25", "M17 17l1.75 1.75", "M7 17l-1.75 1.75"};
constexpr std::string_view trash2[] = {
    "M3 6h18", "M8.5 6V4.5a1.5 1.5 0 0 1 1.5-1.5h4a1.5 1.5 0 0 1 1.5 1.5V6",
    "M5.5 6v13a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V6", "M10 11L10 17", "M14 11L14 17"};
constexpr std::string_view undo2[] = {"M9 14 4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 0 11H11"};
constexpr std::string_view userX[] = {
    "M5 7.5A4 4 0 1 0 13 7.5A4 4 0 1 0 5 7.5Z", "M2.5 21v-2a4.5 4.5 0 0 1 4.5-4.5h4a4.5 4.5 0 0 1 4.5 4.5v2",
    "m17 8 5 5", "m22 8-5 5"};
constexpr std::string_view x[] = {"M18 6 6 18", "m6 6 12 12"};

// Table order: alphabetical by name.
constexpr std::pair<std::string_view, Paths> drawings[] = {
    {"arrow-big-up", arrowBigUp},
    {"at-sign", atSign},
    {"audio-lines", audioLines},
    {"badge-check", badgeCheck},
    {"bell", bell},
    {"book", book},
    {"bookmark", bookmark},
    {"chart-column", chartColumn},
    {"check", check},
    {"chevron-down", chevronDown},
    {"chevron-right", chevronRight},
    {"chevron-up", chevronUp},
    {"circle-dot", circleDot},
    {"circle-question-mark", circleQuestionMark},
    {"circle-user", circleUser},
    {"clipboard", clipboard},
    {"code", code},
    {"copy", copy},
    {"corner-down-left", cornerDownLeft},
    {"delete", delete_},
    {"ellipsis", ellipsis},
    {"eye-off", eyeOff},
    {"file-text", fileText},
    {"gem", gem},
    {"globe", globe},
    {"grid-3x3", grid3x3},
    {"hand", hand},
    {"history", history},
    {"house", house},
    {"info", info},
    {"keyboard", keyboard},
    {"languages", languages},
    {"lock", lock},
    {"log-out", logOut},
    {"message-square-text", messageSquareText},
    {"mic", mic},
    {"monitor", monitor},
    {"moon", moon},
    {"pen-line", penLine},
    {"rotate-cw", rotateCw},
    {"scan-text", scanText},
    {"search", search},
    {"settings", settings},
    {"share", share},
    {"shield-check", shieldCheck},
    {"sliders-horizontal", slidersHorizontal},
    {"square", square},
    {"square-check", squareCheck},
    {"sun", sun},
    {"trash-2", trash2},
    {"undo-2", undo2},
    {"user-x", userX},
    {"x", x},
};
static_assert(std::size(drawings) == 53);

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
