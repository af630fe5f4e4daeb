// Activation and erasure on a temporary container.
#include "platform/activation/account_activation.h"

#include "os/files/files.h"
#include "platform/account/local_account.h"
#include "platform/terms/personal_terms.h"
#include "platform/terms/personal_terms_inbox.h"
#include "platform/usage/usage_stats.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::platform {
namespace {
namespace fs = std::filesystem;
using Term = PersonalTerms::Term;

// A fixed time makes the "<name>.corrupt-<ms>" names predictable.
constexpr std::int64_t kNow = 1715738400000;
constexpr const char* kUser = "abc";
constexpr const char* kPartition = "u-ba7816bf8f01cfea414140de";  // SHA-256("abc"), first 12 bytes

// The paths are spelled out by hand instead of asked from LocalAccount, so a change of the
// directory layout fails here. They are only computed; put or the code under test creates what
// lies there.
class AccountActivationTest : public tavik::testing::TempContainerTest {
protected:
    fs::path root() const { return temp_.container(); }
    fs::path user() const { return root() / "accounts" / kPartition; }
    fs::path guest() const { return root() / "accounts" / "guest"; }
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes can be read by the
        // next one.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string slurp(const fs::path& p) {
        // A file that cannot be read gives a marker text, so a missing file shows up as an
        // ordinary mismatch.
        auto r = os::files::read_file(p);
        return r ? r.value() : std::string("<missing>");
    }
    // Both IDs and times count up: terms("L", 2, 100) gives LID0 "L0" at 100 and LID1 "L1" at 101.
    static std::vector<Term> terms(const std::string& prefix, int n, std::int64_t t0) {
        std::vector<Term> out;
        for (int i = 0; i < n; ++i) out.push_back({prefix + "ID" + std::to_string(i), prefix + std::to_string(i), "", t0 + i});
        return out;
    }
    // Both maps get the single key "voice", so sums can be checked by eye: day(1, 10) and day(3,
    // 30) make day(4, 40).
    static UsageStats::Day day(std::int64_t count, std::int64_t chars) {
        UsageStats::Day d;
        d.counts["voice"] = count;
        d.chars["voice"] = chars;
        return d;
    }
};

TEST_F(AccountActivationTest, ActivationMakesThePartitionCurrent) {
    AccountActivation::activate(kUser, kNow);
    EXPECT_EQ(LocalAccount::partition(), kPartition);
    EXPECT_TRUE(fs::is_directory(user()));
}

TEST_F(AccountActivationTest, LegacyHistoryMovesAndThePartitionsFilesWin) {
    // "1-A.json" exists on both sides and "2-B.json" only in the old place, so one entry takes the
    // clash branch and the other the rename.
    put(root() / "history" / "1-A.json", "legacy A");
    put(root() / "history" / "2-B.json", "legacy B");
    put(user() / "history" / "1-A.json", "own A");
    AccountActivation::activate(kUser, kNow);
    EXPECT_EQ(slurp(user() / "history" / "1-A.json"), "own A");
    EXPECT_EQ(slurp(user() / "history" / "2-B.json"), "legacy B");
    // The old directory can go only because both entries were dealt with.
    EXPECT_FALSE(fs::exists(root() / "history"));
}

TEST_F(AccountActivationTest, LegacyUsageIsSummedIntoThePartitionsBook) {
    UsageStats::Book legacy{{{"2024-05-01", day(1, 10)}, {"2024-05-02", day(2, 20)}}};
    UsageStats::Book own{{{"2024-05-01", day(3, 30)}}};
    put(root() / "usage-stats.json", *UsageStats::encodeBook(legacy));
    put(user() / "usage-stats.json", *UsageStats::encodeBook(own));
    AccountActivation::activate(kUser, kNow);
    auto book = UsageStats::decodeBook(slurp(user() / "usage-stats.json"));
    ASSERT_TRUE(book);
    // This day is in both books: 1 + 3 counts and 10 + 30 characters. The next one is in the
    // legacy book only and is taken over unchanged.
    EXPECT_EQ(book->days.at("2024-05-01"), day(4, 40));
    EXPECT_EQ(book->days.at("2024-05-02"), day(2, 20));
    EXPECT_FALSE(fs::exists(root() / "usage-stats.json"));
}

