// Personal terms and their inbox on a temporary container (partition "guest").
#include "platform/terms/personal_terms.h"
#include "platform/terms/personal_terms_inbox.h"

#include "os/files/files.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tavik::platform {
namespace {
namespace fs = std::filesystem;
using Outcome = PersonalTerms::AddOutcome;

// Runs the vocabulary and its inbox against files in a temporary container, then checks both the
// returned values and the bytes left on disk. The fixture writes files directly, so a test can
// start from a full list, a broken file or an inbox written back late. Times are passed in as
// offsets from kNow, which lets stamps and the names of moved files be compared exactly. The inbox
// tests call post, absorb and clear in turn to play both sides; the merge test needs no files.
constexpr std::int64_t kNow = 1715738400000;  // 2024-05-15T02:00Z

// The paths are spelled out here instead of being asked from the classes, so a change of file name
// or folder makes these tests fail.
class PersonalTermsTest : public tavik::testing::TempContainerTest {
protected:
    fs::path termsFile() const { return temp_.container() / "accounts" / "guest" / "personal-terms.json"; }
    fs::path inboxFile() const { return temp_.container() / "personal-terms-inbox.json"; }
    fs::path absorbedFile() const { return temp_.container() / "personal-terms-inbox-absorbed.json"; }

    // A file that cannot be read yields a marker text, so a comparison fails with a readable
    // message.
    static std::string slurp(const fs::path& p) {
        auto r = os::files::read_file(p);
        return r ? r.value() : std::string("<missing>");
    }
    // Creates the parent folders, because a test may place a file before any call has made the
    // partition directory.
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // `n` stored terms "t0" ... "t<n-1>", t<i> added at kNow - n + i (so t<n-1> is the newest).
    void storeTerms(int n) {
        // Stored oldest first, the reverse of what load returns, so tests that read the list back
        // also exercise its sorting.
        std::vector<PersonalTerms::Term> terms;
        for (int i = 0; i < n; ++i)
            terms.push_back({"ID" + std::to_string(i), "t" + std::to_string(i), "", kNow - n + i});
        // Written straight to the file, without the checks of add, which makes a list of 1000
        // terms cheap to set up.
        put(termsFile(), *PersonalTerms::encodeList(terms));
    }
    std::vector<fs::path> corruptFiles(const fs::path& dir, const std::string& name) const {
        std::vector<fs::path> out;
        // rfind from position 0 can match only at the start of the name, which makes this a prefix
        // test.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(name + ".corrupt-", 0) == 0) out.push_back(e.path());
        return out;
    }
};

TEST_F(PersonalTermsTest, NormalizeCollapsesEveryBlank) {
    // Beyond ASCII blanks the cases cover the ideographic space, the no-break space and the line
    // separator. The full-width word must come back as it is: normalising blanks does not map
    // widths.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  hello \t  world \n", "hello world"},
        {"\u3000深度\u00a0学习\u2028", "深度 学习"},
        {"a\r\nb", "a b"},
        {" \t\u3000\n", ""},
        {"Ｆｕｌｌ", "Ｆｕｌｌ"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(PersonalTerms::normalize(in), want) << in;
}

TEST_F(PersonalTermsTest, LengthCountsUserPerceivedCharacters) {
    // Five code points, three people and two joiners, that count as one character. Counted by code
    // point, 31 letters plus this would be 36 and be refused.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one emoji sequence
    std::string ideographs;
    // 32 ideographs take 96 bytes in UTF-8, so a limit measured in bytes would refuse them.
    for (int i = 0; i < 32; ++i) ideographs += "字";
    // Each accepted text differs from the others, because all cases go into the same list and a
    // repeat would give duplicate instead of the expected outcome.
    const std::vector<std::pair<std::string, Outcome>> cases = {
        {std::string(32, 'a'), Outcome::added},
        {std::string(33, 'b'), Outcome::tooLong},
        {ideographs, Outcome::added},
        {ideographs + "多", Outcome::tooLong},
        {std::string(31, 'c') + family, Outcome::added},
        {std::string(31, 'd') + "e\u0301", Outcome::added},  // a letter with its combining accent
        {"   ", Outcome::empty},
    };
    for (const auto& [text, want] : cases) {
        auto r = PersonalTerms::add(text, "", kNow);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), want) << text;
    }
    // The four accepted cases; the two that are too long and the blank one leave no trace.
    EXPECT_EQ(PersonalTerms::load().size(), 4u);
}

