// Percent-encoding of bytes (RFC 3986) for query strings and form values.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace tavik::base {

// The set of bytes that stay as they are when encoding.
class ByteSet {
public:
    constexpr ByteSet() = default;
    // ALPHA / DIGIT / "-" / "." / "_" / "~"
    static ByteSet rfc3986_unreserved();
    ByteSet& add(unsigned char b) { bits_.set(b); return *this; }
    ByteSet& add(std::string_view bytes) { for (char c : bytes) add(static_cast<unsigned char>(c)); return *this; }
    bool contains(unsigned char b) const { return bits_.test(b); }

private:
    std::bitset<256> bits_;
};

// Every byte outside `keep` becomes "%" and two upper-case hex digits (a blank is "%20", never "+").
std::string percent_encode(std::string_view bytes, const ByteSet& keep = ByteSet::rfc3986_unreserved());

enum class PlusIs { plus, space };

// "%XY" with two hex digits (either case) becomes the byte 0xXY; a "%" not followed by two hex
// digits is kept literally, as is every other byte, so decoding never fails. With PlusIs::space a
// "+" becomes a blank. The result is raw bytes: it may be ill-formed UTF-8 (see repair_utf8).
std::string percent_decode(std::string_view text, PlusIs plus = PlusIs::plus);

}  // namespace tavik::base