TEST_F(AccountActivationTest, UnreadableFilesAreSetAsideNotLost) {
    put(root() / "usage-stats.json", "legacy garbage");
    put(user() / "usage-stats.json", "own garbage");
    put(root() / "personal-terms.json", *PersonalTerms::encodeList(terms("L", 2, 100)));
    // Valid JSON, but the entry lacks the other fields of a term, so the list as a whole is
    // undecodable.
    put(user() / "personal-terms.json", "[{\"id\":\"x\"}]");
    AccountActivation::activate(kUser, kNow);
    const std::string suffix = ".corrupt-" + std::to_string(kNow);
    // Each file is set aside next to where it was: the legacy one in the root, the user's own in
    // the partition.
    EXPECT_EQ(slurp(root() / ("usage-stats.json" + suffix)), "legacy garbage");
    EXPECT_EQ(slurp(user() / ("usage-stats.json" + suffix)), "own garbage");
    EXPECT_EQ(slurp(user() / ("personal-terms.json" + suffix)), "[{\"id\":\"x\"}]");
    auto merged = PersonalTerms::decodeList(slurp(user() / "personal-terms.json"));
    ASSERT_TRUE(merged);
    // The undecodable target adds no terms, so 0 + 2 legacy terms remain.
    EXPECT_EQ(merged->size(), 2u);
    EXPECT_FALSE(fs::exists(root() / "personal-terms.json"));
}

TEST_F(AccountActivationTest, GuestTermsMoveWholeWhenThePartitionHasNone) {
    // 1200 is above the limit of 1000 that a merge keeps to, as the next test shows. The file is
    // renamed here without being merged, so the limit does not apply.
    auto many = terms("G", 1200, 100);
    put(guest() / "personal-terms.json", *PersonalTerms::encodeList(many));
    put(guest() / "usage-stats.json", "{}");
    AccountActivation::activate(kUser, kNow);
    EXPECT_EQ(PersonalTerms::decodeList(slurp(user() / "personal-terms.json"))->size(), 1200u);  // no limit
    EXPECT_FALSE(fs::exists(guest() / "personal-terms.json"));
    EXPECT_TRUE(fs::exists(guest() / "usage-stats.json"));  // nothing else of the guest's
}

TEST_F(AccountActivationTest, GuestMergeRespectsTheLimitAndKeys) {
    // G1 matches "hello world" once case and repeated blanks are ignored. G2 and G3 are new, with
    // times 400 and 600, so G3 comes first when places run out.
    std::vector<Term> guestTerms = {{"G1", "Hello  World", "", 500}, {"G2", "older", "", 400}, {"G3", "newest", "", 600}};
    struct Case {
        int existing;
        std::vector<std::string> appended;
    };
    // With 999 terms one place is free and the newest, G3, takes it; with 1000 there is none; with
    // 2 both fit, newest first.
    for (const auto& c : {Case{999, {"G3"}}, Case{1000, {}}, Case{2, {"G3", "G2"}}}) {
        // A container for each case, so that the merged list of one does not become the starting
        // point of the next. activate takes no path and has to find this one itself.
        tavik::testing::TempContainer fresh;
        const fs::path u = fresh.container() / "accounts" / kPartition;
        const fs::path g = fresh.container() / "accounts" / "guest";
        auto own = terms("E", c.existing, 1);
        // One term is added and the first removed, so the size stays c.existing while "hello
        // world" is now among them.
        own.push_back({"EH", "hello world", "", 2});
        own.erase(own.begin());  // keep the count, with one case/blank variant of a guest term
        put(u / "personal-terms.json", *PersonalTerms::encodeList(own));
        put(g / "personal-terms.json", *PersonalTerms::encodeList(guestTerms));
        AccountActivation::activate(kUser, kNow);
        auto merged = PersonalTerms::decodeList(slurp(u / "personal-terms.json"));
        ASSERT_TRUE(merged);
        // The sizes come to 999 + 1, 1000 + 0 and 2 + 2.
        ASSERT_EQ(merged->size(), own.size() + c.appended.size()) << c.existing;
        // The user's own terms keep their order and content; guest terms only follow them.
        for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ((*merged)[i], own[i]);
        for (std::size_t i = 0; i < c.appended.size(); ++i) EXPECT_EQ((*merged)[own.size() + i].id, c.appended[i]);
        EXPECT_FALSE(fs::exists(g / "personal-terms.json")) << c.existing;  // deleted all the same
    }
}

