// The writing-style files: exact bytes, strict reading, keys, names and the sample listing rules.
#include "core/service/style/style_files.h"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "core/service/style/timestamp.h"
#include "testing/temp_container.h"

namespace tavik::core::style {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads in binary mode so that comparisons see the exact bytes on disk. A file that can't be
// opened gives an empty string, not a failure.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Makes the parent directories first, since opening the stream would not. An existing file is
// replaced, and the temporary stream closes at the end of the statement, so the next line of a
// test can already read the text back.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Adjacent literals join into one line of JSON. Unset optional members are written as null, not
// left out, and both the member order and the absence of spaces are part of what is compared.
constexpr const char* kDefaultU1 =
    R"({"user_id":"u1","enabled":false,"migrated_web":false,"keyboard_learned":false,"last_learn_ms":null,)"
    R"("retry_at_ms":null,"thresholds":null,"toggled_ms":null,"pending_request":null,"next_learn_ms":null,)"
    R"("cleared_ms":null})";

TEST(StyleState, DefaultStateIsWrittenExactly) {
    EXPECT_EQ(serialize_style_state(default_style_state("u1")), kDefaultU1);
}

// The values sit on the edges of their types: a quote that must be escaped, a negative time, and
// the largest unsigned 32-bit and signed 64-bit numbers.
TEST(StyleState, FullStateRoundTripsInDeclarationOrder) {
    StyleState s = default_style_state("u\"2");
    s.enabled = true;
    s.migrated_web = true;
    s.keyboard_learned = true;
    s.last_learn_ms = -5;
    s.retry_at_ms = 1;
    // 4294967295 is the largest min_hours that fits in 32 bits. The reading test below refuses
    // 4294967296, one more.
    s.thresholds = Thresholds{8, 20, 4294967295u, 40};
    s.toggled_ms = 2;
    s.pending_request = PendingRequest{"r1", {"a.json", "b.json"}};
    s.next_learn_ms = 3;
    // This number has no exact double, so a detour through floating point on writing or reading
    // would change its digits and fail the test.
    s.cleared_ms = 9223372036854775807;
    std::string text = serialize_style_state(s);
    EXPECT_EQ(text,
              R"({"user_id":"u\"2","enabled":true,"migrated_web":true,"keyboard_learned":true,"last_learn_ms":-5,)"
              R"("retry_at_ms":1,"thresholds":{"first_min_samples":8,"min_samples":20,"min_hours":4294967295,)"
              R"("max_samples":40},"toggled_ms":2,"pending_request":{"request_id":"r1","files":["a.json","b.json"]},)"
              R"("next_learn_ms":3,"cleared_ms":9223372036854775807})");
    EXPECT_EQ(parse_style_state(text), s);
}

TEST(StyleState, ReadingIsAllOrNothing) {
    // Optional members may be missing; unknown members are ignored; order is free.
    auto lean = parse_style_state(R"( {"enabled":true,"extra":[1,{}],"user_id":"u1"} )");
    // Stops the test here on failure, because the optional is dereferenced just below.
    ASSERT_TRUE(lean.has_value());
    StyleState expect = default_style_state("u1");
    expect.enabled = true;
    EXPECT_EQ(*lean, expect);

    // The object rows start from the smallest readable state, a user_id and an enabled flag, and
    // spoil one thing, so a refusal can be traced to that change. The rows without a remark cover
    // a missing threshold, a negative one, one past 32 bits, a pending request without files and a
    // file entry that isn't a string.
    const char* unreadable[] = {
        R"({"user_id":"u1"})",                                            // enabled missing
        R"({"enabled":false})",                                           // user_id missing
        R"({"user_id":"u1","enabled":false,"enabled":true})",             // doubled
        R"({"user_id":"u1","enabled":"false"})",                          // wrong type
        R"({"user_id":"u1","enabled":false,"migrated_web":null})",        // null is not a bool
        R"({"user_id":"u1","enabled":false,"last_learn_ms":1.5})",        // not an integer
        R"({"user_id":"u1","enabled":false,"retry_at_ms":9223372036854775808})",  // beyond i64
        R"({"user_id":"u1","enabled":false,"thresholds":{"first_min_samples":1,"min_samples":2,"min_hours":3}})",
        R"({"user_id":"u1","enabled":false,"thresholds":{"first_min_samples":1,"min_samples":2,"min_hours":-3,"max_samples":4}})",
        R"({"user_id":"u1","enabled":false,"thresholds":{"first_min_samples":1,"min_samples":2,"min_hours":4294967296,"max_samples":4}})",
        R"({"user_id":"u1","enabled":false,"pending_request":{"request_id":"r"}})",
        R"({"user_id":"u1","enabled":false,"pending_request":{"request_id":"r","files":["a",1]}})",
        R"({"user_id":"u1","enabled":false} x)",                          // trailing content
        R"([{"user_id":"u1","enabled":false}])",
        "",
    };
    for (const char* text : unreadable) EXPECT_FALSE(parse_style_state(text).has_value()) << text;
}

