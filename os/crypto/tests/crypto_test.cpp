// Digests checked against values computed with Python's hashlib.
#include "os/crypto/crypto.h"

#include <gtest/gtest.h>

namespace tavik::os::crypto {
namespace {

TEST(Sha256, MatchesKnownDigests) {
    struct Case { std::string_view input; const char* hex; };
    // The third input is eight bytes of UTF-8 (2 + 3 + 3), which shows that bytes above 0x7F are
    // hashed as they stand.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"\xc3\xa9\xe7\x94\xa8\xe6\x88\xb7", "593373724ac02a63f6e0234c6bb7037446eb0f951a1c9800c58f074125313116"},
    };
    for (const auto& c : cases) {
        const auto d = sha256(c.input);
        EXPECT_EQ(lower_hex(d.data(), d.size()), c.hex) << c.input;
    }
}

TEST(RandomBytes, GivesTheCountAskedForAndVaries) {
    auto a = random_bytes(32);
    auto b = random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two independent draws of 32 bytes match with probability 2^-256, so equality means the
    // generator repeats itself.
    EXPECT_NE(*a, *b);
    // Zero bytes is a success with an empty vector.
    EXPECT_EQ(random_bytes(0)->size(), 0u);
}

}  // namespace
}  // namespace tavik::os::crypto
