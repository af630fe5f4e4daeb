// The wire format's primitives and composition rules, both readers' failures, the writer's
// limit and the two renderings, on plain values and a small hand-reflected record.
#include "base/wire/codec.h"
#include "base/wire/hash.h"
#include "base/wire/render.h"

#include <gtest/gtest.h>

#include "testing/hex.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

using ::tavik::testing::hex;

// A record declared by hand the way the record declarations expand.
struct Pair {
    using tavik_self_ = Pair;
    static constexpr std::string_view tavik_name_ = "Pair";
    std::string label{};
    std::optional<double> weight{};
    // The index order is also the wire order: the golden bytes below hold label first, then
    // weight.
    static constexpr auto tavik_field_(Idx<0>) { return Field<&Pair::label>{"label"}; }
    static constexpr auto tavik_field_(Idx<1>) { return Field<&Pair::weight>{"weight"}; }
    // Must agree with the tavik_field_ overloads above, whose indices start at 0; render_fields
    // treats a count of 0 as having nothing to print.
    static constexpr int tavik_field_count_ = 2;
    // The defaulted comparison compares weight as a number, not by its bits, which the hash test
    // relies on.
    bool operator==(const Pair&) const = default;
};

// A failed encoding is recorded as a test failure and yields empty bytes, so the caller carries on
// without touching a missing value.
template <class T>
Bytes encoded(const T& v) {
    auto r = encode_whole(v);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : Bytes{};
}

// An unexpected success comes back as a marker text, so the comparison fails visibly instead of
// asking a good result for its error.
template <class T>
std::string strict_error(const Bytes& b) {
    auto r = decode_whole_strict<T>(b.data(), b.size());
    return r.ok() ? std::string("<no error>") : r.error().message;
}

// Success gives nullopt, which never equals a LenientFailure, so an unexpected success fails the
// comparison.
template <class T>
std::optional<LenientFailure> lenient_error(const Bytes& b) {
    auto r = decode_whole_lenient<T>(b.data(), b.size());
    if (r.ok()) return std::nullopt;
    return r.error();
}

// Checks one value in three ways: it encodes to the golden bytes, and both readers turn those
// bytes back into an equal value. The ASSERT lines leave this helper before value() is called on a
// failed result; the calling test goes on with its next line.
template <class T>
void expect_golden(const T& v, std::string_view golden) {
    const Bytes want = hex(golden);
    EXPECT_EQ(encoded(v), want) << golden;
    auto s = decode_whole_strict<T>(want.data(), want.size());
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s.value(), v);
    auto l = decode_whole_lenient<T>(want.data(), want.size());
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l.value(), v);
}

TEST(WireFormat, GoldenPrimitivesAndComposites) {
    expect_golden(std::optional<std::string>(), "00");
    expect_golden(std::optional<std::string>("ab"), "01 00000002 6162");
    expect_golden(std::vector<std::string>{""}, "00000001 00000000");
    expect_golden(std::vector<std::string>{"ab"}, "00000001 00000002 6162");
    expect_golden(std::vector<std::string>{"\xC3\xA9"}, "00000001 00000002 C3A9");
    expect_golden(std::vector<std::uint32_t>{}, "00000000");
    // The outer count is 2; the first inner list is count 1 and element 1, and the second is just
    // a count of 0.
    expect_golden(std::vector<std::vector<std::uint32_t>>{{1}, {}}, "00000002 00000001 00000001 00000000");
    // Signed values travel as two's complement, so -1 is all one bits.
    expect_golden(std::int64_t{-1}, "FFFFFFFFFFFFFFFF");
    expect_golden(std::uint16_t{200}, "00C8");
    expect_golden(1.0, "3FF0000000000000");
    expect_golden(1.0f, "3F800000");
    expect_golden(std::int32_t{-2}, "FFFFFFFE");
    expect_golden(true, "01");
    expect_golden(Bytes{0xDE, 0xAD}, "00000002 DEAD");  // a whole byte string keeps its count
    expect_golden(Handle{0x0102030405060708}, "0102030405060708");
    expect_golden(std::optional<Handle>(Handle{1}), "01 0000000000000001");
    // A record adds no framing of its own: the label's count and bytes are followed directly by
    // the tag 00 of the empty optional.
    expect_golden(Pair{"ab", std::nullopt}, "00000002 6162 00");
    // Four bytes of zero count, the tag 01, then the eight bytes of the double.
    expect_golden(Pair{"", 1.0}, "00000000 01 3FF0000000000000");
}