TEST_F(PersonalTermsTest, RepeatsMatchWithoutCaseButWithWidthAndAccents) {
    // The double space is stored as one, which is why the variants below, with one space or a tab,
    // can match.
    ASSERT_EQ(PersonalTerms::add("Tavik  Key", "note", kNow).value(), Outcome::added);
    ASSERT_EQ(PersonalTerms::add("caf\u00e9", "", kNow + 1).value(), Outcome::added);
    const std::vector<std::pair<std::string, Outcome>> cases = {
        {"tavik key", Outcome::duplicate},
        {" TAVIK\tKEY ", Outcome::duplicate},
        {"CAFE\u0301", Outcome::duplicate},   // canonically equivalent to "CAFÉ"
        {"cafe", Outcome::added},             // the accent counts
        {"Ｔａｖｉｋ Ｋｅｙ", Outcome::added},  // full width counts
    };
    // The cases build on one another in a single list: "cafe" and the full-width text join the
    // first two terms, which makes four.
    for (const auto& [text, want] : cases) EXPECT_EQ(PersonalTerms::add(text, "", kNow + 2).value(), want) << text;
    auto terms = PersonalTerms::load();
    ASSERT_EQ(terms.size(), 4u);
    // Last means oldest here, the term stamped kNow. The refused repeats changed neither its
    // spelling nor its note.
    EXPECT_EQ(terms.back().text, "Tavik Key");
    EXPECT_EQ(terms.back().note, "note");
}

TEST_F(PersonalTermsTest, FullListRefusesNewTermsButStillReportsRepeats) {
    storeTerms(1000);
    const std::string before = slurp(termsFile());
    EXPECT_EQ(PersonalTerms::add("brand new", "", kNow).value(), Outcome::full);
    // "T5" matches the stored t5 without regard to case, so the repeat test has to come before the
    // test for a full list.
    EXPECT_EQ(PersonalTerms::add("T5", "", kNow).value(), Outcome::duplicate);
    EXPECT_EQ(slurp(termsFile()), before);  // nothing written for anything but added
}

TEST_F(PersonalTermsTest, ImportOfTheFiveLineExample) {
    const std::string text = "词语,备注\nalpha,first note\nbeta\tsecond note\n\n\"gamma\",\"third note\"";
    auto r = PersonalTerms::importLines(text, kNow);
    ASSERT_TRUE(r.ok());
    // The header and the empty line appear in none of the four counts.
    EXPECT_EQ(r.value(), (PersonalTerms::ImportSummary{3, 0, 0, 0}));
    auto terms = PersonalTerms::load();
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].text, "gamma");
    EXPECT_EQ(terms[0].note, "third note");
    EXPECT_EQ(terms[0].addedAt, kNow + 4);  // the empty line keeps position 3
    EXPECT_EQ(terms[1].text, "beta");
    EXPECT_EQ(terms[1].note, "second note");
    EXPECT_EQ(terms[2].text, "alpha");
    EXPECT_EQ(terms[2].addedAt, kNow + 1);
}

TEST_F(PersonalTermsTest, ImportCutsAtEveryLineBreakCharacter) {
    // LF, CR, VT, FF, NEL, LS, PS; CR LF leaves an empty line between its two characters.
    const std::string text = "l0\nl1\rl2\vl3\fl4\u0085l5\u2028l6\u2029l7\r\nl9";
    auto r = PersonalTerms::importLines(text, kNow);
    ASSERT_TRUE(r.ok());
    // Ten lines come out of the text, and the one at position 8, between CR and LF, is empty. That
    // leaves nine terms and a gap between the stamps kNow + 7 and kNow + 9.
    EXPECT_EQ(r.value().added, 9);
    auto terms = PersonalTerms::load();
    ASSERT_EQ(terms.size(), 9u);
    EXPECT_EQ(terms[0].text, "l9");
    EXPECT_EQ(terms[0].addedAt, kNow + 9);
    EXPECT_EQ(terms[1].text, "l7");
    EXPECT_EQ(terms[1].addedAt, kNow + 7);
    EXPECT_EQ(terms[8].text, "l0");
}

