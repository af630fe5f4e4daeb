// The application's line icons: 55 named icons, each drawn from one drawing of the icon path table
// (24 × 24 units, y downwards) with round line ends. Two pairs of icons share a drawing and differ
// only in which of its paths are filled. Toolkit-neutral: a front end strokes and fills the paths.
#pragma once

#include "platform/icons/path_data.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace tavik::platform {

class TavikIcon {
public:
    enum class Case {
        scan, grid, mic, micFilled, translate, archive,
        chevronDown, chevronUp, shift, shiftFilled, backspace, globe,
        return_, lock, keyboard, shield, check, close,
        clipboard, refresh, square, squareCheck, imageOff, record,
        info, undo, home, settings, user, chevronRight,
        history, reply, copy, book, badge, gear,
        share, trash, more, logOut, userX, hand,
        fileText, code, pen, atSign, gem, voice,
        search, bell, sun, moon, monitor, chart,
        help
    };

    static const TavikIcon scan;
    static const TavikIcon grid;
    static const TavikIcon mic;
    static const TavikIcon micFilled;
    static const TavikIcon translate;
    static const TavikIcon archive;
    static const TavikIcon chevronDown;
    static const TavikIcon chevronUp;
    static const TavikIcon shift;
    static const TavikIcon shiftFilled;
    static const TavikIcon backspace;
    static const TavikIcon globe;
    static const TavikIcon return_;
    static const TavikIcon lock;
    static const TavikIcon keyboard;
    static const TavikIcon shield;
    static const TavikIcon check;
    static const TavikIcon close;
    static const TavikIcon clipboard;
    static const TavikIcon refresh;
    static const TavikIcon square;
    static const TavikIcon squareCheck;
    static const TavikIcon imageOff;
    static const TavikIcon record;
    static const TavikIcon info;
    static const TavikIcon undo;
    static const TavikIcon home;
    static const TavikIcon settings;
    static const TavikIcon user;
    static const TavikIcon chevronRight;
    static const TavikIcon history;
    static const TavikIcon reply;
    static const TavikIcon copy;
    static const TavikIcon book;
    static const TavikIcon badge;
    static const TavikIcon gear;
    static const TavikIcon share;
    static const TavikIcon trash;
    static const TavikIcon more;
    static const TavikIcon logOut;
    static const TavikIcon userX;
    static const TavikIcon hand;
    static const TavikIcon fileText;
    static const TavikIcon code;
    static const TavikIcon pen;
    static const TavikIcon atSign;
    static const TavikIcon gem;
    static const TavikIcon voice;
    static const TavikIcon search;
    static const TavikIcon bell;
    static const TavikIcon sun;
    static const TavikIcon moon;
    static const TavikIcon monitor;
    static const TavikIcon chart;
    static const TavikIcon help;
    // Every icon, in declaration order.
    static const std::array<TavikIcon, 55> allCases;

    constexpr TavikIcon(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    bool operator==(const TavikIcon&) const = default;

    // The icon's own name (as in code) and the name of the drawing it is drawn from.
    std::string_view name() const;
    std::string_view drawingName() const;
    // Indices of the paths drawn filled as well as stroked.
    std::span<const int> filledPaths() const;
    bool isFilled(int pathIndex) const;
    // The drawing's paths, parsed afresh, in table order; empty when the table lacks the drawing.
    std::vector<PathData> paths() const;

private:
    Case value_;
};

}  // namespace tavik::platform

template <>
struct std::hash<tavik::platform::TavikIcon> {
    std::size_t operator()(const tavik::platform::TavikIcon& icon) const noexcept {
        return std::hash<int>()(static_cast<int>(icon.value()));
    }
};
