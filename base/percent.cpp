/*
 * Turns bytes into percent-encoded text and back, one byte at a time with no notion of characters.
 * Encoding is driven by a set of bytes to keep; decoding asks hex_value for both digits, and its
 * -1 makes a malformed escape pass through unchanged.
 */
#include "base/percent.h"

namespace tavik::base {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

ByteSet ByteSet::rfc3986_unreserved() {
    ByteSet s;
    for (unsigned char c = 'A'; c <= 'Z'; ++c) s.add(c);
    for (unsigned char c = 'a'; c <= 'z'; ++c) s.add(c);
    for (unsigned char c = '0'; c <= '9'; ++c) s.add(c);
    s.add("-._~");
    return s;
}

std::string percent_encode(std::string_view bytes, const ByteSet& keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // A plain char may be negative and would then index kHex out of range. Byte 0xE4 splits
        // into 14 and 4, giving %E4.
        auto b = static_cast<unsigned char>(ch);
        if (keep.contains(b)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text, PlusIs plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // Both digits must lie inside the text: "%41" has 0 + 2 < 3 and decodes, a final "%4"
        // stays literal.
        if (ch == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // Only a literal plus gets here; "%2B" was decoded above and remains a plus.
        if (ch == '+' && plus == PlusIs::space)
            out += ' ';
        else
            out += ch;
    }
    return out;
}

}  // namespace tavik::base