TEST_F(PersonalTermsTest, HeaderWordOnlyOnTheFirstLine) {
    // A header is recognised despite blanks, quotes and letter case, with or without a second
    // column.
    for (const std::string first : {"词", " \"Word\" , 说明", "TERM", "\t词语\t"}) {
        // Each pass gets its own container; in a shared one "term" and "x" would be duplicates
        // from the second pass on.
        tavik::testing::TempContainer fresh;
        auto r = PersonalTerms::importLines(first + "\nterm\nx", kNow);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().added, 2) << first;  // "term" on line 1 is a term
    }
    // The cut falls at the first comma even inside quotes. Trimming then removes the quote before
    // x, while the one after y stays because it is not at an end of the note.
    auto r = PersonalTerms::importLines("\"x, y\",z", kNow);  // no quoting rules
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(PersonalTerms::load().front().text, "x");
    EXPECT_EQ(PersonalTerms::load().front().note, "y\",z");
}

TEST_F(PersonalTermsTest, ImportIntoFullListCountsOverLimitAndWritesNothing) {
    storeTerms(1000);
    const std::string before = slurp(termsFile());
    auto r = PersonalTerms::importLines("new one\nt3\nnew two\n" + std::string(40, 'x'), kNow);
    ASSERT_TRUE(r.ok());
    // In field order: none added, t3 a duplicate, the 40 letters too long, and the two new texts
    // over the limit.
    EXPECT_EQ(r.value(), (PersonalTerms::ImportSummary{0, 1, 1, 2}));
    EXPECT_EQ(slurp(termsFile()), before);
}

TEST_F(PersonalTermsTest, ForTranscribeTakesTheNewest200) {
    storeTerms(250);
    auto texts = PersonalTerms::forTranscribe();
    ASSERT_EQ(texts.size(), 200u);
    EXPECT_EQ(texts.front(), "t249");
    // t249 down to t50 makes 200 terms; t49 is the first left out.
    EXPECT_EQ(texts.back(), "t50");
}

TEST_F(PersonalTermsTest, DeleteOfUnknownIdsTouchesNothing) {
    storeTerms(3);
    struct stat before {};
    ASSERT_EQ(::stat(termsFile().c_str(), &before), 0);
    ASSERT_TRUE(PersonalTerms::delete_({"nope"}).ok());
    struct stat after {};
    ASSERT_EQ(::stat(termsFile().c_str(), &after), 0);
    // Replacing the file through a rename would give it another inode, so an equal number shows
    // that it was not rewritten.
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(PersonalTerms::delete_({"ID1"}).ok());
    auto terms = PersonalTerms::load();
    ASSERT_EQ(terms.size(), 2u);
    // The remaining terms come newest first, so ID2 precedes ID0.
    EXPECT_EQ(terms[0].id, "ID2");
    EXPECT_EQ(terms[1].id, "ID0");
}

TEST_F(PersonalTermsTest, UndecodableFileIsMovedAsideBeforeTheFirstWrite) {
    // One object without "note": the whole list reads as empty...
    const std::string broken = R"([{"id":"A","text":"keep me","addedAt":1.5},{"id":"B","text":"x","note":"","addedAt":2}])";
    put(termsFile(), broken);
    EXPECT_TRUE(PersonalTerms::load().empty());
    // ...but a change does not write a one-term list over it.
    ASSERT_EQ(PersonalTerms::add("fresh", "", kNow).value(), Outcome::added);
    auto aside = corruptFiles(termsFile().parent_path(), "personal-terms.json");
    ASSERT_EQ(aside.size(), 1u);
    // The moved file keeps the original bytes, so the term that could not be decoded can still be
    // recovered by hand.
    EXPECT_EQ(slurp(aside[0]), broken);
    // The suffix is the time passed to add, not the system clock, so the full name is predictable.
    EXPECT_EQ(aside[0].filename().string(), "personal-terms.json.corrupt-" + std::to_string(kNow));
    ASSERT_EQ(PersonalTerms::load().size(), 1u);
}