// The expected keys are literals and not computed here, so a change to the hash or to the bytes
// fed into it shows up. Such a change would matter beyond this test: the acknowledgement file
// stores these keys, and accounts already recorded would no longer match.
TEST(StyleAckKey, MatchesAnIndependentSipHash13) {
    // Figures from a separate SipHash-1-3 script over "tavik-writing-style-ack" 0xFF id 0xFF.
    EXPECT_EQ(style_ack_key("u1"), "f0c26fa8ce4c3420");
    EXPECT_EQ(style_ack_key("u2"), "966f92e37d2811ab");
    EXPECT_EQ(style_ack_key(""), "b3a4ebd8967d0774");
    EXPECT_EQ(style_ack_key("用户"), "e2d7cb40a8b5c6e8");
    EXPECT_EQ(style_ack_key("user-45"), "00d2dcf993031349");  // leading zeros kept
}

// An id is made of ASCII letters, digits and hyphens, from 1 to 64 characters. Since it becomes
// part of a file name, a dot or slash would disturb the extension or the directory.
TEST(StyleNames, SampleIdsAndFileNames) {
    EXPECT_TRUE(valid_sample_id("a"));
    EXPECT_TRUE(valid_sample_id("h-42"));
    EXPECT_TRUE(valid_sample_id(std::string(64, 'Z')));
    for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("a.b"),
                            std::string("é"), std::string("a b"), std::string("a/b")})
        EXPECT_FALSE(valid_sample_id(bad)) << bad;

    // The time is padded to thirteen digits, so up to that width sorting by name also sorts by
    // time.
    EXPECT_EQ(sample_file_name(1712345678901, "h-42"), "1712345678901-h-42.json");
    // 999 gets ten leading zeros to reach thirteen digits.
    EXPECT_EQ(sample_file_name(999, "a1"), "0000000000999-a1.json");
    // Thirteen is a minimum width: a fourteen-digit time is written whole, never cut.
    EXPECT_EQ(sample_file_name(12345678901234, "a1"), "12345678901234-a1.json");

    // The split is at the first hyphen, so later ones stay in the id: x-a1 comes back whole, not
    // as a1.
    EXPECT_EQ(sample_id_of("1712345678901-x-a1.json"), "x-a1");
    EXPECT_EQ(sample_id_of("0000000000999-12-3.json"), "12-3");
    // The four refusals are a wrong extension, a time that isn't digits, an empty id and an id
    // with a character that valid_sample_id rejects.
    EXPECT_EQ(sample_id_of("1712345678901-a1.tmp"), std::nullopt);
    EXPECT_EQ(sample_id_of("abc-a1.json"), std::nullopt);
    EXPECT_EQ(sample_id_of("1712345678901-.json"), std::nullopt);
    EXPECT_EQ(sample_id_of("1712345678901-a_1.json"), std::nullopt);
}

