// Input history entry files on a temporary container (partition "guest").
#include "platform/history/input_history.h"

#include "base/time.h"
#include "os/defaults/defaults.h"
#include "os/files/files.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::platform {
namespace {
namespace fs = std::filesystem;
using Kind = InputHistory::Kind;
using Retention = InputHistory::Retention;

// Tests that need a time pass this one in, so their results do not hang on the wall clock. It is
// 737431200 seconds after the start of 2001 (1715738400 - 978307200), the form entry files store.
constexpr std::int64_t kNow = 1715738400000;
// Seven days of 86,400,000 ms each, the span that applies when no retention is stored.
constexpr std::int64_t kWeekMs = 604800000;

// InputHistory is driven through static functions, so tests share its process-wide state. The
// fixture plants and lists files directly on disk, which lets a test check what was written or
// removed without trusting load for it.
class InputHistoryTest : public tavik::testing::TempContainerTest {
protected:
    // Spelled out by hand rather than asked of InputHistory, so a change of the on-disk layout
    // fails these tests.
    fs::path dir() const { return temp_.container() / "accounts" / "guest" / "history"; }
    // Creates the parent directories first, so a test can plant files before anything has been
    // recorded.
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // An entry file as another writer would leave it.
    void putEntry(const std::string& name, const std::string& id, const std::string& kind, double createdAt2001) {
        // The text is spliced in unescaped, so id and kind must need no JSON escaping. createdAt
        // is in seconds since 2001, while the number that starts a file name is in milliseconds
        // since 1970; the two may disagree here, which some tests rely on.
        put(dir() / name, R"({"id":")" + id + R"(","kind":")" + kind + R"(","source":"s","result":"r","createdAt":)" +
                              std::to_string(createdAt2001) + "}");
    }
    // Writes the stored value directly instead of through setRetention, which takes a Retention
    // and so could not store 14, 2.5 or a string. A failed ASSERT here ends only this helper,
    // though the test still counts as failed.
    static void setStored(const os::defaults::Value& v) {
        auto suite = os::defaults::open_suite("group.app.tavik");
        ASSERT_TRUE(suite);
        ASSERT_TRUE(suite->set(InputHistory::retentionKey, v).ok());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // directory_iterator throws on a missing directory; a history that was never created
        // counts as empty.
        if (!fs::exists(dir())) return out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
        // Directory order is unspecified. Sorting by bytes puts '+' before '-', then digits, then
        // letters, and expected lists must be written in that order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Sinks capture locals of the test body by reference, so one left in place would be called by
    // a later test's record after those locals are gone. The directory override would likewise
    // carry over.
    void TearDown() override {
        InputHistory::setStyleSink(std::nullopt);
        InputHistory::setDirectoryOverride(std::nullopt);
    }
};

TEST_F(InputHistoryTest, RecordTrimsAndLoadReadsBack) {
    // U+3000, the ideographic space, is trimmed like ASCII blanks, and a raw text of blanks alone
    // is stored as no raw text at all.
    auto r = InputHistory::record(Kind::voice, "  source \n", "\u3000result\t", std::optional<std::string_view>(" \n "), kNow);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());  // no sink: no sample
    ASSERT_TRUE(InputHistory::record(Kind::rewrite, "a", "b", std::optional<std::string_view>(" raw "), kNow + 1).ok());
    auto entries = InputHistory::load(kNow + 2);
    // Newest first: the entry recorded at kNow + 1 comes before the one at kNow.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].raw, "raw");
    EXPECT_EQ(entries[0].kind, Kind::rewrite);
    EXPECT_EQ(entries[1].source, "source");
    EXPECT_EQ(entries[1].result, "result");
    EXPECT_FALSE(entries[1].raw.has_value());
    EXPECT_EQ(entries[1].createdAt, kNow);
    EXPECT_EQ(entries[1].id.size(), 36u);
    // The name is the creation time in milliseconds, a hyphen and the id, whose 36 characters are
    // the length of a hyphenated UUID.
    EXPECT_TRUE(fs::exists(dir() / (std::to_string(kNow) + "-" + entries[1].id + ".json")));
    auto bytes = os::files::read_file(dir() / InputHistory::fileName(entries[1]));
    ASSERT_TRUE(bytes.ok());
    // Compared byte for byte, which pins the key order, the absence of a "raw" key when there is
    // none, and the ".0" on a whole number of seconds.
    EXPECT_EQ(bytes.value(), R"({"id":")" + entries[1].id +
                                 R"(","kind":"voice","source":"source","result":"result","createdAt":737431200.0})");
}

