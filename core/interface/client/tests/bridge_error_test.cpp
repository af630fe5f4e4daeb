// The bridge error's descriptions and the mapping from a failed read.
#include "core/interface/client/bridge_error.h"
#include "core/interface/client/primitives.h"

#include <gtest/gtest.h>

namespace tavik::bind {
namespace {

// Compares whole sentences, so any rewording of a description fails here.
TEST(BridgeError, Descriptions) {
    using E = BridgeError;
    EXPECT_EQ(E{E::bufferOverflow{}}.description(), "Reading the requested value would read past the end of the buffer");
    EXPECT_EQ(E{E::incompleteData{}}.description(), "The buffer still has data after lifting its containing value");
    EXPECT_EQ(E{E::unexpectedOptionalTag{}}.description(), "Unexpected optional tag; should be 0 or 1");
    EXPECT_EQ(E{E::unexpectedEnumCase{}}.description(), "Raw enum value doesn't match any cases");
    EXPECT_EQ(E{E::unexpectedNullPointer{}}.description(), "Raw pointer value was null");
    EXPECT_EQ(E{E::unexpectedCallError{}}.description(), "CALL_ERROR but no errorClass specified");
    EXPECT_EQ(E{E::unexpectedStaleHandle{}}.description(), "The object in the handle map has been dropped already");
    // A corePanic is described by the message it carries, unchanged, even when that message is
    // empty.
    EXPECT_EQ(E{E::corePanic{"boom"}}.description(), "boom");
    EXPECT_EQ(E{E::corePanic{""}}.description(), "");
    // Only checked to be non-empty, which leaves its exact wording free.
    EXPECT_FALSE(E{E::unexpectedCallStatusCode{}}.description().empty());
}

TEST(BridgeError, FromFailedRead) {
    using wire::LenientFailure;
    EXPECT_TRUE(bridgeErrorOf(LenientFailure::BufferOverflow).is<BridgeError::bufferOverflow>());
    EXPECT_TRUE(bridgeErrorOf(LenientFailure::IncompleteData).is<BridgeError::incompleteData>());
    EXPECT_TRUE(bridgeErrorOf(LenientFailure::UnexpectedOptionalTag).is<BridgeError::unexpectedOptionalTag>());
    EXPECT_TRUE(bridgeErrorOf(LenientFailure::UnexpectedEnumCase).is<BridgeError::unexpectedEnumCase>());
}

// One reader runs through all six bytes, so each step depends on the cursor the previous one left.
// 01 reads as 1 and FF FF FF FE as -2, leaving the cursor at 5; the eight-byte read then fails
// with one byte left, and the position is still 5.
TEST(BridgePrimitives, ReadsFailWithoutMovingTheCursor) {
    const std::vector<std::uint8_t> bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0xAA};
    Reader r(bytes.data(), bytes.size());
    EXPECT_EQ(readUInt8(r).value(), 1);
    EXPECT_EQ(readInt32(r).value(), -2);
    EXPECT_EQ(readInt64(r).error(), BridgeError{BridgeError::bufferOverflow{}});
    EXPECT_EQ(r.position(), 5u);
    // Asking for two bytes fails with one left, while a count of 0 succeeds. AA can still be read
    // afterwards, which shows that neither call consumed it.
    EXPECT_EQ(readBytes(r, 2).error(), BridgeError{BridgeError::bufferOverflow{}});
    EXPECT_EQ(readBytes(r, 0).value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(readBytes(r, 1).value(), std::vector<std::uint8_t>{0xAA});

    // The three appends run together with no counts between them: 61 62 for "ab", then 01, then
    // 02.
    Writer w;
    appendUTF8(w, "ab");
    appendDataBytes(w, {0x01});
    const std::uint8_t raw[] = {0x02};
    appendBytes(w, raw, 1);
    EXPECT_EQ(w.bytes(), (std::vector<std::uint8_t>{0x61, 0x62, 0x01, 0x02}));
}

// The death test runs the call in a child process and matches the text against its stderr, so the
// message must be written before the process ends.
TEST(BridgeErrorDeathTest, FatalEndsTheProcess) {
    EXPECT_DEATH(bridgeFatal("value too long"), "value too long");
}

}  // namespace
}  // namespace tavik::bind
