/*
 * Draws random UUID bytes from the kernel, writes them as text and parses such text back into the
 * same 16 bytes. Failures come back as nullopt, and no state is kept between calls.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>

namespace tavik::base {

std::optional<UuidBytes> random_uuid_bytes() {
    UuidBytes b{};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at `got`.
    while (got < b.size()) {
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    // Only the high nibble here and the top two bits of byte 8 are overwritten: 0xAB becomes 0x4B,
    // and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return b;
}

std::string uuid_text(const UuidBytes& bytes, UuidCase letter_case) {
    const char* hex = letter_case == UuidCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

std::optional<std::string> random_uuid(UuidCase letter_case) {
    auto b = random_uuid_bytes();
    if (!b) return std::nullopt;
    return uuid_text(*b, letter_case);
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UuidBytes out{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each group has an even number of digits, so a pair never straddles a dash, and the 32
        // digits fill exactly 16 bytes.
        int v[2];
        for (int j = 0; j < 2; ++j) {
            char c = text[i + j];
            if (c >= '0' && c <= '9') v[j] = c - '0';
            else if (c >= 'a' && c <= 'f') v[j] = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v[j] = c - 'A' + 10;
            else return std::nullopt;
        }
        out[k++] = static_cast<std::uint8_t>(v[0] * 16 + v[1]);
        i += 2;
    }
    return out;
}

}  // namespace tavik::base