TEST_F(InputHistoryTest, BlankResultRecordsNothingAndAsksNoSink) {
    bool asked = false;
    InputHistory::StyleSink sink;
    // The assignment also returns true, so this sink would accept a sample; only the blank result
    // can keep it from being asked.
    sink.counts = [&](Kind, const std::string&) { return asked = true; };
    InputHistory::setStyleSink(sink);
    auto r = InputHistory::record(Kind::voice, "src", " \n\t ", std::nullopt, kNow);
    // A blank result is a success without a sample, not an error.
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(names().empty());
}

TEST_F(InputHistoryTest, SinkSampleIdIsNotTheEntryId) {
    std::vector<std::string> noted;
    InputHistory::StyleSink sink;
    // The comparison has no blanks around the text although record is given some, so it holds only
    // if the sink sees the trimmed source.
    sink.counts = [](Kind k, const std::string& src) { return k == Kind::voice && src == "long enough"; };
    sink.note = [&](const std::string& id, Kind, const std::string& src, const std::string& result) {
        noted.push_back(id + "|" + src + "|" + result);
    };
    sink.withdraw = [&](const std::string& id) { noted.push_back("withdraw " + id); };
    InputHistory::setStyleSink(sink);
    auto r = InputHistory::record(Kind::voice, " long enough ", " out ", std::nullopt, kNow);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().has_value());
    auto entries = InputHistory::load(kNow);
    ASSERT_EQ(entries.size(), 1u);
    // The sample gets an id of its own; the caller must keep the returned one to withdraw the
    // sample later, as the entry's id would not match.
    EXPECT_NE(*r.value(), entries[0].id);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0], *r.value() + "|long enough|out");
    InputHistory::withdrawStyleSample(r.value());
    // Withdrawing nothing must not reach the sink: the count stays at two, the note and the one
    // real withdrawal.
    InputHistory::withdrawStyleSample(std::nullopt);
    EXPECT_EQ(noted.back(), "withdraw " + *r.value());
    EXPECT_EQ(noted.size(), 2u);
    // counts refuses this kind, so the record succeeds but returns no sample id.
    EXPECT_FALSE(InputHistory::record(Kind::translate, "long enough", "x", std::nullopt, kNow).value().has_value());
}

TEST_F(InputHistoryTest, PruneKeepsTheCutoffMillisecondAndDropsNamesWithoutPrefix) {
    const std::int64_t cutoff = kNow - kWeekMs;
    // Only A's number is exactly the cutoff, and B's is one millisecond older. "notes.json" and
    // "abc-1.json" have no leading number, E's is too large for a 64-bit integer, and H's comes to
    // 1 despite its length. C and D show that a plus sign or extra hyphens in front still leave a
    // usable number, F and G that very large ones which fit are kept, and "notes.txt" that other
    // extensions are left alone.
    for (const std::string& name : std::vector<std::string>{std::to_string(cutoff) + "-A.json", std::to_string(cutoff - 1) + "-B.json",
                                   "notes.json", "abc-1.json", "notes.txt", "+" + std::to_string(cutoff) + "-C.json",
                                   "--" + std::to_string(cutoff) + "-D.json", "99999999999999999999-E.json",
                                   "999999999999999999-F.json", "1000000000000000000-G.json",
                                   "000000000000000000001-H.json"})
        put(dir() / name, "{}");
    // In the byte order names() gives. A file at the cutoff itself stays; one must be strictly
    // older to go.
    const std::vector<std::string> kept = {"+" + std::to_string(cutoff) + "-C.json",
                                           "--" + std::to_string(cutoff) + "-D.json",
                                           "1000000000000000000-G.json", std::to_string(cutoff) + "-A.json",
                                           "999999999999999999-F.json", "notes.txt"};
    InputHistory::prune(kNow);
    EXPECT_EQ(names(), kept);
    // The same through load and record.
    put(dir() / (std::to_string(cutoff - 1) + "-B.json"), "{}");
    (void)InputHistory::load(kNow);
    EXPECT_EQ(names(), kept);
}

