/*
 * Turns bytes into base64 text and back. Both encoders share one loop and differ only in alphabet
 * and padding. Each decoder picks a lookup table and a strictness, and the two that accept "="
 * remove it before the shared decoding loop runs.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace tavik::base {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Lies outside the valid values 0 to 63, so a zero entry still means the letter A.
enum : std::int8_t { kNone = -1 };

// Value of each byte in the standard alphabet, the URL-safe one, or both.
struct Table {
    std::array<std::int8_t, 256> std_, url, any;
    constexpr Table() : std_{}, url{}, any{} {
        for (auto& v : std_) v = kNone;
        for (auto& v : url) v = kNone;
        for (auto& v : any) v = kNone;
        for (int i = 0; i < 64; ++i) {
            std_[static_cast<unsigned char>(kStd[i])] = static_cast<std::int8_t>(i);
            url[static_cast<unsigned char>(kUrl[i])] = static_cast<std::int8_t>(i);
            any[static_cast<unsigned char>(kStd[i])] = static_cast<std::int8_t>(i);
            any[static_cast<unsigned char>(kUrl[i])] = static_cast<std::int8_t>(i);
        }
    }
};
constexpr Table kTable;

std::string encode(ByteSpan data, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest == 1) {
        // One byte fills two characters, the second with four zero bits at its end: "A" (0x41)
        // gives 16 and 16, so "QQ".
        std::uint32_t v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Decodes the unpadded characters of `text` with `table`; `strict` refuses a dangling character
// and nonzero unused bits.
Result<Bytes, Base64Error> decode_body(std::string_view text, const std::array<std::int8_t, 256>& table,
                                       bool strict) {
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        std::int8_t v = table[static_cast<unsigned char>(ch)];
        if (v == kNone) return failure(Base64Error::invalid_character);
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
            // Keeps only the bits not yet written, at most 6, so the shift above never overflows
            // and acc ends as the unused tail.
            acc &= (1u << bits) - 1;
        }
    }
    if (strict) {
        // A lone last character carries 6 bits, too few for a byte.
        if (text.size() % 4 == 1) return failure(Base64Error::invalid_length);
        // "QQ" passes, but "QR" leaves 0001 over and is refused; otherwise both would decode to
        // "A".
        if (acc != 0) return failure(Base64Error::non_canonical);
    }
    return out;
}

}  // namespace

std::string base64_encode(ByteSpan data) { return encode(data, kStd, true); }
std::string base64url_encode(ByteSpan data) { return encode(data, kUrl, false); }

Result<Bytes, Base64Error> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return failure(Base64Error::invalid_length);
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    // At most two "=" are cut off; a third, or one further forward, reaches the table and fails as
    // invalid_character.
    return decode_body(text.substr(0, text.size() - pad), kTable.std_, true);
}

Result<Bytes, Base64Error> base64url_decode(std::string_view text) {
    return decode_body(text, kTable.url, true);
}

Result<Bytes, Base64Error> base64_decode_lenient(std::string_view text) {
    std::string body;
    body.reserve(text.size());
    for (char ch : text)
        if (ch != '=') body += ch;
    return decode_body(body, kTable.any, false);
}

}  // namespace tavik::base