// All three kinds of file draw on one counter for the process. Tests run earlier may have advanced
// it, so the starting number can't be assumed.
TEST(StyleNames, TemporaryNamesCountPerWriteAcrossKinds) {
    fs::path a = style_temporary_path("/d/outbox/style.json");
    fs::path b = style_temporary_path("/d/style_samples/1712345678901-h-42.json");
    fs::path c = style_temporary_path("/d/outbox/style_ack.json");
    std::string pid = std::to_string(::getpid());
    // Take the counter from the first name; the next two follow it.
    std::string first = a.filename().string();
    // The parsing below relies on this shape, so a different prefix ends the test at once.
    ASSERT_EQ(first.rfind("style." + pid + "-", 0), 0u) << first;
    // For style.123-4.tmp the text after the hyphen is 4.tmp, and stoull stops at the dot, giving
    // 4. This works because a state file's name has no earlier hyphen.
    std::uint64_t n = std::stoull(first.substr(first.find('-') + 1));
    EXPECT_EQ(a, fs::path(fmt::format("/d/outbox/style.{}-{}.tmp", pid, n)));
    EXPECT_EQ(b, fs::path(fmt::format("/d/style_samples/1712345678901-h-42.{}-{}.tmp", pid, n + 1)));
    EXPECT_EQ(c, fs::path(fmt::format("/d/outbox/style_ack.{}-{}.tmp", pid, n + 2)));
}

TEST(StyleSample, WrittenAndReadExactly) {
    Sample s{"u1", "voice", "hello", 1712345678901};
    EXPECT_EQ(serialize_sample(s), R"({"user_id":"u1","kind":"voice","text":"hello","at_ms":1712345678901})");
    // Members may come in any order, and the unknown x is ignored even though its value is null.
    EXPECT_EQ(parse_sample(R"({"at_ms":1,"text":"t","kind":"reply","user_id":"u","x":null})"),
              (Sample{"u", "reply", "t", 1}));
    // In turn: no time, a time given as text, a doubled time, a null text, and content after the
    // object.
    for (const char* bad : {R"({"user_id":"u","kind":"voice","text":"t"})",
                            R"({"user_id":"u","kind":"voice","text":"t","at_ms":"1"})",
                            R"({"user_id":"u","kind":"voice","text":"t","at_ms":1,"at_ms":2})",
                            R"({"user_id":"u","kind":"voice","text":null,"at_ms":1})",
                            R"({"user_id":"u","kind":"voice","text":"t","at_ms":1}{})"})
        EXPECT_FALSE(parse_sample(bad).has_value()) << bad;
}

TEST(Timestamp, ReadsByPosition) {
    // Figures from Python's datetime.
    EXPECT_EQ(parse_timestamp_ms("2024-05-01T08:00:00.5+08:00"), 1714521600500);
    // A space may stand in place of the T. The result is one second before 1 March 2024, so the
    // leap day is counted.
    EXPECT_EQ(parse_timestamp_ms("2024-02-29 23:59:59Z"), 1709251199000);
    // An offset of -0130 adds ninety minutes, giving 01:29:59.9999 on 1 January 1970. The fraction
    // is cut to 999 ms; rounding would give 5400000.
    EXPECT_EQ(parse_timestamp_ms("1969-12-31T23:59:59.9999-0130"), 5399999);
    // A lowercase z is accepted, and times before 1970 come out negative.
    EXPECT_EQ(parse_timestamp_ms("0001-01-01T00:00:00z"), -62135596800000);
    // Blanks around the text are dropped. 05:30 at +05:45 is 23:45 UTC on the day before, and the
    // microseconds are cut to 123 ms.
    EXPECT_EQ(parse_timestamp_ms(" 2026-12-16T05:30:00.123456+05:45 "), 1797378300123);
    EXPECT_EQ(parse_timestamp_ms("2024/05/01T08:00:00"), parse_timestamp_ms("2024-05-01T08:00:00Z"));  // separators unread
    // The minutes of an offset may be left out: 08:00 at +08 is midnight UTC.
    EXPECT_EQ(parse_timestamp_ms("2024-05-01T08:00:00+08"), parse_timestamp_ms("2024-05-01T00:00:00Z"));
    // Refused are missing seconds, a month or day out of range, a date and time joined by X, a dot
    // without digits, incomplete offsets, trailing text and a letter among the digits.
    for (const char* bad : {"", "2024-05-01T08:00", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
                            "2024-05-32T00:00:00Z", "2024-05-01X08:00:00Z", "2024-05-01T08:00:00.Z",
                            "2024-05-01T08:00:00+8", "2024-05-01T08:00:00+08:0", "2024-05-01T08:00:00Zx",
                            "2024-05-01T08:00:00 UTC", "20a4-05-01T08:00:00Z"})
        EXPECT_EQ(parse_timestamp_ms(bad), std::nullopt) << bad;
}