TEST_F(InputHistoryTest, RecordPrunesFirst) {
    const std::int64_t cutoff = kNow - kWeekMs;
    put(dir() / (std::to_string(cutoff - 1) + "-B.json"), "{}");
    put(dir() / (std::to_string(cutoff) + "-A.json"), "{}");
    ASSERT_TRUE(InputHistory::record(Kind::voice, "", "x", std::nullopt, kNow).ok());
    // A and the new entry; B went during the record.
    EXPECT_EQ(names().size(), 2u);
    EXPECT_FALSE(fs::exists(dir() / (std::to_string(cutoff - 1) + "-B.json")));
    // Later records still prune what ages out.
    ASSERT_TRUE(InputHistory::record(Kind::voice, "", "y", std::nullopt, kNow + 1).ok());
    // One millisecond later the cutoff has moved by one as well, so A, which sat exactly on it, is
    // now too old. The two recorded entries remain.
    EXPECT_FALSE(fs::exists(dir() / (std::to_string(cutoff) + "-A.json")));
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(InputHistoryTest, RetentionSettingDecidesThePrune) {
    // One second after the start of 1970 is older than any cutoff counted back from kNow, so this
    // file survives only when nothing is pruned by age.
    const std::string old = "1000-OLD.json";
    struct Case {
        std::optional<os::defaults::Value> stored;
        Retention shown;
        bool oldKept;
    };
    // The stored value is a number of days, with 0 for forever. A floating-point value is accepted
    // when it names a choice exactly: 1.0 is one day, 2.5 is none. The last three rows part the
    // two answers: the shown setting falls back to seven days while the prune removes nothing.
    const Case cases[] = {
        {std::nullopt, Retention::sevenDays, false},
        {os::defaults::Value(std::int64_t{0}), Retention::forever, true},
        {os::defaults::Value(std::int64_t{30}), Retention::thirtyDays, false},
        {os::defaults::Value(1.0), Retention::oneDay, false},
        // Unreadable choices read as seven days but never shorten what is kept.
        {os::defaults::Value(std::int64_t{14}), Retention::sevenDays, true},
        {os::defaults::Value(std::string("forever")), Retention::sevenDays, true},
        {os::defaults::Value(2.5), Retention::sevenDays, true},
    };
    for (const auto& c : cases) {
        // Each case gets a container of its own, so no file from one case reaches the next. The
        // path is built from it because dir() still points into the fixture's container.
        tavik::testing::TempContainer fresh;
        const fs::path history = fresh.container() / "accounts" / "guest" / "history";
        // An absent value is a case in itself, so nothing is written for it.
        if (c.stored) setStored(*c.stored);
        put(history / old, "{}");
        EXPECT_EQ(InputHistory::retention(), c.shown);
        InputHistory::prune(kNow);
        EXPECT_EQ(fs::exists(history / old), c.oldKept) << static_cast<int>(c.shown);
    }
    InputHistory::setRetention(Retention::thirtyDays);
    EXPECT_EQ(InputHistory::retention(), Retention::thirtyDays);
    EXPECT_EQ(InputHistory::cutoff(Retention::oneDay, kNow), kNow - 86400000);
    // Forever has no cutoff at all, rather than a very early one.
    EXPECT_EQ(InputHistory::cutoff(Retention::forever, kNow), std::nullopt);
}

TEST_F(InputHistoryTest, LoadSkipsUndecodableFilesAndSortsByStoredTime) {
    // kNow in the files' own unit, 737431200 seconds since 2001.
    const double t = (kNow / 1000.0) - 978307200.0;
    putEntry("1-A.json", "A", "voice", t - 10);        // oldest, though its name says newest
    putEntry("9000000000000-B.json", "B", "compose", t);
    putEntry("5000000000000-C.json", "C", "dictate", t);  // an unknown kind
    put(dir() / "6000000000000-D.json", "not json");
    // Under the default of seven days the prune inside load would delete "1-A.json", whose name
    // puts it at 1 ms after 1970, before it could be read.
    setStored(os::defaults::Value(std::int64_t{0}));
    auto entries = InputHistory::load(kNow);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "B");
    EXPECT_EQ(entries[1].id, "A");
    // Ten seconds earlier in the file is 10,000 ms earlier once loaded: the time comes from
    // createdAt, not from the 1 in the name.
    EXPECT_EQ(entries[1].createdAt, kNow - 10000);
    // Files that do not decode are passed over but stay on disk, so a kind this build does not
    // know is not lost.
    EXPECT_TRUE(fs::exists(dir() / "5000000000000-C.json"));
    EXPECT_TRUE(fs::exists(dir() / "6000000000000-D.json"));
}

