// Hex fixtures for golden byte tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik::testing {

// "00 00 00 02 61 62" -> bytes; blanks and other separators are ignored.
inline std::vector<std::uint8_t> hex(std::string_view s) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : s) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) hi = v;
        else { out.push_back(static_cast<std::uint8_t>(hi * 16 + v)); hi = -1; }
    }
    return out;
}

}  // namespace tavik::testing