// A string that is the whole message has no count because the buffer's size already gives its
// length. Inside a vector or record it does carry one.
TEST(WireFormat, WholeStringIsBareUtf8) {
    EXPECT_EQ(encoded(std::string("ab")), hex("6162"));
    EXPECT_EQ(encoded(std::string()), Bytes{});
    const Bytes ab = hex("6162");
    EXPECT_EQ(decode_whole_strict<std::string>(ab.data(), ab.size()).value(), "ab");
    EXPECT_EQ(decode_whole_lenient<std::string>(ab.data(), ab.size()).value(), "ab");
    // A null pointer with size 0 must read as an empty string in both readers.
    EXPECT_EQ(decode_whole_lenient<std::string>(nullptr, 0).value(), "");
    EXPECT_EQ(decode_whole_strict<std::string>(nullptr, 0).value(), "");
    // The core takes a whole string as its bytes; the application repairs it.
    const Bytes bad = hex("61 FF");
    EXPECT_EQ(decode_whole_strict<std::string>(bad.data(), bad.size()).value(), "a\xFF");
    EXPECT_EQ(decode_whole_lenient<std::string>(bad.data(), bad.size()).value(), "a\xEF\xBF\xBD");
}

TEST(WireFormat, StrictReaderFailureTexts) {
    EXPECT_EQ(strict_error<std::int32_t>(hex("000000")), "not enough bytes remaining in buffer (3 < 4)");
    // The vector count 1 and the string length 2 are read, then one byte is left where two are
    // needed.
    EXPECT_EQ(strict_error<std::vector<std::string>>(hex("00000001 00000002 61")), "not enough bytes remaining in buffer (1 < 2)");
    EXPECT_EQ(strict_error<bool>(hex("02")), "unexpected byte for Boolean");
    EXPECT_EQ(strict_error<std::optional<bool>>(hex("02")), "unexpected tag byte for Option");
    // The value itself reads well from the first two bytes; the whole-buffer decode then refuses
    // the third.
    EXPECT_EQ(strict_error<std::uint16_t>(hex("00C8 00")), "junk data left in buffer after lifting (count: 1)");
    // Counts are signed, so FFFFFFFF is -1 and is refused as a count before any element is read.
    EXPECT_EQ(strict_error<std::vector<bool>>(hex("FFFFFFFF")), "out of range integral type conversion attempted");
    // The same rule holds for a nested string length: 80000000 is the lowest negative 32-bit
    // value.
    EXPECT_EQ(strict_error<std::vector<std::string>>(hex("00000001 80000000")),
              "out of range integral type conversion attempted");
    // Ill-formed UTF-8: the index of the bad sequence within the text, and its length, or
    // "incomplete" when the text ends inside a sequence that could still have been valid.
    const struct { const char* bytes; const char* reason; } utf8_cases[] = {
        {"00000001 00000002 61 FF", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"00000001 00000002 61 C3", "incomplete utf-8 byte sequence from index 1"},
        {"00000001 00000003 E2 82 41", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"00000001 00000004 F0 9F 98 41", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"00000001 00000003 61 F0 9F", "incomplete utf-8 byte sequence from index 1"},
        {"00000001 00000003 ED A0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"00000001 00000002 C0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    // The text sits in a one-element vector because a whole string is not checked by the strict
    // reader. The length reported covers the bytes that still formed a valid beginning: E2 82 41
    // breaks at 41, giving 2, while ED A0 80 breaks at A0, giving 1. Indices count from the start
    // of the text, not of the buffer.
    for (const auto& c : utf8_cases) {
        EXPECT_EQ(strict_error<std::vector<std::string>>(hex(c.bytes)), c.reason) << c.bytes;
    }
    // The empty label takes four bytes and the tag one, leaving two of the eight bytes of the
    // double.
    EXPECT_EQ(strict_error<Pair>(hex("00000000 01 3FF0")), "not enough bytes remaining in buffer (2 < 8)");
}

TEST(WireFormat, LenientReaderFailuresAndLeniency) {
    EXPECT_EQ(lenient_error<std::int32_t>(hex("000000")), LenientFailure::BufferOverflow);
    // Left-over bytes are reported as IncompleteData here, where the strict reader speaks of junk
    // data.
    EXPECT_EQ(lenient_error<std::uint16_t>(hex("00C8 00")), LenientFailure::IncompleteData);
    EXPECT_EQ(lenient_error<std::optional<bool>>(hex("02")), LenientFailure::UnexpectedOptionalTag);
    // A count of -1 ends as BufferOverflow, unlike the strict reader's conversion error.
    EXPECT_EQ(lenient_error<std::vector<bool>>(hex("FFFFFFFF")), LenientFailure::BufferOverflow);
    // The lenient reader takes 02 as true; the strict one refuses the same byte.
    const Bytes two = hex("02");
    EXPECT_EQ(decode_whole_lenient<bool>(two.data(), two.size()).value(), true);
}

TEST(WireFormat, LenientRepairReplacesMaximalSubparts) {
    struct Case { const char* bytes; const char* want; };
    const Case cases[] = {
        {"E2 82 41", "\xEF\xBF\xBD" "A"},               // truncated 3-byte sequence: one U+FFFD
        {"C0 AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: two
        {"ED A0 80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"F0 9F 98", "\xEF\xBF\xBD"},                   // cut at the end
        {"61 C3 A9 62", "a\xC3\xA9" "b"},               // well-formed stays as it is
    };
    // Each case is wrapped as a vector of one string: the count 1, then the payload's own length
    // and bytes. C0 and AF cannot begin a sequence, so each is replaced alone, whereas E2 82 is
    // one valid beginning and is replaced once.
    for (const auto& c : cases) {
        Bytes payload = hex(c.bytes);
        Bytes b = hex("00000001");
        Writer w;
        w.put_counted(payload.data(), payload.size());
        b.insert(b.end(), w.bytes().begin(), w.bytes().end());
        auto r = decode_whole_lenient<std::vector<std::string>>(b.data(), b.size());
        ASSERT_TRUE(r.ok()) << c.bytes;
        EXPECT_EQ(r.value().at(0), c.want) << c.bytes;
    }
}

TEST(WireFormat, OverflowDoesNotMoveTheCursor) {
    // Five bytes, three short of the eight that read_u64 needs.
    const Bytes b = hex("0000 0001 00");
    LenientReader r(b.data(), b.size());
    std::uint64_t big;
    EXPECT_FALSE(r.read_u64(big));
    EXPECT_EQ(r.position(), 0u);
    // A string whose bytes run short fails before its count, too.
    const Bytes cut = hex("00000005 61");
    LenientReader l(cut.data(), cut.size());
    std::string text;
    EXPECT_FALSE(l.read_string(text));
    // The count alone could be read, yet the position goes back to 0, so a failed string read
    // consumes nothing.
    EXPECT_EQ(l.position(), 0u);
    StrictReader s(cut.data(), cut.size());
    EXPECT_FALSE(s.read_string(text));
    EXPECT_EQ(s.position(), 0u);
    // The figures concern the text: one byte remains after the four-byte count, against five
    // announced.
    EXPECT_EQ(s.error().message, "not enough bytes remaining in buffer (1 < 5)");
}

TEST(WireFormat, HugeCountFailsWithoutReserving) {
    // 2^31-1 announced elements, 4 bytes present: the read fails at the second element and never
    // reserved more than the remaining bytes could hold.
    const Bytes b = hex("7FFFFFFF 00000007");
    StrictReader r(b.data(), b.size());
    std::vector<std::uint32_t> out;
    EXPECT_FALSE(read(r, out));
    EXPECT_EQ(r.error().message, "not enough bytes remaining in buffer (0 < 4)");
    // Two elements are eight bytes; reserving for the announced count would have taken about 8
    // GiB.
    EXPECT_LE(out.capacity(), 2u);
    LenientReader l(b.data(), b.size());
    // Here 7FFFFFFF is the outer count and 7 the count of the first inner vector, whose first
    // string finds no bytes left.
    std::vector<std::vector<std::string>> nested;
    EXPECT_FALSE(read(l, nested));
    EXPECT_EQ(l.error(), LenientFailure::BufferOverflow);
}

TEST(WireFormat, WriterRefusesOverlongCounts) {
    Writer w;
    w.put_u8(7);
    const char small[1] = {'x'};
    // Only the length is looked at before refusing, so a short real buffer is enough here.
    EXPECT_FALSE(w.put_counted(small, std::size_t{2147483648u}));
    EXPECT_FALSE(w.ok());
    w.put_u32(1);  // a failed writer stays failed and appends nothing
    // The byte written before the failure stays; neither the refused count nor the later put_u32
    // adds to it.
    EXPECT_EQ(w.bytes(), Bytes{7});
    auto done = std::move(w).finish();
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().message.find("2147483648"), std::string::npos);

    Writer ok;
    // The largest allowed count passes. put_count writes just the count, so no data of that size
    // is needed.
    EXPECT_TRUE(ok.put_count(2147483647));
    EXPECT_EQ(ok.bytes(), hex("7FFFFFFF"));
}

TEST(WireFormat, FloatsCompareAndHashAsNumbers) {
    // The two zeros differ in their sign bit but compare equal, so their hashes must be equal too;
    // hashing the raw bits would break that.
    EXPECT_EQ(Pair("a", 0.0), Pair("a", -0.0));
    EXPECT_EQ(hash_of(Pair("a", 0.0)), hash_of(Pair("a", -0.0)));
    // NaN is unequal to itself, so a record holding one is unequal even to an identical copy.
    EXPECT_NE(Pair("a", std::nan("")), Pair("a", std::nan("")));
    EXPECT_NE(hash_of(Pair("a", 1.0)), hash_of(Pair("b", 1.0)));
    // An absent value must not hash like a present 0, so presence has to enter the hash.
    EXPECT_NE(hash_of(std::optional<int>()), hash_of(std::optional<int>(0)));
}

TEST(WireRender, BothStyles) {
    const Pair p{"it's \"q\"\n", 1.5};
    // Debug leaves the apostrophe as it is, while the description below escapes it; both escape
    // the double quote and the newline.
    EXPECT_EQ(debug_text(p), R"(Pair { label: "it's \"q\"\n", weight: Some(1.5) })");
    EXPECT_EQ(description(p, "M"), R"(M.Pair(label: "it\'s \"q\"\n", weight: Optional(1.5)))");
    EXPECT_EQ(debug_text(Pair{"", std::nullopt}), R"(Pair { label: "", weight: None })");
    EXPECT_EQ(description(Pair{"", std::nullopt}, "M"), R"(M.Pair(label: "", weight: nil))");
    EXPECT_EQ(debug_text(std::vector<std::uint32_t>{1, 2}), "[1, 2]");
    EXPECT_EQ(debug_text(Bytes{1, 2}), "[1, 2]");
    EXPECT_EQ(description(Bytes{1, 2}, "M"), "2 bytes");
    EXPECT_EQ(debug_text(2.0), "2.0");
    EXPECT_EQ(debug_text(-0.0), "-0.0");
    EXPECT_EQ(debug_text(1e20), "1e20");
    EXPECT_EQ(description(1e20, "M"), "1e+20");
    // A control character becomes its hexadecimal code point in braces, without leading zeros.
    EXPECT_EQ(debug_text(std::string("\x01")), "\"\\u{1}\"");
}

TEST(WireRender, CoreEscapesEachCharacterAsListed) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"", R"("\"")"},       {"\\", R"("\\")"},         {"\n", R"("\n")"},
        {"\r", R"("\r")"},       {"\t", R"("\t")"},           {std::string(1, '\0'), R"("\u{0}")"},
        {"\x1b", R"("\u{1b}")"}, {"\x7f", R"("\u{7f}")"},     {"\xc2\x85", R"("\u{85}")"},
        {"'", R"("'")"},         {"é中", R"("é中")"},
    };
    for (const auto& [text, rendered] : cases) EXPECT_EQ(debug_text(text), rendered) << rendered;
    EXPECT_EQ(description(std::string(1, '\0'), "M"), R"("\0")");
}

}  // namespace
}  // namespace tavik::wire