// Only regular files are read: a symlink is not followed, and a FIFO (which an open for reading
// would wait on for a writer) must not hold the load up. An entry of any size reads whole.
TEST_F(InputHistoryTest, LoadReadsRegularFilesOnlyAndEntriesOfAnySize) {
    setStored(os::defaults::Value(std::int64_t{0}));
    const double t = (kNow / 1000.0) - 978307200.0;
    putEntry("7000000000000-A.json", "A", "voice", t);
    InputHistory::Entry big;
    big.id = "BIG";
    // The last character takes three bytes in UTF-8, so a read cut short would lose the end of the
    // text and the JSON after it.
    big.result = std::string(300000, 'x') + "尾";
    big.createdAt = kNow - 1;
    put(dir() / InputHistory::fileName(big), InputHistory::encode(big).value());
    // A valid entry, so if the link were followed it would turn up as a third one; a broken file
    // here would prove nothing.
    put(temp_.container() / "outside.json",
        R"({"id":"L","kind":"voice","source":"s","result":"r","createdAt":0})");
    fs::create_symlink(temp_.container() / "outside.json", dir() / "7000000000001-L.json");
    fs::create_directories(dir() / "7000000000002-D.json");
    const fs::path fifo = dir() / "7000000000003-F.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Runs on another thread so that a blocked open shows as a timeout instead of hanging the
    // test. The future of std::async waits for its task when destroyed, which is why a stuck load
    // has to be released before the test can end.
    auto loading = std::async(std::launch::async, [] { return InputHistory::load(kNow); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the reader blocked on the FIFO so the test ends.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so fd
        // can be -1. Closing it gives the reader end of file.
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "the load waited on a FIFO";
    }
    auto entries = loading.get();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "A");
    // Equal although only the loaded entry has loadedFrom set, so equality leaves that field out;
    // the next check covers it.
    EXPECT_EQ(entries[1], big);
    EXPECT_EQ(entries[1].loadedFrom, (dir() / InputHistory::fileName(big)).string());
}