TEST_F(AccountActivationTest, SourcesStayWhenTheyCannotBeCarriedOver) {
    put(root() / "history" / "1-A.json", "legacy A");
    put(root() / "usage-stats.json", *UsageStats::encodeBook({}));
    put(root() / "personal-terms.json", *PersonalTerms::encodeList(terms("L", 1, 1)));
    // With a plain file at the partition's path nothing can be created or renamed below it, so all
    // three steps fail.
    put(user(), "a file where the partition should be");
    // Called directly, because activate drops this result.
    EXPECT_FALSE(AccountActivation::moveLegacyFiles(root(), user(), kNow));
    EXPECT_EQ(slurp(root() / "history" / "1-A.json"), "legacy A");
    EXPECT_TRUE(fs::exists(root() / "usage-stats.json"));
    EXPECT_TRUE(fs::exists(root() / "personal-terms.json"));

}

TEST_F(AccountActivationTest, EraseClearsTheInboxAndThePartition) {
    ASSERT_TRUE(PersonalTermsInbox::post("pending", kNow));
    AccountActivation::activate(kUser, kNow);
    put(user() / "history" / "1-A.json", "x");
    // The partition erased here is the current one, which erase allows.
    EXPECT_TRUE(AccountActivation::erase(kPartition, kNow + 1));
    EXPECT_FALSE(fs::exists(user()));
    EXPECT_FALSE(fs::exists(root() / "personal-terms-inbox.json"));
    EXPECT_TRUE(PersonalTermsInbox::pendingTexts().empty());
    EXPECT_EQ(LocalAccount::partition(), kPartition);  // still current
    // The name is still current, so asking for the directory with true creates it anew.
    EXPECT_TRUE(fs::is_directory(*LocalAccount::directory(true)));

    // A partition without a directory: only the inbox is cleared.
    ASSERT_TRUE(PersonalTermsInbox::post("again", kNow + 2));
    // The name has the right form, and that is all erase asks for; no user or directory needs to
    // stand behind it.
    EXPECT_TRUE(AccountActivation::erase("u-000000000000000000000000", kNow + 3));
    EXPECT_TRUE(PersonalTermsInbox::pendingTexts().empty());
}

TEST_F(AccountActivationTest, EraseRefusesNamesThatAreNotPartitions) {
    put(root() / "accounts" / "guest" / "keep.json", "x");
    ASSERT_TRUE(PersonalTermsInbox::post("pending", kNow));
    // Names that would climb out of "accounts", a valid hash in uppercase, and valid names with a
    // path part added.
    for (const char* name : {"", "..", "../..", "accounts", "u-BA7816BF8F01CFEA414140DE", "guest/..", "u-ba7816bf8f01cfea414140de/.."}) {
        EXPECT_FALSE(AccountActivation::erase(name, kNow)) << name;
    }
    EXPECT_TRUE(fs::exists(root() / "accounts" / "guest" / "keep.json"));
    // The pending text is still there, so the refusal comes before the inbox is cleared.
    EXPECT_EQ(PersonalTermsInbox::pendingTexts(), std::vector<std::string>{"pending"});
}

}  // namespace
}  // namespace tavik::platform
