/*
 * Holds the decisions on which the strict and lenient readers differ: booleans, option tags,
 * string text, bad case tags, short input and leftover bytes. The codec calls these methods, while
 * the shared reads in ReaderBase move the cursor and call back into overflow or negative_count
 * when input is short or a count is negative. A failure is recorded in the reader and travels up
 * as false until decode_whole takes the error. A string that fills a whole buffer skips the
 * readers and goes through repair_whole_string.
 */
#include "base/wire/reader.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include <optional>

namespace tavik::wire {

namespace {
std::string_view as_text(const std::uint8_t* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// The reason text for ill-formed UTF-8, in the form the core has always reported: the index of
// the first bad sequence and either its length or, when the text ends inside a sequence that
// could still have been valid, "incomplete".
std::optional<std::string> utf8_fault(std::string_view text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) { ++i; continue; }
        std::size_t width = 0;
        // The narrowed bounds reject overlong forms (after E0 and F0), surrogates (after ED) and
        // values above U+10FFFF (after F4). Later bytes need only be continuation bytes.
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) width = 2;
        else if (lead == 0xE0) { width = 3; lo = 0xA0; }
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) width = 3;
        else if (lead == 0xED) { width = 3; hi = 0x9F; }
        else if (lead == 0xF0) { width = 4; lo = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3) width = 4;
        else if (lead == 0xF4) { width = 4; hi = 0x8F; }
        else return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        // The end is tested before each byte, so E2 82 at the end of the text is incomplete, while
        // E2 28 is an invalid sequence of 1 byte, because the mismatch at k = 1 comes first.
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            const unsigned char c = b[i + k];
            const bool ok = k == 1 ? (c >= lo && c <= hi) : cont(c);
            if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += width;
    }
    return std::nullopt;
}
}  // namespace

bool StrictReader::fail(std::string message) {
    // Keeps the first error, and returns false so that callers can return the call itself.
    if (!error_) error_ = WireError{std::move(message)};
    return false;
}

bool StrictReader::overflow(std::size_t needed) {
    return fail(fmt::format("not enough bytes remaining in buffer ({} < {})", remaining(), needed));
}

bool StrictReader::negative_count(std::int32_t count) {
    (void)count;
    return fail("out of range integral type conversion attempted");
}

bool StrictReader::read_bool(bool& v) {
    std::uint8_t b = 0;
    if (!read_u8(b)) return false;
    // Steps back over the byte just read, so the cursor rests on the offending one.
    if (b > 1) { --pos_; return fail("unexpected byte for Boolean"); }
    v = b == 1;
    return true;
}

bool StrictReader::read_option_tag(bool& present) {
    std::uint8_t b = 0;
    if (!read_u8(b)) return false;
    if (b > 1) { --pos_; return fail("unexpected tag byte for Option"); }
    present = b == 1;
    return true;
}

bool StrictReader::read_string(std::string& out) {
    const auto at = pos_;
    std::size_t n = 0;
    if (!read_count(n)) return false;
    const std::uint8_t* p = nullptr;
    // Rewinds to before the length, but the error text was built after the length was consumed:
    // length 5 followed by two bytes reports (2 < 5).
    if (!take(n, p)) { pos_ = at; return false; }
    const auto text = as_text(p, n);
    if (auto reason = utf8_fault(text)) {
        pos_ = at;
        return fail(std::move(*reason));
    }
    // Assigned only after validation, so a failed read leaves the caller's string untouched.
    out.assign(text);
    return true;
}

bool StrictReader::bad_case(std::string_view type_name, std::int32_t tag) {
    return fail(fmt::format("Invalid {} enum value: {}", type_name, tag));
}

bool StrictReader::expect_end() {
    if (remaining() == 0) return true;
    return fail(fmt::format("junk data left in buffer after lifting (count: {})", remaining()));
}

bool LenientReader::overflow(std::size_t) { return fail(LenientFailure::BufferOverflow); }
bool LenientReader::negative_count(std::int32_t) { return fail(LenientFailure::BufferOverflow); }

bool LenientReader::read_bool(bool& v) {
    std::uint8_t b = 0;
    if (!read_u8(b)) return false;
    v = b != 0;
    return true;
}

bool LenientReader::read_option_tag(bool& present) {
    std::uint8_t b = 0;
    if (!read_u8(b)) return false;
    // Leniency stops here: unlike a boolean, a tag above 1 is refused.
    if (b > 1) { --pos_; return fail(LenientFailure::UnexpectedOptionalTag); }
    present = b == 1;
    return true;
}

bool LenientReader::read_string(std::string& out) {
    const auto at = pos_;
    std::size_t n = 0;
    if (!read_count(n)) return false;
    const std::uint8_t* p = nullptr;
    if (!take(n, p)) { pos_ = at; return false; }
    const auto text = as_text(p, n);
    if (base::is_valid_utf8(text)) out.assign(text);
    else out = base::repair_utf8(text);
    return true;
}

bool LenientReader::bad_case(std::string_view, std::int32_t) { return fail(LenientFailure::UnexpectedEnumCase); }

bool LenientReader::expect_end() {
    if (remaining() == 0) return true;
    return fail(LenientFailure::IncompleteData);
}

}  // namespace tavik::wire

#include "base/wire/codec.h"

namespace tavik::wire {

std::string repair_whole_string(const std::uint8_t* data, std::size_t size) {
    // A null pointer must not reach the view below, whatever size says.
    if (!data) return {};
    const auto text = std::string_view(reinterpret_cast<const char*>(data), size);
    if (base::is_valid_utf8(text)) return std::string(text);
    return base::repair_utf8(text);
}

}  // namespace tavik::wire