// Files as this app writes them and as any other JSON writer could: the same entries, and the
// same refusals, whatever the layout.
TEST(InputHistoryDecode, ReadsEveryLayoutAlike) {
    const std::int64_t t = 978307200000;  // 2001-01-01, second 0
    // Fixes the id, kind and result that the cases share, leaving the parts that vary.
    auto entry = [](std::string source, std::int64_t createdAt, std::optional<std::string> raw = std::nullopt) {
        InputHistory::Entry e;
        e.id = "A";
        e.kind = Kind::voice;
        e.source = std::move(source);
        e.result = "r";
        e.createdAt = createdAt;
        e.raw = std::move(raw);
        return e;
    };
    // Everything up to the source value in the order encode writes it; rows that test another
    // order or spacing spell out the whole text.
    const std::string head = R"({"id":"A","kind":"voice","source":)";
    // In milliseconds both would pass the 64-bit limit of about 9.22e18 (the smaller comes to
    // 1.23e19), so the expected times are taken from the base conversion instead of being worked
    // out by hand.
    const std::int64_t huge = base::ms_since_1970_from_seconds_since_2001(12345678901234567.0).value();
    const std::int64_t huger = base::ms_since_1970_from_seconds_since_2001(123456789012345678901.0).value();
    // No expected entry means the text must be refused. Times count from t: 1.5 gives t + 1500, -2
    // gives t - 2000 and 1e3 gives t + 1000000. A null raw reads as absent and an unknown key is
    // ignored, but a repeated key, a number JSON does not allow (01 or 1.), a value of the wrong
    // type, a bare control character, broken UTF-8 or a missing field refuses the whole entry.
    struct Case {
        std::string text;
        std::optional<InputHistory::Entry> expected;
    } cases[] = {
        {head + R"("今天 ok","result":"r","createdAt":1.5,"raw":"原话"})", entry("今天 ok", t + 1500, "原话")},
        {head + R"("a\"b\\c\/d\n\t\r\b\f","result":"r","createdAt":0.0})", entry("a\"b\\c/d\n\t\r\b\f", t)},
        {head + R"("\u4eca\u0001","result":"r","createdAt":0})", entry("今\x01", t)},
        {head + R"("s","result":"r","createdAt":-2,"raw":null})", entry("s", t - 2000)},
        {head + R"("s","result":"r","createdAt":1e3})", entry("s", t + 1000000)},
        {head + R"("s","result":"r","createdAt":12345678901234567})", entry("s", huge)},
        {head + R"("s","result":"r","createdAt":123456789012345678901})", entry("s", huger)},
        {head + R"("s","result":"r","createdAt":0}  )" "\n", entry("s", t)},
        {R"({"result":"r","createdAt":0,"source":"s","kind":"voice","id":"A"})", entry("s", t)},
        {R"({ "id" : "A", "kind" : "voice", "source" : "s", "result" : "r", "createdAt" : 0, "x" : 1 })", entry("s", t)},
        {head + R"("s","result":"r","createdAt":0,"createdAt":1})", std::nullopt},
        {head + R"("s","result":"r","createdAt":0,"raw":"x","raw":"y"})", std::nullopt},
        {head + R"("s","result":"r","createdAt":01})", std::nullopt},
        {head + R"("s","result":"r","createdAt":1.})", std::nullopt},
        {head + R"("s","result":"r","createdAt":"0"})", std::nullopt},
        {head + R"("s","result":"r","createdAt":0,"raw":1})", std::nullopt},
        {head + "\"a\x01\",\"result\":\"r\",\"createdAt\":0}", std::nullopt},
        {head + "\"\xE4\xB8\",\"result\":\"r\",\"createdAt\":0}", std::nullopt},
        {head + "\"\xED\xA0\x80\",\"result\":\"r\",\"createdAt\":0}", std::nullopt},
        {head + R"("\x","result":"r","createdAt":0})", std::nullopt},
        {head + R"("s","result":"r","createdAt":0)", std::nullopt},
        {R"({"id":"A","kind":"dictate","source":"s","result":"r","createdAt":0})", std::nullopt},
        {R"({"id":"A","kind":"voice","source":"s","createdAt":0})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = InputHistory::decode(c.text);
        EXPECT_EQ(e, c.expected) << c.text;
    }
    // Every kind of character at every place of the eight-byte scan reads as the strict parser
    // reads it (a leading blank sends the same text to the strict parser).
    const std::pair<std::string, bool> pieces[] = {
        {"\"", false},     {"\\\\", true},          {"\\n", true},   {"\x01", false},
        {"\x1f", false},   {"\x7f", true},            {"é", true},      {"今天", true},
        {"\xF0\x9F\x98\x80", true}, {"\xE4\xB8", false}, {"\xC0\x80", false}, {"\\u0041", true},
    };
    for (const auto& [piece, valid] : pieces) {
        // Offsets 0 to 17 pass through the eight places twice and two more. The nine letters after
        // the piece leave at least one full group of eight behind it.
        for (std::size_t at = 0; at < 18; ++at) {
            const std::string text =
                head + "\"" + std::string(at, 'a') + piece + std::string(9, 'b') + R"(","result":"r","createdAt":0})";
            auto fast = InputHistory::decode(text);
            EXPECT_EQ(fast, InputHistory::decode(" " + text)) << text;
            // Agreement alone would also hold if both readings were wrong in the same way, so the
            // outcome is pinned too.
            EXPECT_EQ(fast.has_value(), valid) << text;
        }
    }
    // What encode writes reads back whole.
    auto written = entry("一句\"话\"\n\x7f", 1715738400123, "raw \\ text");
    // Together with quotes, a newline, a backslash and a time that is not a whole second (123 ms),
    // this makes encode use its less common output.
    written.kind = Kind::compose;
    EXPECT_EQ(InputHistory::decode(InputHistory::encode(written).value()), written);
}

