// The composers through the core's C entries: arguments lifted, results lowered, bad lists refused.
#include "core/engine/ime_engine.h"
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/tavik_core.h"
#include "testing/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::core::abi {
namespace {

using tavik::testing::hex;

CoreBuffer buf(std::string_view h) { return make_buffer(std::span<const std::uint8_t>(hex(h))); }
CoreBuffer text(std::string_view s) { return make_buffer(s); }
std::string text_and_free(CoreBuffer b) {
    std::string out(reinterpret_cast<const char*>(b.data), b.length);
    free_buffer(b);
    return out;
}

TEST(ComposeEntries, T9PreeditAndChoices) {
    CallStatus status{};
    // [ni]: a count, then each string with its length.
    EXPECT_EQ(text_and_free(tavik_t9_preedit(text("64426"), buf("00000001 00000002 6e69"), &status)), "nihao");
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    const std::string choices = text_and_free(tavik_t9_segment_choices(text("64"), buf("00000000"), &status));
    EXPECT_EQ(choices.size(), 4u + 5 * 4 + 2 + 2 + 1 + 1 + 1);  // mi ni m n o
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

TEST(ComposeEntries, ListWithBytesLeftOverIsRefused) {
    CallStatus status{};
    const CoreBuffer result = tavik_t9_preedit(text("64"), buf("00000001 00000002 6e69 ff"), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(result.length, 0u);
    free_buffer(result);
    const std::string message = text_and_free(status.errorBuffer);
    EXPECT_TRUE(message.starts_with("Failed to convert arg 'locked':\n")) << message;
}

TEST(ComposeEntries, KoreanAndVietnamese) {
    CallStatus status{};
    // HangulStep: three strings, each with its length.
    const std::string step = text_and_free(tavik_hangul_key(text("ㄱ"), text("ㅏ"), &status));
    EXPECT_EQ(step, std::string("\x00\x00\x00\x03", 4) + "가" + std::string("\x00\x00\x00\x06", 4) + "ㄱㅏ" +
                        std::string("\x00\x00\x00\x03", 4) + "가");
    EXPECT_EQ(tavik_hangul_same_field(buf("00000000"), text("가"), &status), 0);
    EXPECT_EQ(text_and_free(tavik_telex_apply(text("nguoi"), text("w"), &status)), "ngươi");
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}


// A handle of an engine the composer reads no directories from (no dictionary).
std::uint64_t no_engine() {
    return reinterpret_cast<std::uintptr_t>(new std::shared_ptr<ImeEngine>());
}

TEST(ComposeEntries, KanaComposer) {
    CallStatus status{};
    const std::uint64_t composer = tavik_jacomposer_new(&status);
    ASSERT_EQ(status.code, TAVIK_CALL_SUCCESS);
    const std::string step =
        text_and_free(tavik_jacomposer_key(tavik_clone_jacomposer(composer, &status), no_engine(), text("a"), 0, 0, &status));
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(step.substr(0, 1), std::string(1, '\x01'));  // handled
    EXPECT_EQ(tavik_jacomposer_is_composing(tavik_clone_jacomposer(composer, &status), &status), 1);
    // KanaControl has three cases: tag 4 is refused before the composer is reached.
    status = {};
    const CoreBuffer refused = tavik_jacomposer_control(tavik_clone_jacomposer(composer, &status), no_engine(),
                                                        buf("00000004"), text(""), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    free_buffer(refused);
    const std::string message = text_and_free(status.errorBuffer);
    EXPECT_NE(message.find("Invalid KanaControl enum value: 4"), std::string::npos) << message;
    status = {};
    EXPECT_EQ(tavik_jacomposer_is_composing(tavik_clone_jacomposer(composer, &status), &status), 1);
    tavik_free_jacomposer(composer, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

}  // namespace
}  // namespace tavik::core::abi
