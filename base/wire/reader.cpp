#include "base/wire/reader.h"

#include "base/utf8.h"

#include <fmt/format.h>

namespace tavik::wire {

namespace {
std::string_view as_text(const std::uint8_t* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }
}  // namespace

bool StrictReader::fail(std::string message) {
    if (!error_) error_ = WireError{std::move(message)};
    return false;
}

bool StrictReader::overflow(std::size_t needed) {
    return fail(fmt::format("not enough bytes remaining in buffer ({} < {})", remaining(), needed));
}

bool StrictReader::negative_count(std::int32_t count) {
    return fail(fmt::format("negative count or length in buffer: {}", count));
}

bool StrictReader::read_bool(bool& v) {
    std::uint8_t b = 0;
    if (!read_u8(b)) return false;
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
    if (!take(n, p)) { pos_ = at; return false; }
    const auto text = as_text(p, n);
    if (auto bad = base::find_invalid_utf8(text)) {
        pos_ = at;
        return fail(fmt::format("invalid UTF-8 in string at byte {} of {}", *bad, n));
    }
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
    if (!data) return {};
    const auto text = std::string_view(reinterpret_cast<const char*>(data), size);
    if (base::is_valid_utf8(text)) return std::string(text);
    return base::repair_utf8(text);
}

}  // namespace tavik::wire
