// The typing helpers through their C entries: argument failures name the argument, results are
// in the wire format, and table handles count references.
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/client/bindings.h"
#include "core/interface/tests/entry_buffers.h"
#include "os/files/files.h"
#include "testing/temp_container.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavik::core::abi {
namespace {

using tavik::testing::hex;

// Tests never free the buffers they pass in, so the count in TearDown only balances if the entries
// release their arguments, also when decoding fails.
CoreBuffer text(std::string_view t) { return make_buffer(t); }

// A list of texts in the wire format.
CoreBuffer texts(std::initializer_list<std::string_view> items, std::string_view junk = "") {
    // The layout is a four-byte item count, then a four-byte length and the bytes for each item.
    // {"pinyin"} becomes 00000001, 00000006 and the six letters.
    std::vector<std::uint8_t> out;
    auto put32 = [&](std::uint32_t v) {
        // The shifts 24, 16, 8, 0 put the most significant byte first, as the format requires.
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put32(static_cast<std::uint32_t>(items.size()));
    for (auto item : items) {
        put32(static_cast<std::uint32_t>(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    // The junk is given in hex and lands after a complete list, so the list itself decodes and
    // only the leftover bytes cause the failure. "AB CD" adds two bytes.
    auto tail = hex(junk);
    out.insert(out.end(), tail.begin(), tail.end());
    return make_buffer(std::span<const std::uint8_t>(out));
}

// Reads an optional handle: a marker byte 1 followed by eight bytes, most significant first. It
// returns 0 when there is no handle, so callers must check for 0 before using the result.
std::uint64_t handle_in(const std::vector<std::uint8_t>& optional_handle) {
    EXPECT_EQ(optional_handle.size(), 9u);
    // EXPECT_EQ records a failure but carries on, so the size is tested again here to keep the
    // loop from reading past the end.
    if (optional_handle.size() != 9 || optional_handle[0] != 1) return 0;
    std::uint64_t h = 0;
    for (int i = 1; i < 9; ++i) h = (h << 8) | optional_handle[i];
    return h;
}

// Each test gets a temporary directory for its table files and a check that it leaves no buffer
// behind.
class TypingEntryTest : public tavik::testing::TempContainerTest {
protected:
    // The count is compared with its value at the start rather than with zero, so buffers already
    // alive before the test do not matter.
    void SetUp() override { baseline_ = live_buffer_count(); }
    void TearDown() override { EXPECT_EQ(live_buffer_count(), baseline_); }

    // Returns the full path as text because the open entries take a path in a text buffer.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto p = temp_.root() / name;
        EXPECT_TRUE(os::files::write_atomically(p, bytes).ok());
        return p.string();
    }

    // Live buffers when the test began; TearDown expects the same number.
    std::int64_t baseline_ = 0;
};

// Each block breaks one argument and keeps the message. The messages are compared together at the
// end, so the order of the blocks must match the order of the list of expected texts.
TEST_F(TypingEntryTest, UndecodableArgumentsFailNamingTheArgument) {
    struct Case { std::string_view name; std::string failure; };
    std::vector<Case> failures;
    // Checks a failed call that returns a buffer: the result must be null and empty, so only the
    // error text is left to free. Reading that text also frees it, which the buffer count depends
    // on.
    auto fail_text = [](CallStatus& status, CoreBuffer result) {
        EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
        EXPECT_EQ(result.data, nullptr);
        EXPECT_EQ(result.length, 0u);
        return text_and_free(status.errorBuffer);
    };
    {
        CallStatus status{};
        // Only 0 and 1 are Boolean bytes. The return key is well formed here, so the error can
        // only come from the first argument.
        auto r = tavik_field_scene(2, buf("00000001"), &status);
        failures.push_back({"boolean byte 2", fail_text(status, r)});
    }
    {
        CallStatus status{};
        auto r = tavik_field_scene(0, buf("00000007"), &status);
        failures.push_back({"tag out of range", fail_text(status, r)});
    }
    {
        CallStatus status{};
        // Enum tags start at 1, so 0 is as invalid as a tag beyond the last value.
        auto r = tavik_field_scene_wire(buf("00000000"), &status);
        failures.push_back({"tag 0", fail_text(status, r)});
    }
    {
        CallStatus status{};
        auto r = tavik_language_key_choices(texts({"pinyin"}, "AB CD"), texts({}), &status);
        failures.push_back({"bytes after a list", fail_text(status, r)});
    }
    {
        CallStatus status{};
        // This entry returns an integer, so fail_text does not fit: the failure value is 0 and the
        // status code alone tells it from a plain "no".
        EXPECT_EQ(tavik_learned_has(texts({"en\tword"}, "00"), text("en"), text("word"), &status), 0);
        EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
        failures.push_back({"store", text_and_free(status.errorBuffer)});
    }
    {
        CallStatus status{};
        auto r = tavik_spell_cased(text("paris"), text("Paris"), 7, &status);
        failures.push_back({"lower_is_word", fail_text(status, r)});
    }
    {
        CallStatus status{};
        // An optional starts with marker 0 for nothing or 1 for a value; 2 is neither.
        auto r = tavik_field_scene_from_wire(buf("02"), &status);
        failures.push_back({"option marker", fail_text(status, r)});
    }
    {
        CallStatus status{};
        // The steps are an empty list and `back` is absent, both valid. `forth` claims a value
        // with marker 1 but has no bytes after it, hence 0 of the 4 needed for the next length.
        auto r = tavik_confirm_whole_field(buf("00000000"), buf("00"), buf("01"), &status);
        failures.push_back({"forth cut short", fail_text(status, r)});
    }
    const std::vector<std::string> want = {
        "Failed to convert arg 'web_or_url_keyboard':\nunexpected byte for Boolean",
        "Failed to convert arg 'return_key':\nInvalid HostReturnKey enum value: 7",
        "Failed to convert arg 'scene':\nInvalid FieldScene enum value: 0",
        "Failed to convert arg 'enabled':\njunk data left in buffer after lifting (count: 2)",
        "Failed to convert arg 'store':\njunk data left in buffer after lifting (count: 1)",
        "Failed to convert arg 'lower_is_word':\nunexpected byte for Boolean",
        "Failed to convert arg 'wire':\nunexpected tag byte for Option",
        "Failed to convert arg 'forth':\nnot enough bytes remaining in buffer (0 < 4)",
    };
    // The loop below indexes both lists, so a difference in length has to stop the test first.
    ASSERT_EQ(failures.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(failures[i].failure, want[i]) << failures[i].name;
}

TEST_F(TypingEntryTest, ResultsInTheWireFormat) {
    // One status is shared by all the calls and examined once at the end.
    CallStatus status{};
    // Search (tag 2) for a URL keyboard even with Send.
    EXPECT_EQ(bytes_and_free(tavik_field_scene(1, buf("00000005"), &status)), hex("00000002"));
    EXPECT_EQ(text_and_free(tavik_field_scene_wire(buf("00000003"), &status)), "chat");
    // The reverse of the call above: marker 01, length 4 and the letters of "chat" give back tag
    // 3.
    EXPECT_EQ(bytes_and_free(tavik_field_scene_from_wire(buf("01 00000004 63686174"), &status)), hex("00000003"));
    // CR and LF are two breaks with nothing between them, yet they leave a single space.
    EXPECT_EQ(text_and_free(tavik_flatten_line_breaks(text("a\r\nb"), &status)), "a b");
    // The result is an optional text: after "Hi, " the context is the comma (2C), while "Hi" in
    // the next check gives an absent value, the single byte 00.
    EXPECT_EQ(bytes_and_free(tavik_predict_context(text("Hi, "), &status)), hex("01 00000001 2C"));
    EXPECT_EQ(bytes_and_free(tavik_predict_context(text("Hi"), &status)), hex("00"));
    EXPECT_EQ(tavik_whole_field_max_steps(&status), 40u);
    EXPECT_EQ(tavik_spell_corrects(text("teh"), text("the"), &status), 1);
    // language_key: pinyin alone gives (pinyin, english, true, english).
    EXPECT_EQ(bytes_and_free(tavik_language_key(texts({"pinyin"}), texts({}), text("pinyin"), texts({}), &status)),
              hex("01 00000006 70696E79696E 00000007 656E676C697368 01 00000007 656E676C697368"));
    // Invalid UTF-8 in a text argument reaches the function as it is.
    EXPECT_EQ(text_and_free(tavik_spell_keep_label(text("x\xFF"), text("en"), &status)), "\xE2\x80\x9Cx\xFF\xE2\x80\x9D");
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    EXPECT_EQ(status.errorBuffer.data, nullptr);
}

TEST_F(TypingEntryTest, CaretAidsAndPunctuation) {
    CallStatus status{};
    // AutoCapitalization Sentences is tag 3, PunctField Text tag 1 and Email tag 2.
    EXPECT_EQ(tavik_auto_shift(text("word. "), buf("00000003"), buf("00000001"), &status), 1);
    // The same text that shifts in a Text field does not in an Email field, whatever the mode.
    EXPECT_EQ(tavik_auto_shift(text("word. "), buf("00000004"), buf("00000002"), &status), 0);
    EXPECT_EQ(tavik_autocorrect_trigger(text(","), &status), 1);
    // These three bytes are the full-width comma U+FF0C, which is not a trigger, unlike the ASCII
    // comma above.
    EXPECT_EQ(tavik_autocorrect_trigger(text("\xEF\xBC\x8C"), &status), 0);
    EXPECT_EQ(tavik_double_space_period(text("word "), &status), 1);
    EXPECT_EQ(tavik_double_space_period(text("\xFF "), &status), 0);  // ill-formed: no letter
    // After digits: . , : % with nothing to move or delete.
    const auto offer = [](std::string_view mark) { return "00000001 " + std::string(mark) + " 00000001 " + std::string(mark) + " 00000000 00000000 "; };
    // An offer is written as two texts of one byte each, both holding the mark, then two zero
    // numbers. The leading count 4 covers the four marks joined here.
    const auto digits = hex("00000004 " + offer("2E") + offer("2C") + offer("3A") + offer("25"));
    EXPECT_EQ(bytes_and_free(tavik_suggest_punctuation(text("12"), 0, buf("00000001"), &status)), digits);
    EXPECT_EQ(bytes_and_free(tavik_suggest_japanese_punctuation(text("12"), buf("00000001"), &status)), digits);
    // The digits are the same, but field tag 3 gives an empty list, which is a success and not an
    // error.
    EXPECT_EQ(bytes_and_free(tavik_suggest_punctuation(text("12"), 1, buf("00000003"), &status)), hex("00000000"));
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);

    // The call is stored as a function so that it runs inside the loop, with a fresh status for
    // each case and the case name at hand if it fails.
    struct Case { std::string_view name; std::function<std::string()> call; std::string message; };
    // For entries that return an integer; their failure value is 0.
    auto failed = [](CallStatus& st, std::int64_t result) {
        EXPECT_EQ(st.code, TAVIK_CALL_UNEXPECTED_ERROR);
        EXPECT_EQ(result, 0);
        return text_and_free(st.errorBuffer);
    };
    // For entries that return a buffer: it must be empty, and it is released along with the error
    // text so that the live count stays level.
    auto failed_buffer = [](CallStatus& st, CoreBuffer result) {
        EXPECT_EQ(st.code, TAVIK_CALL_UNEXPECTED_ERROR);
        EXPECT_EQ(result.length, 0u);
        free_buffer(result);
        return text_and_free(st.errorBuffer);
    };
    // Arguments are decoded in order and the first failure is reported. In "mode tag" both tags
    // are out of range (5 and 9) but only 'mode' is named, and in "english byte" the field tag 0
    // is invalid too.
    const Case cases[] = {
        {"mode tag", [&] { CallStatus st{}; return failed(st, tavik_auto_shift(text(""), buf("00000005"), buf("00000009"), &st)); },
         "Failed to convert arg 'mode':\nInvalid AutoCapitalization enum value: 5"},
        {"field left over", [&] { CallStatus st{}; return failed(st, tavik_auto_shift(text(""), buf("00000001"), buf("00000001 00"), &st)); },
         "Failed to convert arg 'field':\njunk data left in buffer after lifting (count: 1)"},
        {"english byte", [&] { CallStatus st{}; return failed_buffer(st, tavik_suggest_punctuation(text(""), 2, buf("00000000"), &st)); },
         "Failed to convert arg 'english':\nunexpected byte for Boolean"},
        {"field tag", [&] { CallStatus st{}; return failed_buffer(st, tavik_suggest_punctuation(text(""), 1, buf("00000000"), &st)); },
         "Failed to convert arg 'field':\nInvalid PunctField enum value: 0"},
        {"japanese field", [&] { CallStatus st{}; return failed_buffer(st, tavik_suggest_japanese_punctuation(text(""), buf("00000005"), &st)); },
         "Failed to convert arg 'field':\nInvalid PunctField enum value: 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.message) << c.name;
}

TEST_F(TypingEntryTest, TablesOpenAsOptionalHandlesThatCountReferences) {
    CallStatus status{};
    // A missing file is an ordinary outcome: the handle is absent and the status stays at success,
    // so callers must look at the optional and not only at the status.
    EXPECT_EQ(bytes_and_free(tavik_predict_open(text((temp_.root() / "missing.tsv").string()), &status)), hex("00"));
    EXPECT_EQ(bytes_and_free(tavik_emoji_hints_open(text((temp_.root() / "missing.tsv").string()), &status)), hex("00"));
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);

    // Each line holds a context word and then the words that may follow it, separated by tabs. The
    // <s> line serves empty text, which is why the second lookup below gives "I" (49).
    const std::string path = write("en.tsv", "<s>\tI\tThe\nthe\tend\n");
    const std::uint64_t table = handle_in(bytes_and_free(tavik_predict_open(text(path), &status)));
    ASSERT_NE(table, 0u);
    // A clone freed on its own leaves the table to the other handle.
    const std::uint64_t clone = tavik_clone_predicttable(table, &status);
    tavik_free_predicttable(clone, &status);
    // The clone is handed over to the call, so `table` stays valid. "The " finds the line "the"
    // regardless of case, and although 5 words are allowed the line has only one, "end".
    const auto words = bytes_and_free(tavik_predicttable_next_words(tavik_clone_predicttable(table, &status), text("The "), 5, &status));
    EXPECT_EQ(words, hex("00000001 00000003 656E64"));
    // A method call consumes the reference it was given; the table lives on until its last free.
    EXPECT_EQ(bytes_and_free(tavik_predicttable_next_words(tavik_clone_predicttable(table, &status), text(""), 1, &status)),
              hex("00000001 00000001 49"));
    // The clones have been consumed or freed by now, so this releases the last reference; `table`
    // must not be used after it.
    tavik_free_predicttable(table, &status);

    const std::string emoji_path = write("emoji.tsv", "cat\t\xF0\x9F\x90\xB1\n");  // 1 line, 9 bytes
    const std::uint64_t hints = handle_in(bytes_and_free(tavik_emoji_hints_open(text(emoji_path), &status)));
    ASSERT_NE(hints, 0u);
    // The expected size is the file's 9 bytes plus 8. The call takes a clone, because passing
    // `hints` itself would use up the handle the next lines need.
    EXPECT_EQ(tavik_emojihints_memory_bytes(tavik_clone_emojihints(hints, &status), &status), 17u);
    // The lookup ignores case and the spaces around the word, so " CAT " finds "cat".
    EXPECT_EQ(bytes_and_free(tavik_emojihints_lookup(tavik_clone_emojihints(hints, &status), text(" CAT "), 3, &status)),
              hex("00000001 00000004 F09F90B1"));
    tavik_free_emojihints(hints, &status);

    // Registering returns no value, so the status is the only sign that it worked.
    tavik_emoji_hints_register(text("entry-test"), text(emoji_path), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
}

// The application's side: an optional handle becomes an optional wrapper.
TEST_F(TypingEntryTest, BindingsWrapTheOptionalTables) {
    // An absent handle must arrive as an empty optional, not as a wrapper around handle 0.
    EXPECT_FALSE(bind::predictOpen((temp_.root() / "missing.tsv").string()).has_value());
    std::optional<bind::PredictTable> table = bind::predictOpen(write("en.tsv", "the\tend\tlast\n"));
    ASSERT_TRUE(table.has_value());
    // The line offers "end" and "last"; the limit of 1 keeps the first in file order.
    EXPECT_EQ(table->nextWords("The ", 1), std::vector<std::string>{"end"});
    std::optional<bind::EmojiHints> hints = bind::emojiHintsOpen(write("emoji.tsv", "cat\t\xF0\x9F\x90\xB1\n"));
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(hints->memoryBytes(), 17u);
    // The region "gb" outweighs the exact match: "en_US" is in the list, yet "en-GB" is chosen.
    EXPECT_EQ(bind::spellLanguage("en_US", std::string("gb"), {"en", "en-GB", "en_US"}), "en-GB");
}

}  // namespace
}  // namespace tavik::core::abi
