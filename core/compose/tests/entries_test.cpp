// The composers through the core's C entries: arguments lifted, results lowered, bad lists refused.
#include "core/compose/handwriting.h"
#include "core/compose/handwriting_raster.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/abi/object_handle.h"
#include "testing/hex.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavik::core::abi {
namespace {

using tavik::testing::hex;

// Spells an argument in wire form, so that a test can also write malformed lists. The tests pass
// these buffers straight to an entry and never free them themselves; they free only results and
// error texts.
CoreBuffer buf(std::string_view h) { return make_buffer(std::span<const std::uint8_t>(hex(h))); }
CoreBuffer text(std::string_view s) { return make_buffer(s); }
// Copies by length, not up to a zero byte, because many results start with binary counts and
// lengths.
std::string text_and_free(CoreBuffer b) {
    std::string out(reinterpret_cast<const char*>(b.data), b.length);
    free_buffer(b);
    return out;
}

// The locked reading ni uses up the digits 64, which leaves 426 to be read as hao.
TEST(ComposeEntries, T9PreeditAndChoices) {
    CallStatus status{};
    // [ni]: a count, then each string with its length.
    EXPECT_EQ(text_and_free(tavik_t9_preedit(text("64426"), buf("00000001 00000002 6e69"), &status)), "nihao");
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    const std::string choices = text_and_free(tavik_t9_segment_choices(text("64"), buf("00000000"), &status));
    // The list is 31 bytes: a 4-byte count, five 4-byte lengths and 7 letters.
    EXPECT_EQ(choices.size(), 4u + 5 * 4 + 2 + 2 + 1 + 1 + 1);  // mi ni m n o
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

// The list is complete after 6e69, so the byte ff belongs to nothing. The call must fail as a
// whole and return an empty buffer, not use the part it could read.
TEST(ComposeEntries, ListWithBytesLeftOverIsRefused) {
    CallStatus status{};
    const CoreBuffer result = tavik_t9_preedit(text("64"), buf("00000001 00000002 6e69 ff"), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(result.length, 0u);
    free_buffer(result);
    // A failed call leaves its message in errorBuffer for the caller to free. Only the start is
    // compared, which names the argument at fault.
    const std::string message = text_and_free(status.errorBuffer);
    EXPECT_TRUE(message.starts_with("Failed to convert arg 'locked':\n")) << message;
}

TEST(ComposeEntries, KoreanAndVietnamese) {
    CallStatus status{};
    // HangulStep: three strings, each with its length.
    const std::string step = text_and_free(tavik_hangul_key(text("ㄱ"), text("ㅏ"), &status));
    // Each of these syllables and letters takes 3 bytes in UTF-8, hence the lengths 3, 6 and 3.
    // The prefixes need an explicit size of 4, as a plain literal would end at its first zero
    // byte.
    EXPECT_EQ(step, std::string("\x00\x00\x00\x03", 4) + "가" + std::string("\x00\x00\x00\x06", 4) + "ㄱㅏ" +
                        std::string("\x00\x00\x00\x03", 4) + "가");
    EXPECT_EQ(tavik_hangul_same_field(buf("00000000"), text("가"), &status), 0);
    // The w puts a horn on both u and o and leaves the i alone.
    EXPECT_EQ(text_and_free(tavik_telex_apply(text("nguoi"), text("w"), &status)), "ngươi");
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}


// A handle of an engine the composer reads no directories from (no dictionary).
std::uint64_t no_engine() {
    return empty_handle<ImeEngine>();
}

// Each call on the composer gets a clone of its handle, and the original is kept for the free at
// the end. The clones share one composer, which is why the key sent through one clone is seen as
// composing through the next.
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
    // The tag is a 4-byte big-endian number, here 4.
    const CoreBuffer refused = tavik_jacomposer_control(tavik_clone_jacomposer(composer, &status), no_engine(),
                                                        buf("00000004"), text(""), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    free_buffer(refused);
    const std::string message = text_and_free(status.errorBuffer);
    EXPECT_NE(message.find("Invalid KanaControl enum value: 4"), std::string::npos) << message;
    // The error text has just been freed, so the status is cleared before it is used again and no
    // longer points at it.
    status = {};
    // Still composing from the earlier a: the refused control left the composer's state alone.
    EXPECT_EQ(tavik_jacomposer_is_composing(tavik_clone_jacomposer(composer, &status), &status), 1);
    tavik_free_jacomposer(composer, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

// Follows a composer and an engine from start to free, and checks that neither a good nor a
// refused call keeps a reference to the engine.
TEST(ComposeEntries, NineKeyComposer) {
    testing::TempContainer temp;
    testing::TestRime rime;
    rime.set_current_schema("tavik_t9");
    rime.add_candidates("tavik_t9", "6", {{"哦", "o"}});
    CallStatus status{};
    // The readings table is the process's one, loaded from the first directory asked: the real one.
    const std::uint64_t engine = tavik_imeengine_start(text((temp.root() / "s").string()), text((temp.root() / "u").string()),
                                                       text(TAVIK_READINGS_DIR), &status);
    ASSERT_EQ(status.code, TAVIK_CALL_SUCCESS);
    // The baseline for the checks below, which read the count in the same way, so a reference held
    // by the reading itself cancels out.
    const long references = object_at<ImeEngine>(engine).use_count();
    const std::uint64_t composer = tavik_t9composer_new(&status);
    ASSERT_EQ(status.code, TAVIK_CALL_SUCCESS);

    const std::string step = text_and_free(tavik_t9composer_key(tavik_clone_t9composer(composer, &status),
                                                                tavik_clone_imeengine(engine, &status), text("6"), 1,
                                                                text(""), &status));
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(step.substr(0, 1), std::string(1, '\x01'));  // handled
    // The clone made for the call added a reference, and the call must have given it back.
    EXPECT_EQ(object_at<ImeEngine>(engine).use_count(), references);
    EXPECT_EQ(tavik_t9composer_is_composing(tavik_clone_t9composer(composer, &status), &status), 1);

    // A Bool is the byte 0 or 1: 2 is refused before the composer is reached.
    const CoreBuffer refused = tavik_t9composer_key(tavik_clone_t9composer(composer, &status),
                                                    tavik_clone_imeengine(engine, &status), text("6"), 2, text(""), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(refused.length, 0u);
    free_buffer(refused);
    EXPECT_EQ(text_and_free(status.errorBuffer), "Failed to convert arg 'accepts':\nunexpected byte for Boolean");
    // The refused call was given an engine clone too. The count shows that it is released on the
    // error path as well, although the fault lay in another argument.
    EXPECT_EQ(object_at<ImeEngine>(engine).use_count(), references);
    status = {};

    // The returned step is of no interest here; the helper is called to free it.
    text_and_free(tavik_t9composer_reset(tavik_clone_t9composer(composer, &status), &status));
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(tavik_t9composer_is_composing(tavik_clone_t9composer(composer, &status), &status), 0);
    tavik_free_t9composer(composer, &status);
    tavik_free_imeengine(engine, &status);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    // Freeing the last handle shuts the input engine down exactly once. A reference leaked by one
    // of the calls above would keep the engine alive and leave this at 0.
    EXPECT_EQ(rime.calls("shutdown"), 1);
}

std::vector<std::uint8_t> bytes_of(CoreBuffer b) {
    std::vector<std::uint8_t> out(b.data, b.data + b.length);
    free_buffer(b);
    return out;
}

// Two strokes: a one-point stroke at (10, 20), then one from (40, 20) to (60, 30).
constexpr std::string_view kTwoStrokes =
    "00000002 00000001 41200000 00000001 41A00000 00000002 42200000 42700000 00000002 41A00000 41F00000";

// Compares the C entries with direct calls of the same functions, so it checks how arguments and
// results are carried over and not how the ink is grouped or drawn.
TEST(ComposeEntries, HandwritingPiecesAndRaster) {
    CallStatus status{};
    // The same drawing as kTwoStrokes, where a stroke is a counted list of x values followed by a
    // counted list of y values: 41200000 is the float 10 and 41A00000 is 20.
    std::vector<InkStroke> strokes(2);
    strokes[0] = {{10.0f}, {20.0f}};
    strokes[1] = {{40.0f, 60.0f}, {20.0f, 30.0f}};
    const auto pieces = bytes_of(tavik_handwriting_pieces(buf(kTwoStrokes), 100.0f, &status));
    EXPECT_EQ(pieces, wire::encode_whole(handwriting::pieces(strokes, 100.0f)).value());
    // The breaks argument is a list of one number, stroke index 1, matching the {1} passed
    // directly below.
    const auto with_breaks =
        bytes_of(tavik_handwriting_pieces_with_breaks(buf(kTwoStrokes), 100.0f, buf("00000001 00000001"), &status));
    EXPECT_EQ(with_breaks, wire::encode_whole(handwriting::pieces(strokes, 100.0f, {1})).value());
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);

    // The raster as a byte string: its length, then the 4,096 bytes.
    const auto image = bytes_of(tavik_handwriting_raster(buf(kTwoStrokes), buf("00000002 00000001 00000001"), &status));
    ASSERT_EQ(image.size(), 4100u);
    // Hex 1000 is 4,096, that is 64 rows of 64 one-byte cells; with the 4 length bytes this makes
    // the 4,100 above.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 4), hex("00001000"));
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 4, image.end()), handwriting::raster(strokes, {1, 1}));
    EXPECT_EQ(tavik_handwriting_raster_side(&status), 64u);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

// Arguments are read in order and the first bad one is reported. In the two cases named "before",
// the second argument is bad as well, being too short to hold even a count, yet the message must
// name the strokes.
TEST(ComposeEntries, HandwritingBadBufferNamesTheFirstBadArgument) {
    struct Case {
        std::string_view name;
        std::function<CoreBuffer(CallStatus*)> call;
        std::string message;
    };
    const std::string junk = "junk data left in buffer after lifting (count: 1)";
    // One byte past the end of a valid list, which gives the count of 1 in the junk message.
    const std::string bad_strokes = std::string(kTwoStrokes) + " 00";
    // The buffers are built inside the lambdas, so each is made only when its call runs.
    const Case cases[] = {
        {"strokes", [&](CallStatus* s) { return tavik_handwriting_pieces(buf(bad_strokes), 1.0f, s); },
         "Failed to convert arg 'strokes':\n" + junk},
        {"strokes before breaks",
         [&](CallStatus* s) { return tavik_handwriting_pieces_with_breaks(buf(bad_strokes), 1.0f, buf("ff"), s); },
         "Failed to convert arg 'strokes':\n" + junk},
        {"breaks", [&](CallStatus* s) { return tavik_handwriting_pieces_with_breaks(buf(kTwoStrokes), 1.0f, buf("00000000 00"), s); },
         "Failed to convert arg 'breaks':\n" + junk},
        {"strokes before indices", [&](CallStatus* s) { return tavik_handwriting_raster(buf(bad_strokes), buf("00"), s); },
         "Failed to convert arg 'strokes':\n" + junk},
        {"indices", [&](CallStatus* s) { return tavik_handwriting_raster(buf(kTwoStrokes), buf("00000000 00"), s); },
         "Failed to convert arg 'indices':\n" + junk},
    };
    for (const auto& c : cases) {
        // A fresh status for each case, since the error text of the one before has been freed.
        CallStatus status{};
        const CoreBuffer result = c.call(&status);
        EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR) << c.name;
        EXPECT_EQ(result.length, 0u) << c.name;
        free_buffer(result);
        EXPECT_EQ(text_and_free(status.errorBuffer), c.message) << c.name;
    }
}

}  // namespace
}  // namespace tavik::core::abi
