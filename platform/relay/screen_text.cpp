// Screen text records, their JSON forms and the keyboard frame file.
#include "platform/relay/screen_text.h"

#include "base/uuid.h"
#include "base/whitespace.h"
#include "platform/relay/group_mailbox.h"

#include <atomic>

namespace tavik::platform {

using base::JsonError;
using base::JsonObjectReader;
using base::OrderedJson;

std::string strippingWhitespace(std::string_view text) { return base::strip_whitespace(text); }

OrderedJson TextBlock::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["text"] = text;
    o["x"] = x;
    o["y"] = y;
    o["width"] = width;
    o["height"] = height;
    // An unknown confidence writes no key at all, so a reader can tell it from a measured 0.
    if (confidence) o["confidence"] = *confidence;
    return o;
}

base::Result<TextBlock, JsonError> TextBlock::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    TextBlock b;
    b.text = TAVIK_TRY(r.get_string("text"));
    b.x = TAVIK_TRY(r.get_double("x"));
    b.y = TAVIK_TRY(r.get_double("y"));
    b.width = TAVIK_TRY(r.get_double("width"));
    b.height = TAVIK_TRY(r.get_double("height"));
    b.confidence = TAVIK_TRY(r.nullable_double("confidence"));
    return b;
}

// Exact, case-sensitive match on the strings rawValue writes; "Me" or an empty string gives none,
// which fromJson turns into an error. The two functions must change together.
std::optional<SegmentSnapshot::Side> SegmentSnapshot::sideFromRaw(std::string_view raw) {
    if (raw == "other") return Side::other;
    if (raw == "me") return Side::me;
    return std::nullopt;
}

std::string_view SegmentSnapshot::rawValue(Side side) { return side == Side::me ? "me" : "other"; }

// A recognised name wins over the side, so the two fixed words appear only without an author. With
// neither, the result is none rather than a guess.
std::optional<std::string> SegmentSnapshot::requestAuthor() const {
    if (author) return author;
    if (!side) return std::nullopt;
    return std::string(*side == Side::me ? "我" : "对方");
}

SegmentSnapshot SegmentSnapshot::clipboard(std::string text) {
    // A clipboard snapshot without randomness would clash with the previous one; the counter is
    // only a last resort when the system has no random source.
    static std::atomic<unsigned> fallback{0};
    // The argument of value_or is built on every call, so the counter moves on even when the
    // random id is used. Counting up from 100000000000 keeps the last group at twelve digits: a
    // first fallback ends in 100000000001.
    std::string uuid = base::random_uuid(base::UuidCase::upper)
                           .value_or("00000000-0000-4000-8000-" + std::to_string(100000000000 + ++fallback));
    SegmentSnapshot s;
    s.captureId = "clipboard-" + uuid;
    // The same form of id, capture id plus index, that Segmenter::segment gives; a clipboard
    // capture has the single index 0.
    s.segmentId = s.captureId + "-0";
    s.text = std::move(text);
    s.side = Side::other;
    return s;
}

OrderedJson SegmentSnapshot::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["segmentId"] = segmentId;
    o["captureId"] = captureId;
    o["text"] = text;
    if (author) o["author"] = *author;
    if (side) o["side"] = rawValue(*side);
    if (missingBefore) o["missingBefore"] = *missingBefore;
    return o;
}

base::Result<SegmentSnapshot, JsonError> SegmentSnapshot::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    SegmentSnapshot s;
    s.segmentId = TAVIK_TRY(r.get_string("segmentId"));
    s.captureId = TAVIK_TRY(r.get_string("captureId"));
    s.text = TAVIK_TRY(r.get_string("text"));
    s.author = TAVIK_TRY(r.nullable_string("author"));
    if (auto raw = TAVIK_TRY(r.nullable_string("side"))) {
        s.side = sideFromRaw(*raw);
        // Text that names no known side fails the whole record, while a null side just leaves the
        // field empty.
        if (!s.side) return base::failure(JsonError{JsonError::Kind::wrong_type, JsonError::npos, r.path_of("side"), "\"other\" or \"me\"", "string"});
    }
    s.missingBefore = TAVIK_TRY(r.nullable_bool("missingBefore"));
    return s;
}

// Both bounds are excluded, so the default top of 0 counts as no measurement, and a NaN fails too.
bool KeyboardFrame::plausible(double top) { return top > 0.3 && top < 0.95; }

std::optional<double> KeyboardFrame::cutY(double now) const {
    if (!plausible(top)) return std::nullopt;
    // With hiddenAt at 100 the cut is still given at 105 and gone at 105.1. While hiddenAt is
    // empty the age of shownAt plays no part.
    if (hiddenAt && now - *hiddenAt > hideGrace) return std::nullopt;
    // Flips to the bottom-left origin of TextBlock, so that Segmenter can compare the cut with
    // line centres: top 0.6 becomes 0.4.
    return 1 - top;
}

std::optional<KeyboardFrame> KeyboardFrame::read() { return GroupMailbox::readJSON<KeyboardFrame>(fileName); }

void KeyboardFrame::write(const KeyboardFrame& frame) { GroupMailbox::writeJSON(frame, fileName); }

std::optional<double> KeyboardFrame::currentCutY(double now) {
    auto frame = read();
    return frame ? frame->cutY(now) : std::nullopt;
}

OrderedJson KeyboardFrame::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["top"] = top;
    o["shownAt"] = shownAt;
    if (hiddenAt) o["hiddenAt"] = *hiddenAt;
    return o;
}

base::Result<KeyboardFrame, JsonError> KeyboardFrame::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    KeyboardFrame f;
    f.top = TAVIK_TRY(r.get_double("top"));
    f.shownAt = TAVIK_TRY(r.get_double("shownAt"));
    f.hiddenAt = TAVIK_TRY(r.nullable_double("hiddenAt"));
    return f;
}

}  // namespace tavik::platform