TEST_F(PersonalTermsTest, FailedWritesAreReported) {
    // The partition directory's place is taken by a file: nothing can be stored.
    put(temp_.container() / "accounts" / "guest", "not a directory");
    EXPECT_FALSE(PersonalTerms::add("term", "", kNow).ok());
    EXPECT_FALSE(PersonalTerms::importLines("a\nb", kNow).ok());
    EXPECT_FALSE(PersonalTerms::addTexts({"a"}, kNow).ok());
    // Outcomes that write nothing are not failures.
    ASSERT_TRUE(PersonalTerms::add(" ", "", kNow).ok());
    // A blank text leaves nothing to store, so the blocked directory does not turn this into an
    // error.
    ASSERT_TRUE(PersonalTerms::addTexts({" "}, kNow).ok());
}

TEST_F(PersonalTermsTest, FileFormatIsCompactInKeyOrder) {
    // 978307200000 is the start of 2001 in milliseconds since 1970, the zero point of the file's
    // times, so 1500 ms later must be written as 1.5.
    ASSERT_TRUE(PersonalTerms::add("x", " a   note ", 978307200000 + 1500).ok());
    const std::string bytes = slurp(termsFile());
    const std::string prefix = R"([{"id":")";
    // The id is different on each run, so only the text before it and the text after it are
    // compared.
    ASSERT_EQ(bytes.rfind(prefix, 0), 0u);
    EXPECT_NE(bytes.find(R"(","text":"x","note":"a note","addedAt":1.5}])"), std::string::npos) << bytes;
}

TEST(PersonalTermsMergeTest, MergeKeepsExistingAndAppendsNewestNewKeys) {
    using T = PersonalTerms::Term;
    std::vector<T> existing = {{"E1", "Hello World", "", 10}, {"E2", "abc", "", 5}};
    std::vector<T> incoming = {{"I1", "hello   world", "", 50},  // same key
                               {"I2", "older", "", 20},
                               {"I3", "ABC", "", 60},            // same key
                               {"I4", "newer", "n", 30}};
    // Taken newest first, I3 (60) and I1 (50) fall out because their keys exist already. I4 (30)
    // and I2 (20) follow, so the result ends with incoming[3] and incoming[1].
    auto merged = PersonalTerms::merge(existing, incoming);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], existing[0]);
    EXPECT_EQ(merged[1], existing[1]);
    EXPECT_EQ(merged[2], incoming[3]);
    EXPECT_EQ(merged[3], incoming[1]);

    std::vector<T> many;
    // 999 terms leave one free place, and none of them shares a key with incoming, so I3 is now
    // new and, as the newest, takes it.
    for (int i = 0; i < 999; ++i) many.push_back({"M" + std::to_string(i), "m" + std::to_string(i), "", i});
    auto capped = PersonalTerms::merge(many, incoming);
    ASSERT_EQ(capped.size(), 1000u);
    EXPECT_EQ(capped.back().id, "I3");  // the newest new one
    many.push_back({"M999", "m999", "", 999});
    // With 1000 held there is no room, and the existing terms are kept without any being pushed
    // out.
    EXPECT_EQ(PersonalTerms::merge(many, incoming).size(), 1000u);
}

// --- inbox ---

TEST_F(PersonalTermsTest, PostRefusesEmptyAndOverLongAndNormalises) {
    EXPECT_FALSE(PersonalTermsInbox::post(" \n\t", kNow));
    EXPECT_FALSE(PersonalTermsInbox::post(std::string(33, 'z'), kNow));
    // Both refusals happen before the inbox is touched, so not even an empty file appears.
    EXPECT_FALSE(fs::exists(inboxFile()));
    EXPECT_TRUE(PersonalTermsInbox::post("  deep   learning ", kNow));
    EXPECT_EQ(PersonalTermsInbox::pendingTexts(), std::vector<std::string>{"deep learning"});
    // The keyboard side reads the absorbed record but does not create it.
    EXPECT_FALSE(fs::exists(absorbedFile()));
}

