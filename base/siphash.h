// SipHash with a 128-bit key and 64-bit output, in the 2-4 (reference) and 1-3 round variants.
// Used for stable keys in stored files, so the output must never change between versions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavik::base {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// c compression rounds per 8-byte block, d finalisation rounds; the key words are read as in the
// reference code, where the 16 key bytes are k0 then k1, each little-endian.
std::uint64_t siphash(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> data);

inline std::uint64_t siphash24(SipKey key, std::span<const std::uint8_t> data) { return siphash(2, 4, key, data); }
inline std::uint64_t siphash13(SipKey key, std::span<const std::uint8_t> data) { return siphash(1, 3, key, data); }

inline std::uint64_t siphash24(SipKey key, std::string_view data) {
    return siphash24(key, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}
inline std::uint64_t siphash13(SipKey key, std::string_view data) {
    return siphash13(key, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

}  // namespace tavik::base