TEST_F(InputHistoryTest, DeleteGoesByTheLoadedFileOnly) {
    // "crafted.json" has no leading number and would be pruned by load under a limited retention.
    setStored(os::defaults::Value(std::int64_t{0}));
    // An entry whose id would lead a built name out of the history directory.
    const std::int64_t ms = 5000;
    // A name built from time and id would be "5000-a/../../../victim.json", which climbs from
    // history/5000-a through history and guest to accounts/victim.json.
    const std::string id = "a/../../../victim";
    // The first part of that path must exist as a directory, or it would not resolve and the test
    // would pass for the wrong reason.
    fs::create_directories(dir() / (std::to_string(ms) + "-a"));
    put(temp_.container() / "accounts" / "victim.json", "precious");
    putEntry("crafted.json", id, "voice", (ms / 1000.0) - 978307200.0);
    auto entries = InputHistory::load(kNow);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, id);
    // Removes the file that load noted in loadedFrom, whatever the id says.
    InputHistory::delete_(entries[0]);
    EXPECT_FALSE(fs::exists(dir() / "crafted.json"));
    EXPECT_TRUE(fs::exists(temp_.container() / "accounts" / "victim.json"));
    // Deleting again (the file is gone) does nothing; neither does an entry never loaded.
    InputHistory::delete_(entries[0]);
    // Without loadedFrom only the built name is left, and with this id it must not be used.
    entries[0].loadedFrom.reset();
    InputHistory::delete_(entries[0]);
    EXPECT_TRUE(fs::exists(temp_.container() / "accounts" / "victim.json"));

    // record names the file from the entry's own time and id, so the same name can be rebuilt
    // after loadedFrom is cleared.
    ASSERT_TRUE(InputHistory::record(Kind::voice, "", "keep", std::nullopt, kNow).ok());
    auto mine = InputHistory::load(kNow);
    ASSERT_EQ(mine.size(), 1u);
    mine[0].loadedFrom.reset();  // an entry built in memory goes by its name
    InputHistory::delete_(mine[0]);
    EXPECT_TRUE(InputHistory::load(kNow).empty());
}

TEST_F(InputHistoryTest, RemoveAllKeepsOtherFiles) {
    ASSERT_TRUE(InputHistory::record(Kind::voice, "", "x", std::nullopt, kNow).ok());
    put(dir() / "notes.txt", "mine");
    InputHistory::removeAll();
    // The recorded entry goes, while a file that does not have an entry's name stays.
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(InputHistoryTest, FailedWriteIsReportedAndTakesNoSample) {
    bool noted = false;
    InputHistory::StyleSink sink;
    sink.counts = [](Kind, const std::string&) { return true; };
    sink.note = [&](const std::string&, Kind, const std::string&, const std::string&) { noted = true; };
    InputHistory::setStyleSink(sink);
    // A regular file now has the directory's name, so the directory cannot be made and the entry
    // cannot be written.
    put(dir(), "a file where the directory should be");
    EXPECT_FALSE(InputHistory::record(Kind::voice, "s", "r", std::nullopt, kNow).ok());
    // The sink accepts everything, so only the failed write explains the silence: note must come
    // after the file is written, or a sample would exist without its entry.
    EXPECT_FALSE(noted);
}

TEST_F(InputHistoryTest, DirectoryOverride) {
    const fs::path over = temp_.root() / "elsewhere";
    // The override is the history directory itself, with no accounts or partition below it. It
    // does not exist yet, so record has to create it.
    InputHistory::setDirectoryOverride(over);
    ASSERT_TRUE(InputHistory::record(Kind::reply, "", "x", std::nullopt, kNow).ok());
    EXPECT_EQ(std::distance(fs::directory_iterator(over), fs::directory_iterator()), 1);
    // Nothing may be written to the usual place as well.
    EXPECT_FALSE(fs::exists(dir()));
}

}  // namespace
}  // namespace tavik::platform