TEST_F(PersonalTermsTest, InboxKeepsTheNewest1000) {
    std::vector<PersonalTermsInbox::Entry> entries;
    for (int i = 0; i < 1000; ++i) entries.push_back({"E" + std::to_string(i), "w" + std::to_string(i), kNow + i});
    // Filled to the limit, so the next post makes 1001 entries and w0 has to go.
    put(inboxFile(), *PersonalTermsInbox::encodeInbox(entries));
    ASSERT_TRUE(PersonalTermsInbox::post("last", kNow + 2000));
    auto texts = PersonalTermsInbox::pendingTexts();
    ASSERT_EQ(texts.size(), 1000u);
    EXPECT_EQ(texts.front(), "w1");
    EXPECT_EQ(texts.back(), "last");
}

TEST_F(PersonalTermsTest, AbsorbAddsPendingTextsOnceAndListsEveryId) {
    ASSERT_EQ(PersonalTerms::add("Known", "", kNow).value(), Outcome::added);
    // post does not look into the vocabulary, so "KNOWN" is accepted here and only refused as a
    // repeat when absorbed.
    for (const char* t : {"one", "KNOWN", "two"}) ASSERT_TRUE(PersonalTermsInbox::post(t, kNow));
    auto n = PersonalTermsInbox::absorb(kNow + 10);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.value(), 2);
    auto terms = PersonalTerms::load();
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].text, "two");
    EXPECT_EQ(terms[0].addedAt, kNow + 12);  // the absorbing time, one ms per position
    auto absorbed = PersonalTermsInbox::decodeAbsorbed(slurp(absorbedFile()));
    ASSERT_TRUE(absorbed);
    // Three ids for two added terms: the refused repeat is listed as well, or it would be tried
    // again on each absorb.
    EXPECT_EQ(absorbed->ids.size(), 3u);
    EXPECT_TRUE(PersonalTermsInbox::pendingTexts().empty());
    // Waits for the trace to be written, since its lines are read back next.
    TraceLog::waitUntilWritten();
    auto trace = TraceLog::lines(TraceLog::process());
    ASSERT_FALSE(trace.empty());
    const std::string want = " 我的词：从键盘收件箱并进 2 个";
    // Only the end of the line is compared, which leaves out whatever the log puts in front of the
    // note.
    EXPECT_EQ(trace.back().substr(trace.back().size() - want.size()), want);

    // A second absorb adds nothing and writes nothing.
    struct stat before {};
    ASSERT_EQ(::stat(absorbedFile().c_str(), &before), 0);
    EXPECT_EQ(PersonalTermsInbox::absorb(kNow + 20).value(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(absorbedFile().c_str(), &after), 0);
    // The rebuilt record equals the stored one, so absorb skips the write and the file stays the
    // same.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The next post drops the absorbed entries from the inbox.
    ASSERT_TRUE(PersonalTermsInbox::post("three", kNow + 30));
    // post writes back only what is still pending, which here is nothing but its own new entry.
    EXPECT_EQ(PersonalTermsInbox::decodeInbox(slurp(inboxFile()))->size(), 1u);
}

TEST_F(PersonalTermsTest, AbsorbOfRefusedTextsStillListsThem) {
    ASSERT_EQ(PersonalTerms::add("dup", "", kNow).value(), Outcome::added);
    ASSERT_TRUE(PersonalTermsInbox::post("DUP", kNow));
    // Zero terms added is still a success, and the id is recorded all the same.
    EXPECT_EQ(PersonalTermsInbox::absorb(kNow + 1).value(), 0);
    EXPECT_TRUE(PersonalTermsInbox::pendingTexts().empty());
    TraceLog::waitUntilWritten();
    // A count of zero writes no note to the trace.
    EXPECT_TRUE(TraceLog::lines(TraceLog::process()).empty());
    EXPECT_EQ(PersonalTerms::load().size(), 1u);
}