class StyleFilesTest : public ::testing::Test {
protected:
    // Must stay above files, whose initializer calls temp.root(): members are built in the order
    // they are declared.
    testing::TempContainer temp;
    StyleFiles files{temp.root() / "auth" / "outbox"};
};

TEST_F(StyleFilesTest, PlacesOfTheFiles) {
    EXPECT_EQ(files.state_path(), temp.root() / "auth" / "outbox" / "style.json");
    EXPECT_EQ(files.ack_path(), temp.root() / "auth" / "outbox" / "style_ack.json");
    // Samples lie beside the outbox, not inside it.
    EXPECT_EQ(files.samples_dir(), temp.root() / "auth" / "style_samples");
    // A relative outbox without a parent has no place beside it, so the samples go inside.
    EXPECT_EQ(StyleFiles("outbox").samples_dir(), fs::path("outbox") / "style_samples");
    // A trailing slash gives the path an empty last part. Plain parent_path would then return the
    // outbox itself, but the result must equal the one without the slash.
    EXPECT_EQ(StyleFiles(temp.root() / "auth" / "outbox" / "").samples_dir(), temp.root() / "auth" / "style_samples");
}

TEST_F(StyleFilesTest, UpdateStartsFromTheUsersDefaultAndReplacesAnotherAccount) {
    EXPECT_FALSE(files.load_style_state().has_value());
    // With nothing stored, the callback is handed this user's default state, and the result is
    // saved.
    files.update_style_state("u1", [](StyleState& s) { s.toggled_ms = 5; });
    StyleState expect = default_style_state("u1");
    expect.toggled_ms = 5;
    EXPECT_EQ(files.load_style_state(), expect);
    EXPECT_EQ(slurp(files.state_path()), serialize_style_state(expect));
    // Only the target remains: the temporary file was renamed.
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(files.outbox_dir()), {}), ElementsAre(files.state_path()));

    // Starts as true so that the check below proves the callback received false.
    bool had_own = true;
    files.update_style_state("u2", [&](StyleState& s, bool own) {
        had_own = own;
        s.enabled = true;
    });
    EXPECT_FALSE(had_own);
    // Built from a fresh default: the toggled_ms of 5 saved for u1 must not carry over to u2.
    StyleState u2 = default_style_state("u2");
    u2.enabled = true;
    EXPECT_EQ(files.load_style_state(), u2);

    // The user and flag are fine, but the incomplete thresholds make the whole file unreadable; no
    // partial state is returned.
    put(files.state_path(), R"({"user_id":"u2","enabled":true,"thresholds":{"min_samples":1}})");
    EXPECT_FALSE(files.load_style_state().has_value());
}

