// Hashing of records field by field. Doubles come in two flavours: hash_value follows ==
// (+0.0 and -0.0 hash alike), hash_bits follows the bit pattern (for records that compare floats
// by their bits). A record picks the one that matches its operator==.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavik::base {

// Mixes `h` into `seed` (the 64-bit variant of the well-known boost combine).
inline void hash_combine(std::size_t& seed, std::size_t h) {
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

template <class T>
inline void hash_field(std::size_t& seed, const T& v) {
    hash_combine(seed, std::hash<T>{}(v));
}

// Hashes all arguments in order: hash_fields(a.x, a.y, a.z).
template <class... Ts>
inline std::size_t hash_fields(const Ts&... vs) {
    std::size_t seed = 0;
    (hash_field(seed, vs), ...);
    return seed;
}

// Consistent with ==: both zeros hash alike. (NaN never equals itself, so its hash is irrelevant.)
inline std::size_t hash_value(double v) { return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v)); }
inline std::size_t hash_value(float v) { return std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v)); }

// By bit pattern: +0.0 and -0.0 differ, equal NaN payloads agree.
inline std::size_t hash_bits(double v) { return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v)); }
inline std::size_t hash_bits(float v) { return std::hash<std::uint32_t>{}(std::bit_cast<std::uint32_t>(v)); }

}  // namespace tavik::base
