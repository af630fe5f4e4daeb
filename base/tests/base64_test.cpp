/*
 * Checks the Base64 encoders and the three decoders: strict standard, strict URL-safe and lenient.
 * One table runs the same plain bytes through all of them, then separate tests fix which error
 * each strict decoder gives and how far the lenient one bends.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::base {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// RFC 4648 section 10 vectors.
TEST(Base64, StandardVectorsRoundTrip) {
    struct { std::string plain, std_, url; } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_"},
    };
    // The bytes FB FF BF split into the 6-bit values 62, 63, 62, 63, the two places where the
    // alphabets differ. The lenient decoder gets both spellings, with padding and without.
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.plain), c.std_);
        EXPECT_EQ(base64url_encode(c.plain), c.url);
        EXPECT_EQ(text(base64_decode(c.std_).value()), c.plain);
        EXPECT_EQ(text(base64url_decode(c.url).value()), c.plain);
        EXPECT_EQ(text(base64_decode_lenient(c.std_).value()), c.plain);
        EXPECT_EQ(text(base64_decode_lenient(c.url).value()), c.plain);
    }
}

TEST(Base64, StrictDecodersRefuseSloppyInput) {
    // A bad length is reported ahead of a bad character: "Zm9v" plus a line feed is five long and
    // fails on length. In "Zh==" the h stands for 33, binary 100001, whose low four bits belong to
    // no byte and are not zero, so it is refused as a second spelling of "Zg==".
    struct { std::string in; Base64Error err; } std_cases[] = {
        {"Zg", Base64Error::invalid_length},
        {"Zg=", Base64Error::invalid_length},
        {"Z===", Base64Error::invalid_character},
        {"Zg==Zg==", Base64Error::invalid_character},
        {"Zh==", Base64Error::non_canonical},
        {"-_-_", Base64Error::invalid_character},
        {"Zm9v\n", Base64Error::invalid_length},
        {"Zm 9", Base64Error::invalid_character},
    };
    for (const auto& c : std_cases) EXPECT_EQ(base64_decode(c.in).error(), c.err) << c.in;
    // The URL-safe form is unpadded, so "=" counts as a foreign character here.
    EXPECT_EQ(base64url_decode("Zg==").error(), Base64Error::invalid_character);
    EXPECT_EQ(base64url_decode("+/+/").error(), Base64Error::invalid_character);
    // One character carries 6 bits, too few for a byte.
    EXPECT_EQ(base64url_decode("Z").error(), Base64Error::invalid_length);
}

TEST(Base64, LenientDecoderForJwtSegments) {
    // {"sub":"u1"} with its payload written both ways, padding anywhere, stray bits dropped.
    EXPECT_EQ(text(base64_decode_lenient("eyJzdWIiOiJ1MSJ9").value()), R"({"sub":"u1"})");
    EXPECT_EQ(text(base64_decode_lenient("eyJz=dWIiOi=J1MSJ9==").value()), R"({"sub":"u1"})");
    // Both alphabets may be mixed in one input: "+" and "-" mean 62, "/" and "_" mean 63.
    EXPECT_EQ(base64_decode_lenient("+/-_").value(), (Bytes{0xFB, 0xFF, 0xBF}));
    EXPECT_EQ(text(base64_decode_lenient("Zh").value()), "f");      // nonzero leftover bits dropped
    EXPECT_EQ(text(base64_decode_lenient("Zm9vY").value()), "foo");  // a lone last character dropped
    // Leniency ends at padding and leftover bits. A blank or a dot is still an error, so a whole
    // token with its dots has to be split first.
    EXPECT_EQ(base64_decode_lenient("eyJ zdWIi").error(), Base64Error::invalid_character);
    EXPECT_EQ(base64_decode_lenient("eyJ.zdWIi").error(), Base64Error::invalid_character);
}

}  // namespace
}  // namespace tavik::base
