// Straightforward SipHash after the reference implementation by Aumasson and Bernstein.
#include "base/siphash.h"

#include <bit>

namespace tavik::base {
namespace {

// Four words mixed by additions, rotations and xors. Statements in round() feed the ones after
// them, so their order is part of the result.
struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
};

// Shifting bytes into place makes the value independent of host byte order and alignment. n may be
// 0, giving 0, but not above 8.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, SipKey key, std::span<const std::uint8_t> data) {
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
            key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const std::size_t n = data.size();
    const std::size_t full = n - n % 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = load_le(data.data() + i, 8);
        s.v3 ^= m;
        for (int r = 0; r < c_rounds; ++r) s.round();
        s.v0 ^= m;
    }
    // The last block holds the low byte of the length on top and up to 7 leftover bytes below: 10
    // bytes leave 2, under a top byte of 0x0A. It is mixed in even when nothing is left over.
    std::uint64_t last = (static_cast<std::uint64_t>(n) << 56) | load_le(data.data() + full, n - full);
    s.v3 ^= last;
    for (int r = 0; r < c_rounds; ++r) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < d_rounds; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tavik::base