TEST_F(PersonalTermsTest, FailedVocabularyWriteLeavesEntriesPending) {
    ASSERT_TRUE(PersonalTermsInbox::post("keep", kNow));
    // Only the partition directory is blocked; the container root with the two inbox files stays
    // writable. A missing record below therefore comes from absorb returning early.
    put(temp_.container() / "accounts" / "guest", "not a directory");
    EXPECT_FALSE(PersonalTermsInbox::absorb(kNow + 1).ok());
    EXPECT_FALSE(fs::exists(absorbedFile()));
    fs::remove(temp_.container() / "accounts" / "guest");
    EXPECT_EQ(PersonalTermsInbox::pendingTexts(), std::vector<std::string>{"keep"});
    // With the obstacle gone the same entry is taken, which shows that the failed attempt lost
    // nothing.
    EXPECT_EQ(PersonalTermsInbox::absorb(kNow + 2).value(), 1);
}

TEST_F(PersonalTermsTest, ClearingTimeHidesOlderEntries) {
    std::vector<PersonalTermsInbox::Entry> entries = {
        {"A", "before", kNow - 1}, {"B", "at", kNow}, {"C", "after", kNow + 1}};
    PersonalTermsInbox::clear(kNow);
    // The record is written even though no inbox existed to delete.
    EXPECT_EQ(*PersonalTermsInbox::decodeAbsorbed(slurp(absorbedFile())), (PersonalTermsInbox::Absorbed{{}, kNow}));
    // A post that read the inbox before the clearing writes it back afterwards.
    put(inboxFile(), *PersonalTermsInbox::encodeInbox(entries));
    // Entry B carries exactly the clearing time and is hidden along with A; only a later stamp
    // passes.
    EXPECT_EQ(PersonalTermsInbox::pendingTexts(), std::vector<std::string>{"after"});
    EXPECT_EQ(PersonalTermsInbox::absorb(kNow + 5).value(), 1);
    EXPECT_EQ(PersonalTerms::load().front().text, "after");
    // Absorbing replaces the ids but must carry the clearing time over, or A and B would become
    // pending later.
    EXPECT_EQ(PersonalTermsInbox::decodeAbsorbed(slurp(absorbedFile()))->clearedAt, kNow);
    ASSERT_TRUE(PersonalTermsInbox::post("next", kNow + 6));
    auto inbox = PersonalTermsInbox::decodeInbox(slurp(inboxFile()));
    // A and B lie behind the clearing time and C is listed as absorbed, so only the new entry is
    // written back.
    ASSERT_EQ(inbox->size(), 1u);
    EXPECT_EQ((*inbox)[0].text, "next");
}

TEST_F(PersonalTermsTest, ModificationTimesFollowTheFiles) {
    EXPECT_FALSE(PersonalTerms::modifiedAt().has_value());
    EXPECT_FALSE(PersonalTermsInbox::modifiedAt().has_value());
    ASSERT_TRUE(PersonalTerms::add("x", "", kNow).ok());
    ASSERT_TRUE(PersonalTermsInbox::post("y", kNow));
    struct stat st {};
    ASSERT_EQ(::stat(termsFile().c_str(), &st), 0);
    // The expected value comes from the file system, because modifiedAt reports the real write
    // time and not the kNow passed to add.
    EXPECT_EQ(PersonalTerms::modifiedAt(), std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    ASSERT_EQ(::stat(inboxFile().c_str(), &st), 0);
    // No absorbed record exists yet, so the time of the inbox alone is returned.
    EXPECT_EQ(PersonalTermsInbox::modifiedAt(), std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

TEST_F(PersonalTermsTest, UndecodableInboxIsMovedAsideByPost) {
    // The JSON is valid, but the id is a number where a string is required, so decoding fails.
    put(inboxFile(), "[{\"id\":1}]");
    // Reading only yields an empty list and leaves the file in place; the post that follows moves
    // it aside.
    EXPECT_TRUE(PersonalTermsInbox::pendingTexts().empty());
    ASSERT_TRUE(PersonalTermsInbox::post("x", kNow));
    EXPECT_EQ(corruptFiles(temp_.container(), "personal-terms-inbox.json").size(), 1u);
}

}  // namespace
}  // namespace tavik::platform
