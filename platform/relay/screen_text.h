// The records of recognised screen text that the processes hand each other (lines, chat messages)
// and the keyboard frame file that tells the broadcast side what the keyboard hides.
#pragma once

#include "base/json.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavik::platform {

// `text` without any whitespace or line-break character.
std::string strippingWhitespace(std::string_view text);

// One recognised line. Coordinates are fractions of the picture, origin bottom left; `y` is the
// bottom edge.
struct TextBlock {
    std::string text;  // as recognised, untrimmed
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<double> confidence;  // 0 to 1

    bool operator==(const TextBlock&) const = default;

    base::OrderedJson toJson() const;
    static base::Result<TextBlock, base::JsonError> fromJson(const base::Json& json);
};

// One recognised chat message.
struct SegmentSnapshot {
    enum class Side { other, me };  // "other": left-hand bubbles; "me": the device owner's
    static std::optional<Side> sideFromRaw(std::string_view raw);
    static std::string_view rawValue(Side side);

    std::string segmentId;  // owner id + "-" + index
    std::string captureId;
    std::string text;
    std::optional<std::string> author;
    std::optional<Side> side;
    std::optional<bool> missingBefore;  // a collected transcript lacks messages just before this one

    bool operator==(const SegmentSnapshot&) const = default;

    // The author, or "我" / "对方" by side.
    std::optional<std::string> requestAuthor() const;
    // Text taken from the clipboard, as the other party's message of a fresh capture.
    static SegmentSnapshot clipboard(std::string text);

    base::OrderedJson toJson() const;
    static base::Result<SegmentSnapshot, base::JsonError> fromJson(const base::Json& json);
};

// Where the keyboard's top edge is (from the top of the screen) and when it was shown or hidden.
struct KeyboardFrame {
    static constexpr std::string_view fileName = "keyboard-frame.json";
    static constexpr double hideGrace = 5.0;  // seconds the cut outlives the keyboard

    double top = 0;
    double shownAt = 0;
    std::optional<double> hiddenAt;

    bool operator==(const KeyboardFrame&) const = default;

    static bool plausible(double top);
    // The keyboard's top edge in screen coordinates at `now` (seconds since 1970), or none.
    std::optional<double> cutY(double now) const;

    static std::optional<KeyboardFrame> read();
    static void write(const KeyboardFrame& frame);
    static std::optional<double> currentCutY(double now);

    base::OrderedJson toJson() const;
    static base::Result<KeyboardFrame, base::JsonError> fromJson(const base::Json& json);
};

}  // namespace tavik::platform