TEST_F(StyleFilesTest, AcknowledgementsOnlyGrowAndSurviveStateRemoval) {
    EXPECT_THAT(files.read_style_acks(), IsEmpty());
    files.acknowledge_style("u1");
    files.acknowledge_style("u1");
    files.acknowledge_style("u2");
    // The repeated acknowledgement adds nothing, and keys stay in the order they were made: f0c2
    // precedes 966f, so the list isn't sorted.
    EXPECT_EQ(slurp(files.ack_path()), R"(["f0c26fa8ce4c3420","966f92e37d2811ab"])");
    EXPECT_TRUE(files.style_acknowledged("u2"));
    EXPECT_FALSE(files.style_acknowledged("u3"));

    files.save_style_state(default_style_state("u1"));
    files.remove_style_state();
    EXPECT_FALSE(fs::exists(files.state_path()));
    // Acknowledgements live in a file of their own, so removing the state leaves them alone.
    EXPECT_TRUE(files.style_acknowledged("u1"));

    // Anything but an array of strings reads as empty; the next acknowledgement starts afresh.
    put(files.ack_path(), R"(["f0c26fa8ce4c3420",1])");
    EXPECT_THAT(files.read_style_acks(), IsEmpty());
    files.acknowledge_style("u1");
    EXPECT_EQ(slurp(files.ack_path()), R"(["f0c26fa8ce4c3420"])");
}

TEST_F(StyleFilesTest, ListingKeepsTheUsersValidSamplesOldestFirstAndDeletesTheRest) {
    const std::int64_t now = 1'800'000'000'000;
    fs::path dir = files.samples_dir();
    // The names used here don't follow the time-and-id form on purpose: age, user and kind are
    // judged from the contents, and the name only breaks ties.
    auto sample_at = [&](const std::string& name, const std::string& user, const std::string& kind, std::int64_t at) {
        put(dir / name, serialize_sample(Sample{user, kind, "t", at}));
        return dir / name;
    };
    fs::path b = sample_at("b.json", "u1", "rewrite", now - 10);
    fs::path a = sample_at("a.json", "u1", "reply", now - 10);              // same time: name decides
    // One millisecond short of the maximum age is kept, while o.json, exactly at that age, is
    // deleted.
    fs::path young = sample_at("y.json", "u1", "compose", now - kSampleMaxAgeMs + 1);
    fs::path future = sample_at("f.json", "u1", "voice", now + 1000);      // kept
    fs::path old = sample_at("o.json", "u1", "voice", now - kSampleMaxAgeMs);
    fs::path foreign = sample_at("u2.json", "u2", "voice", now);
    fs::path translate = sample_at("t.json", "u1", "translate", now);
    fs::path broken = dir / "broken.json";
    put(broken, "{");
    // Neither this file nor notes.txt holds a sample, but without a .json ending they are passed
    // over, not deleted.
    fs::path tmp = dir / "1.123-4.tmp";
    put(tmp, "junk");
    fs::path other = dir / "notes.txt";
    put(other, "{");
    // Subtracting this time from now would overflow 64 bits. The sample must still count as too
    // old and not wrap round to a young one.
    fs::path ancient = sample_at("z.json", "u1", "voice", std::numeric_limits<std::int64_t>::min());

    auto listed = files.list_samples("u1", now);
    std::vector<fs::path> paths;
    for (const auto& s : listed) paths.push_back(s.path);
    EXPECT_THAT(paths, ElementsAre(young, a, b, future));
    for (const auto& gone : {old, foreign, translate, broken, ancient}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(tmp));
    EXPECT_TRUE(fs::exists(other));
    // A samples directory that doesn't exist gives an empty list, not an error.
    EXPECT_THAT(StyleFiles(temp.root() / "nowhere" / "outbox").list_samples("u1", now), IsEmpty());
}

TEST_F(StyleFilesTest, FindsASampleByItsWholeId) {
    fs::path dir = files.samples_dir();
    // This name ends in a1.json, so a search by ending alone would wrongly return it for a1.
    put(dir / "1712345678901-x-a1.json", "{}");
    put(dir / "1712345678902-a1.tmp", "{}");
    EXPECT_EQ(files.find_style_sample("a1"), std::nullopt);
    EXPECT_EQ(files.find_style_sample("x-a1"), dir / "1712345678901-x-a1.json");
    // The contents aren't a readable sample, which shows that the search goes by name alone.
    put(dir / "1712345678903-a1.json", "{}");
    EXPECT_EQ(files.find_style_sample("a1"), dir / "1712345678903-a1.json");
    EXPECT_EQ(files.find_style_sample("a_1"), std::nullopt);
}

}  // namespace
}  // namespace tavik::core::style
