/*
 * Maps each icon to a name, a drawing and a set of filled paths, and turns the drawing into parsed
 * path data. An icon holds nothing but its enum value, which serves as the index into one constant
 * table here; the drawing name found there is the key for the icon path table. Outline and fill
 * travel separately: paths() gives the geometry, while filledPaths() and isFilled() refer to it by
 * position, so a caller pairs them by index.
 */
#include "platform/icons/tavik_icon.h"

#include "platform/icons/icon_path_table.h"

namespace tavik::platform {
namespace {

// Both views point at string literals, so what name() and drawingName() hand out stays valid for
// the whole program.
struct Entry {
    std::string_view name;
    std::string_view drawing;
};

// Indexed by the numeric value of Case, so the rows must stand in exactly the order of the enum. A
// row too many fails to compile, but a missing one leaves an empty entry at the end and shifts
// every icon after the gap. The two columns are separate vocabularies: "settings" draws
// "sliders-horizontal", while "gear" draws the drawing called "settings".
constexpr std::array<Entry, 55> kEntries{{
    {"scan", "scan-text"},
    {"grid", "grid-3x3"},
    {"mic", "mic"},
    {"micFilled", "mic"},
    {"translate", "languages"},
    {"archive", "bookmark"},
    {"chevronDown", "chevron-down"},
    {"chevronUp", "chevron-up"},
    {"shift", "arrow-big-up"},
    {"shiftFilled", "arrow-big-up"},
    {"backspace", "delete"},
    {"globe", "globe"},
    {"return", "corner-down-left"},
    {"lock", "lock"},
    {"keyboard", "keyboard"},
    {"shield", "shield-check"},
    {"check", "check"},
    {"close", "x"},
    {"clipboard", "clipboard"},
    {"refresh", "rotate-cw"},
    {"square", "square"},
    {"squareCheck", "square-check"},
    {"imageOff", "eye-off"},
    {"record", "circle-dot"},
    {"info", "info"},
    {"undo", "undo-2"},
    {"home", "house"},
    {"settings", "sliders-horizontal"},
    {"user", "circle-user"},
    {"chevronRight", "chevron-right"},
    {"history", "history"},
    {"reply", "message-square-text"},
    {"copy", "copy"},
    {"book", "book"},
    {"badge", "badge-check"},
    {"gear", "settings"},
    {"share", "share"},
    {"trash", "trash-2"},
    {"more", "ellipsis"},
    {"logOut", "log-out"},
    {"userX", "user-x"},
    {"hand", "hand"},
    {"fileText", "file-text"},
    {"code", "code"},
    {"pen", "pen-line"},
    {"atSign", "at-sign"},
    {"gem", "gem"},
    {"voice", "audio-lines"},
    {"search", "search"},
    {"bell", "bell"},
    {"sun", "sun"},
    {"moon", "moon"},
    {"monitor", "monitor"},
    {"chart", "chart-column"},
    {"help", "circle-question-mark"},
}};

// Position of the closed capsule among the three paths of "mic"; paths 0 and 1 are open strokes.
// Reordering that drawing in the path table would fill the wrong shape.
constexpr std::array<int, 1> kMicCapsule{2};
// "arrow-big-up" consists of a single path, so index 0 fills the whole arrow.
constexpr std::array<int, 1> kShiftArrow{0};

}  // namespace

// Defined here because the class is still incomplete inside its own body and cannot hold
// initialized constants of its own type there. The constructor is constexpr, so these are
// constant-initialized and usable from other static initializers.
const TavikIcon TavikIcon::scan{Case::scan};
const TavikIcon TavikIcon::grid{Case::grid};
const TavikIcon TavikIcon::mic{Case::mic};
const TavikIcon TavikIcon::micFilled{Case::micFilled};
const TavikIcon TavikIcon::translate{Case::translate};
const TavikIcon TavikIcon::archive{Case::archive};
const TavikIcon TavikIcon::chevronDown{Case::chevronDown};
const TavikIcon TavikIcon::chevronUp{Case::chevronUp};
const TavikIcon TavikIcon::shift{Case::shift};
const TavikIcon TavikIcon::shiftFilled{Case::shiftFilled};
const TavikIcon TavikIcon::backspace{Case::backspace};
const TavikIcon TavikIcon::globe{Case::globe};
const TavikIcon TavikIcon::return_{Case::return_};
const TavikIcon TavikIcon::lock{Case::lock};
const TavikIcon TavikIcon::keyboard{Case::keyboard};
const TavikIcon TavikIcon::shield{Case::shield};
const TavikIcon TavikIcon::check{Case::check};
const TavikIcon TavikIcon::close{Case::close};
const TavikIcon TavikIcon::clipboard{Case::clipboard};
const TavikIcon TavikIcon::refresh{Case::refresh};
const TavikIcon TavikIcon::square{Case::square};
const TavikIcon TavikIcon::squareCheck{Case::squareCheck};
const TavikIcon TavikIcon::imageOff{Case::imageOff};
const TavikIcon TavikIcon::record{Case::record};
const TavikIcon TavikIcon::info{Case::info};
const TavikIcon TavikIcon::undo{Case::undo};
const TavikIcon TavikIcon::home{Case::home};
const TavikIcon TavikIcon::settings{Case::settings};
const TavikIcon TavikIcon::user{Case::user};
const TavikIcon TavikIcon::chevronRight{Case::chevronRight};
const TavikIcon TavikIcon::history{Case::history};
const TavikIcon TavikIcon::reply{Case::reply};
const TavikIcon TavikIcon::copy{Case::copy};
const TavikIcon TavikIcon::book{Case::book};
const TavikIcon TavikIcon::badge{Case::badge};
const TavikIcon TavikIcon::gear{Case::gear};
const TavikIcon TavikIcon::share{Case::share};
const TavikIcon TavikIcon::trash{Case::trash};
const TavikIcon TavikIcon::more{Case::more};
const TavikIcon TavikIcon::logOut{Case::logOut};
const TavikIcon TavikIcon::userX{Case::userX};
const TavikIcon TavikIcon::hand{Case::hand};
const TavikIcon TavikIcon::fileText{Case::fileText};
const TavikIcon TavikIcon::code{Case::code};
const TavikIcon TavikIcon::pen{Case::pen};
const TavikIcon TavikIcon::atSign{Case::atSign};
const TavikIcon TavikIcon::gem{Case::gem};
const TavikIcon TavikIcon::voice{Case::voice};
const TavikIcon TavikIcon::search{Case::search};
const TavikIcon TavikIcon::bell{Case::bell};
const TavikIcon TavikIcon::sun{Case::sun};
const TavikIcon TavikIcon::moon{Case::moon};
const TavikIcon TavikIcon::monitor{Case::monitor};
const TavikIcon TavikIcon::chart{Case::chart};
const TavikIcon TavikIcon::help{Case::help};

// Each Case converts implicitly to a TavikIcon. As TavikIcon has no default constructor, too few
// elements fail to compile just as too many do, but the compiler does not check the order or catch
// a duplicate.
const std::array<TavikIcon, 55> TavikIcon::allCases{{
    Case::scan, Case::grid, Case::mic, Case::micFilled, Case::translate, Case::archive,
    Case::chevronDown, Case::chevronUp, Case::shift, Case::shiftFilled, Case::backspace, Case::globe,
    Case::return_, Case::lock, Case::keyboard, Case::shield, Case::check, Case::close,
    Case::clipboard, Case::refresh, Case::square, Case::squareCheck, Case::imageOff, Case::record,
    Case::info, Case::undo, Case::home, Case::settings, Case::user, Case::chevronRight,
    Case::history, Case::reply, Case::copy, Case::book, Case::badge, Case::gear,
    Case::share, Case::trash, Case::more, Case::logOut, Case::userX, Case::hand,
    Case::fileText, Case::code, Case::pen, Case::atSign, Case::gem, Case::voice,
    Case::search, Case::bell, Case::sun, Case::moon, Case::monitor, Case::chart,
    Case::help,
}};

// The lookup has no range check and relies on value_ being a declared enumerator, 0 to 54. The
// text can differ from the C++ identifier: return_ answers "return".
std::string_view TavikIcon::name() const { return kEntries[static_cast<int>(value_)].name; }

std::string_view TavikIcon::drawingName() const { return kEntries[static_cast<int>(value_)].drawing; }

// The spans refer to constants with static storage, so they outlive the icon. Any icon not listed
// gets an empty span, which means stroke only.
std::span<const int> TavikIcon::filledPaths() const {
    switch (value_) {
    case Case::micFilled: return kMicCapsule;
    case Case::shiftFilled: return kShiftArrow;
    default: return {};
    }
}

// An index that names no path of the drawing simply answers false. For micFilled, 2 gives true and
// 0 gives false; for mic, every index gives false.
bool TavikIcon::isFilled(int pathIndex) const {
    for (int index : filledPaths())
        if (index == pathIndex) return true;
    return false;
}

// Nothing is cached, so each call parses again and the caller owns the result.
std::vector<PathData> TavikIcon::paths() const {
    std::vector<PathData> result;
    // One element is added per table string, even if parsing stops early and yields only part of a
    // path. Positions therefore keep matching the indices from filledPaths().
    for (std::string_view data : iconPaths(drawingName())) result.push_back(PathData::parse(data));
    return result;
}

}  // namespace tavik::platform
