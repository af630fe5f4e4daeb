#include "base/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tavik::base {
namespace {

// Key 00 01 .. 0f, message 00 01 .. (n-1): the reference implementation's test layout. The 2-4
// values are the published ones; the 1-3 values come from an independent script of the algorithm
// (its first value agrees with the published SipHash-1-3 vector for the empty message).
TEST(SipHash, MatchesReferenceVectors) {
    const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    struct { std::size_t n; std::uint64_t h24, h13; } cases[] = {
        {0, 0x726fdb47dd0e0e31ULL, 0xabac0158050fc4dcULL},
        {1, 0x74f839c593dc67fdULL, 0xc9f49bf37d57ca93ULL},
        {7, 0xab0200f58b01d137ULL, 0xd3927d989bb11140ULL},
        {8, 0x93f5f5799a932462ULL, 0x369095118d299a8eULL},
        {15, 0xa129ca6149be45e5ULL, 0xd320d86d2a519956ULL},
        {63, 0x958a324ceb064572ULL, 0x9d199062b7bbb3a8ULL},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> msg(c.n);
        for (std::size_t i = 0; i < c.n; ++i) msg[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(siphash24(key, msg), c.h24) << c.n;
        EXPECT_EQ(siphash13(key, msg), c.h13) << c.n;
    }
}

TEST(SipHash, ZeroKeyOverFramedText) {
    auto framed = [](std::string uid) { return std::string("tavik-writing-style-ack\xFF") + uid + "\xFF"; };
    EXPECT_EQ(siphash13({}, framed("u1")), 0xf0c26fa8ce4c3420ULL);
    EXPECT_EQ(siphash13({}, framed("user-a")), 0x00af7ebf14c6e448ULL);
    EXPECT_EQ(siphash13({}, framed("")), 0xb3a4ebd8967d0774ULL);
}

}  // namespace
}  // namespace tavik::base
