/*
 * Fixes the behaviour of the JSON layer: a strict parser with typed errors, readers that fetch
 * typed members, and writers that give compact text. Failing parses go through parse_error, which
 * hands back the bare error so that kind, path, position and message can be compared. The reader
 * tests parse a document first and then build object, array or record readers on the parsed value.
 * The last test feeds the writer's text back to the parser.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavik::base {
namespace {

using Kind = JsonError::Kind;

// An unexpected success is recorded as a failure and yields a default JsonError, so a table loop
// goes on to its next case instead of asking a good result for its error.
JsonError parse_error(std::string_view text) {
    auto r = parse_json_strict(text);
    EXPECT_FALSE(r.ok()) << text;
    return r.ok() ? JsonError{} : r.error();
}

TEST(JsonStrict, RefusesWhatALenientParserTakes) {
    // Parser paths show array positions as numbers but replace member names with <member>. A
    // repeat is found inside nested arrays, and also when another object using the same name
    // stands between the two.
    struct { std::string text; Kind kind; std::string path; } cases[] = {
        {R"({"a":1,"a":2})", Kind::duplicate_member, "$.<member>"},
        {R"({"a":{"b":[{"c":1},{"c":2,"c":3}]}})", Kind::duplicate_member, "$.<member>.<member>[1].<member>"},
        {R"({"a":1,"b":{"a":2},"a":3})", Kind::duplicate_member, "$.<member>"},
        {R"({"a":1} x)", Kind::trailing_content, ""},
        {R"({"a":1}{})", Kind::trailing_content, ""},
        {"[1] 2", Kind::trailing_content, ""},
        {"", Kind::syntax, ""},
        {"   ", Kind::syntax, ""},
        {R"({"a":})", Kind::syntax, "$.<member>"},
        {R"([1,2,)", Kind::syntax, "$[2]"},
        {R"({"a":1 // note
})", Kind::syntax, ""},
        {"{\"a\":\"\xC3\x28\"}", Kind::invalid_utf8, ""},
        {"\xEF\xBB", Kind::invalid_utf8, ""},
        {std::string(300, '[') + std::string(300, ']'), Kind::too_deep, ""},
    };
    for (const auto& c : cases) {
        JsonError e = parse_error(c.text);
        EXPECT_EQ(e.kind, c.kind) << c.text << " -> " << e.message();
        // An empty path in the table means that the path is not compared, not that it must be
        // empty.
        if (!c.path.empty()) {
            EXPECT_EQ(e.path, c.path) << c.text;
        }
    }
}

TEST(JsonStrict, PositionsPointIntoTheDocument) {
    // Positions count bytes from 0. The string's opening quote is byte 5, so 6 is the C3 that
    // starts the bad sequence, not the 28 that breaks it.
    EXPECT_EQ(parse_error("{\"a\":\"\xC3\x28\"}").position, 6u);
    // The object fills bytes 0 to 6 and two blanks follow, so the position is that of the first
    // byte that is not white space.
    EXPECT_EQ(parse_error(R"({"a":1}  x)").position, 9u);
    // Just after the repeated member name.
    EXPECT_EQ(parse_error(R"({"a":1,"a":2})").position, 10u);
}

// Ill-formed UTF-8 anywhere wins over whatever else is wrong, at the offending byte; every kind
// of ill-formed sequence is refused, inside strings and out.
TEST(JsonStrict, IllFormedUtf8IsReportedFirst) {
    // Each position is that of the first byte of the bad sequence, even where that byte alone
    // could start a good one, as ED and E4 could. In the second case 300 brackets and a quote come
    // before it, hence 301.
    struct { std::string text; std::size_t position; } cases[] = {
        {"{\"a\":1,\"a\":2,\"b\":\"\xC3\x28\"}", 18},  // after a repeated member
        {std::string(300, '[') + "\"\xFF\"" + std::string(300, ']'), 301},  // inside a too deep nesting
        {"[1]\x80", 3},                    // trailing
        {"\"\xC0\xAF\"", 1},               // overlong
        {"\"\xED\xA0\x80\"", 1},           // surrogate
        {"\"\xF4\x90\x80\x80\"", 1},       // above U+10FFFF
        {"\"\xE4\xB8\"", 1},               // cut short
    };
    for (const auto& c : cases) {
        JsonError e = parse_error(c.text);
        // Labelled with the position, since the text itself is not printable UTF-8.
        EXPECT_EQ(e.kind, Kind::invalid_utf8) << c.position << " -> " << e.message();
        EXPECT_EQ(e.position, c.position);
    }
    // Noncharacters and the byte order mark are well-formed.
    EXPECT_TRUE(parse_json_strict("\"\xEF\xBF\xBE\xEF\xBB\xBF\"").ok());
}

// The underlying parser reads a NUL byte as the end of input: whatever follows a document, a NUL
// included, is refused unless it is white space, and the bytes after a NUL are still read.
TEST(JsonStrict, NothingButWhiteSpaceFollowsTheDocument) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes, at which a plain literal turned into a string would end.
    // {"a":1} fills bytes 0 to 6, so a NUL right after it is itself the trailing content at 7; in
    // the third case a blank and a line feed come first, which moves it to 9. A NUL before or
    // within the document is a syntax error instead.
    struct { std::string text; Kind kind; std::size_t position; } cases[] = {
        {"{\"a\":1}\0{\"b\":2}"s, Kind::trailing_content, 7},
        {"{\"a\":1}\0"s, Kind::trailing_content, 7},
        {"{\"a\":1} \n\0 "s, Kind::trailing_content, 9},
        {"1\0x"s, Kind::trailing_content, 1},
        {"\"s\"\0"s, Kind::trailing_content, 3},
        {"{\"a\":1} x"s, Kind::trailing_content, 8},
        {"{\"a\":1}\0\xC3\x28"s, Kind::invalid_utf8, 8},  // ill-formed UTF-8 still wins
        {"[1]\0\0\xFF"s, Kind::invalid_utf8, 5},
        {"\0{}"s, Kind::syntax, JsonError::npos},
        {"[1,\0 2]"s, Kind::syntax, JsonError::npos},
        {"{\"a\":\"x\0y\"}"s, Kind::syntax, JsonError::npos},
    };
    for (const auto& c : cases) {
        JsonError e = parse_error(c.text);
        EXPECT_EQ(e.kind, c.kind) << testing::PrintToString(c.text) << " -> " << e.message();
        // npos in the table marks cases where just the kind is fixed.
        if (c.position != JsonError::npos) {
            EXPECT_EQ(e.position, c.position) << testing::PrintToString(c.text);
        }
        if (c.kind == Kind::trailing_content) {
            // rfind from position 0 can only match at the start, so this tests for a prefix.
            EXPECT_EQ(e.message().rfind("content after the JSON document", 0), 0u);
        }
    }
    for (const auto& text : {"{\"a\":1} \t\r\n"s, "1"s, "\"\\u0000\""s}) {
        auto v = parse_json_strict(text);
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // asked of a good result.
        EXPECT_TRUE(v.ok()) << testing::PrintToString(text) << " -> " << v.error().message();
    }
}

TEST(JsonStrict, AcceptsPlainDocumentsWithSurroundingWhiteSpace) {
    auto v = parse_json_strict(" \n{\"a\":[1,2.5,\"x\",null,true],\"b\":{}}\t");
    // Has to be an ASSERT: the next line reads through v, which holds no value after a failed
    // parse.
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->at("a").size(), 5u);
    EXPECT_TRUE(parse_json_strict("\"\xE4\xB8\xAD\"").ok());
    EXPECT_TRUE(parse_json_strict("[{\"a\":1},{\"a\":2}]").ok());  // same member in sibling objects
}

TEST(JsonStrict, ErrorTextNeverQuotesTheDocument) {
    const std::string secret = "sk-live-9f8e7d6c5b4a";
    // The marker sits where different failures could echo it: before a repeated member, after the
    // document, as a bare word, as a repeated member name, and in a string with a raw control
    // byte.
    const std::string docs[] = {
        R"({"access_token":")" + secret + R"(","access_token":"x"})",
        R"({"refresh_token":")" + secret + R"("} )" + secret,
        R"({"refresh_token":)" + secret + "}",
        R"({")" + secret + R"(":1,")" + secret + R"(":2})",
        R"({"t":")" + secret + "\x01\"}",
    };
    for (const auto& d : docs) {
        std::string msg = parse_error(d).message();
        // Looks for a piece of the marker, so that a shortened excerpt is caught too.
        EXPECT_EQ(msg.find("9f8e7d"), std::string::npos) << msg;
        EXPECT_FALSE(msg.empty());
    }
    // Type errors name types, not values.
    auto v = parse_json_strict(R"({"expires_in":")" + secret + R"("})").value();
    auto r = get_int64(v, "expires_in");
    ASSERT_FALSE(r.ok());
    // Here the path names the member, unlike the parser's <member>: the name comes from the
    // caller, not from the document.
    EXPECT_EQ(r.error().message(), "$.expires_in: expected integer, found string");
}

TEST(JsonReader, IntegersAndFloatsStayApart) {
    // big is 2^64 - 1, the largest unsigned value; i64max is 2^63 - 1, and over is one more, which
    // fits in 64 bits only without a sign.
    auto v = parse_json_strict(
                 R"({"i":1,"f":1.0,"e":1e3,"neg":-5,"big":18446744073709551615,"i64max":9223372036854775807,)"
                 R"("over":9223372036854775808,"z":-0})")
                 .value();
    auto r = JsonObjectReader::of(v).value();
    EXPECT_EQ(r.get_int64("i").value(), 1);
    // The spelling decides, not the value: 1.0 and 1e3 are whole numbers but are written as
    // floats, so the integer getters refuse them.
    EXPECT_EQ(r.get_int64("f").error().kind, Kind::wrong_type);
    EXPECT_EQ(r.get_int64("e").error().kind, Kind::wrong_type);
    EXPECT_EQ(r.get_int64("neg").value(), -5);
    EXPECT_EQ(r.get_int64("z").value(), 0);
    // A negative integer is still an integer, so asking for it unsigned is a range error and not a
    // type error.
    EXPECT_EQ(r.get_uint64("neg").error().kind, Kind::out_of_range);
    EXPECT_EQ(r.get_uint64("big").value(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(r.get_int64("big").error().kind, Kind::out_of_range);
    EXPECT_EQ(r.get_int64("i64max").value(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.get_int64("over").error().kind, Kind::out_of_range);
    EXPECT_EQ(r.get_uint32("big").error().kind, Kind::out_of_range);
    EXPECT_EQ(r.get_int32("neg").value(), -5);
    // Doubles take integers too.
    EXPECT_EQ(r.get_double("i").value(), 1.0);
    EXPECT_EQ(r.get_double("f").value(), 1.0);
    EXPECT_EQ(r.get_double("e").value(), 1000.0);
}

TEST(JsonReader, AbsentNullAndWrongTypeAreTold) {
    auto v = parse_json_strict(R"({"s":"x","n":null,"b":true,"o":{"inner":"y"},"a":[1]})").value();
    auto r = JsonObjectReader::of(v).value();
    EXPECT_EQ(r.get_string("s").value(), "x");
    EXPECT_EQ(r.get_string("missing").error().kind, Kind::missing);
    EXPECT_EQ(r.get_string("missing").error().message(), "missing $.missing");
    EXPECT_EQ(r.get_string("n").error().kind, Kind::wrong_type);
    EXPECT_EQ(r.get_bool("b").value(), true);

    // The getters differ in what counts as empty. get_ fails on both an absent member and a null,
    // opt_ takes absence as empty but refuses null, and nullable_ takes both as empty while still
    // refusing another type.
    EXPECT_EQ(r.opt_string("missing").value(), std::nullopt);
    EXPECT_EQ(r.opt_string("n").error().kind, Kind::wrong_type);  // null is not a string
    EXPECT_EQ(r.opt_string("s").value(), "x");
    EXPECT_EQ(r.nullable_string("n").value(), std::nullopt);
    EXPECT_EQ(r.nullable_string("missing").value(), std::nullopt);
    EXPECT_EQ(r.nullable_string("b").error().kind, Kind::wrong_type);
    EXPECT_EQ(r.get_or<std::string>("missing", "dflt").value(), "dflt");

    auto inner = r.get_object("o").value();
    auto bad = inner.get_int64("inner");
    // The inner reader carries its parent's path, so the error gives the full way from the root.
    EXPECT_EQ(bad.error().path, "$.o.inner");
    EXPECT_EQ(r.get_object("a").error().message(), "$.a: expected object, found array");
    EXPECT_EQ(JsonObjectReader::of(Json::array()).error().kind, Kind::wrong_type);
}

TEST(JsonReader, PositionalRecords) {
    auto v = parse_json_strict(R"([["2024-01-02","voice",3],{"day":"2024-01-03","kind":"write","count":1},[1],)"
                               R"(["d","k",1,2,3,4]])")
                 .value();
    auto rows = JsonArrayReader::of(v).value();
    // A record may be written as an array or as an object. The name list maps array positions to
    // members, and 2 is the least number of elements. This row has three, so count is element 2
    // and chars is absent. Passing rows.path_of(0) makes its error paths start at $[0].
    auto row0 = JsonRecordReader::of(v[0], {"day", "kind", "count", "chars"}, 2, rows.path_of(0)).value();
    EXPECT_TRUE(row0.positional());
    EXPECT_EQ(row0.get_string("day").value(), "2024-01-02");
    EXPECT_EQ(row0.get_int64("count").value(), 3);
    EXPECT_EQ(row0.opt_int64("chars").value(), std::nullopt);  // trailing member left out

    // The object form is read by member name, so the same calls work for both spellings.
    auto row1 = JsonRecordReader::of(v[1], {"day", "kind", "count", "chars"}, 2).value();
    EXPECT_FALSE(row1.positional());
    EXPECT_EQ(row1.get_string("kind").value(), "write");

    auto short_row = JsonRecordReader::of(v[2], {"day", "kind", "count", "chars"}, 2, rows.path_of(2));
    EXPECT_EQ(short_row.error().kind, Kind::wrong_length);
    EXPECT_EQ(short_row.error().message(), "$[2]: expected 2 to 4 elements, found 1");
    // This row has six elements for four names; too many is refused just like too few.
    EXPECT_EQ(JsonRecordReader::of(v[3], {"day", "kind", "count", "chars"}, 2).error().kind, Kind::wrong_length);
    // A positional record reports the index of the element and not the name asked for: count is
    // the third name, hence [2].
    EXPECT_EQ(row0.get_string("count").error().path, "$[0][2]");

    auto pair = JsonArrayReader::exactly(v[0], 3).value();
    EXPECT_EQ(pair.get_string(1).value(), "voice");
    EXPECT_EQ(pair.get_string(2).error().kind, Kind::wrong_type);
    // Index 3 is one past the three elements and counts as missing, like an absent member of an
    // object.
    EXPECT_EQ(pair.get_string(3).error().kind, Kind::missing);
    EXPECT_EQ(JsonArrayReader::exactly(v[0], 2).error().kind, Kind::wrong_length);
}

TEST(JsonWriter, SortedAndDeclarationOrderCompact) {
    // Members are added out of alphabetical order at both levels, so the result shows that nested
    // objects are sorted too. The Chinese character is written as it is, not as an escape.
    Json body;
    body["zeta"] = 1;
    body["alpha"] = "\xE4\xB8\xAD";
    body["mid"] = {{"b", true}, {"a", nullptr}};
    EXPECT_EQ(to_json_sorted(body).value(), R"({"alpha":"中","mid":{"a":null,"b":true},"zeta":1})");

    // OrderedJson keeps the order of insertion, which here is not alphabetical.
    OrderedJson rec;
    rec["user_id"] = "u1";
    rec["enabled"] = false;
    rec["last_ms"] = nullptr;
    rec["f"] = 1.5;
    EXPECT_EQ(to_json_ordered(rec).value(), R"({"user_id":"u1","enabled":false,"last_ms":null,"f":1.5})");
}

TEST(JsonWriter, RefusesNonFiniteAndIllFormedText) {
    Json j;
    j["ok"] = 1.0;
    // JSON has no spelling for NaN or infinity, so the writer fails instead of putting something
    // else in their place. The path points at element 1, past the valid 1.0.
    j["list"] = {1.0, std::nan("")};
    auto r = to_json_sorted(j);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::non_finite);
    EXPECT_EQ(r.error().path, "$.list[1]");

    OrderedJson o;
    o["x"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_json_ordered(o).error().kind, Kind::non_finite);

    Json s;
    // C0 cannot occur in well-formed UTF-8, so this string could not be read back by the strict
    // parser.
    s["t"] = std::string("a\xC0");
    EXPECT_EQ(to_json_sorted(s).error().kind, Kind::invalid_utf8);
}

TEST(JsonWriter, RoundTripsThroughTheStrictReader) {
    auto v = parse_json_strict(R"({"b":[1,-2,3.25,"\u00e9\n"],"a":{"x":null}})").value();
    auto text = to_json_sorted(v).value();
    EXPECT_EQ(text, "{\"a\":{\"x\":null},\"b\":[1,-2,3.25,\"\xC3\xA9\\n\"]}");
    // Compares values, because the text differs from the first input in member order and in the
    // spelling of the accented letter.
    EXPECT_EQ(parse_json_strict(text).value(), v);
}

}  // namespace
}  // namespace tavik::base
