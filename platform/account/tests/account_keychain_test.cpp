// The session item: exact JSON, strict decoding, round trips through the memory and file stores
// (and across processes), and a locked store that is said in the trace instead of hidden.
#include "platform/account/account_keychain.h"

#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;
using os::keychain::FileKeychain;
using os::keychain::KeychainError;
using os::keychain::MemoryKeychain;
using Stored = AccountKeychain::Stored;

// Values differ between members, so a decoder that swapped two of them would fail the comparison.
// Called without an argument it leaves the issuer absent, which is a different record from one
// whose issuer is "native".
Stored record(std::optional<std::string> issuer = std::nullopt) {
    return Stored{"refresh-1", "access-1", 1'700'000'000'000, "user-1", "session-1", "a@example.com", std::move(issuer)};
}

// The trace log and the injected store are reached through static functions, so their state
// outlives a test. SetUp and TearDown therefore reset them around each one, and the tests that
// count trace lines start from zero.
class AccountKeychainTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override {
        TraceLog::resetProcessForTesting();
        TraceLog::setBundleIdentifier("app.tavik.keyboard");
    }
    void TearDown() override {
        // Waits before the reset, so that a line still on its way is not written into the next
        // test's log.
        TraceLog::waitUntilWritten();
        // Null drops the injected store, and AccountKeychain goes back to choosing one itself.
        AccountKeychain::setKeychainForTesting(nullptr);
        TraceLog::resetProcessForTesting();
    }
    std::vector<std::string> trace() {
        // The exact line counts below hold only if pending lines have arrived before the log is
        // read.
        TraceLog::waitUntilWritten();
        return TraceLog::lines("主App");
    }
    // Expects an empty store and leaves it empty, so a caller can go on with its own item. A
    // failed ASSERT_ returns from this helper only; the calling test continues.
    static void roundTrip() {
        EXPECT_EQ(AccountKeychain::load(), std::nullopt);
        EXPECT_TRUE(AccountKeychain::clear());  // nothing there: a quiet no-op
        ASSERT_TRUE(AccountKeychain::save(record()));
        EXPECT_EQ(AccountKeychain::load(), record());
        ASSERT_TRUE(AccountKeychain::save(record("native")));  // updates the one item
        EXPECT_EQ(AccountKeychain::load(), record("native"));
        // Both ends of the 64-bit range have to survive the JSON text. A decoder going through
        // double would fail here: 9223372036854775807 has no exact double and rounds up to
        // 9223372036854775808.
        for (auto ms : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
            auto r = record();
            r.expiresAtMs = ms;
            ASSERT_TRUE(AccountKeychain::save(r));
            EXPECT_EQ(AccountKeychain::load(), r);
        }
        EXPECT_TRUE(AccountKeychain::clear());
        EXPECT_EQ(AccountKeychain::load(), std::nullopt);
    }
};

TEST_F(AccountKeychainTest, EncodesCompactInDeclarationOrder) {
    // An absent issuer is left out altogether, not written as null. The comparison is byte for
    // byte, so a space or another member order fails it.
    EXPECT_EQ(AccountKeychain::encode(record()),
              R"({"refreshToken":"refresh-1","accessToken":"access-1","expiresAtMs":1700000000000,)"
              R"("userId":"user-1","sessionId":"session-1","email":"a@example.com"})");
    EXPECT_EQ(AccountKeychain::encode(record("native")),
              R"({"refreshToken":"refresh-1","accessToken":"access-1","expiresAtMs":1700000000000,)"
              R"("userId":"user-1","sessionId":"session-1","email":"a@example.com","issuer":"native"})");
}

TEST_F(AccountKeychainTest, DecodesStrictlyButIgnoresUnknownKeys) {
    // Four members shared by the cases, without braces, so that each case can add its own email
    // and expiry around them.
    const std::string base = R"("refreshToken":"r","accessToken":"a","userId":"u","sessionId":"s")";
    struct Case { std::string json; bool decodes; };
    // Only the first two decode: a missing issuer and a null one are both accepted, whereas a null
    // email is not. 9223372036854775808 is one more than the largest std::int64_t and must be
    // refused, not wrapped or rounded.
    const Case cases[] = {
        {"{" + base + R"(,"email":"e","expiresAtMs":5})", true},
        {"{" + base + R"(,"email":"e","expiresAtMs":5,"issuer":null,"extra":[1]})", true},
        {"{" + base + R"(,"expiresAtMs":5})", false},                       // no email
        {"{" + base + R"(,"email":"e","expiresAtMs":"5"})", false},         // expiry as a string
        {"{" + base + R"(,"email":"e","expiresAtMs":5.5})", false},
        {"{" + base + R"(,"email":"e","expiresAtMs":9223372036854775808})", false},
        {"{" + base + R"(,"email":"e","expiresAtMs":5,"issuer":7})", false},
        {"{" + base + R"(,"email":null,"expiresAtMs":5})", false},
        {"{" + base + R"(,"email":"e","email":"f","expiresAtMs":5})", false},  // duplicate member
        {"[]", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountKeychain::decode(c.json).has_value(), c.decodes) << c.json;
    // The members come in another order than encode writes them and the expiry is negative; both
    // are accepted.
    auto decoded = AccountKeychain::decode(R"({"email":"e","expiresAtMs":-3,"issuer":"native",)" + base + "}");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (Stored{"r", "a", -3, "u", "s", "e", "native"}));
}

TEST_F(AccountKeychainTest, RoundTripsThroughTheMemoryStore) {
    // The test keeps its own pointer to the store, so that it can later write an item without
    // going through encode.
    auto memory = std::make_shared<MemoryKeychain>();
    AccountKeychain::setKeychainForTesting(memory);
    roundTrip();
    // Foreign data in the item reads as nobody signed in.
    ASSERT_TRUE(memory->save(AccountKeychain::baseQuery(), R"({"refreshToken":"r"})").ok());
    // The JSON is valid but has no email, so load gives nothing instead of a half-filled record.
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
}

TEST_F(AccountKeychainTest, RoundTripsThroughTheFileStoreAndAcrossProcesses) {
    AccountKeychain::setKeychainForTesting(std::make_shared<FileKeychain>());
    roundTrip();

    // roundTrip has just cleared the item, so a record found afterwards can only be the child's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers; otherwise it could tear
    // down the container the parent still uses. The exit code carries the result of save.
    if (child == 0) _exit(AccountKeychain::save(record("native")) ? 0 : 1);
    int status = 0;
    // Waiting for the child puts its save before the load below. WIFEXITED tells a normal exit
    // from a death by signal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(AccountKeychain::load(), record("native"));
}

TEST_F(AccountKeychainTest, WithoutSecretServiceFallsBackToAPrivateFileAndSaysSoOnce) {
    temp_.set_env("TAVIK_KEYCHAIN", std::nullopt);
    temp_.set_env("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // With both variables unset and no injected store, the choice of store itself is under test.
    AccountKeychain::setKeychainForTesting(nullptr);
    ASSERT_TRUE(AccountKeychain::save(record()));
    EXPECT_EQ(AccountKeychain::load(), record());
    // The path is made of the three parts of baseQuery(): the third, then the first as
    // directories, and the second as the file name.
    const fs::path file = temp_.container() / ".keychain" / "K4TW7QZ2RB.group.app.tavik" /
                          "app.tavik.keyboard.session" / "tavik";
    ASSERT_TRUE(fs::exists(file));
    // The mask drops the set-id and sticky bits; what is left must be exactly 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto lines = trace();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Secret Service"), std::string::npos);
}

TEST_F(AccountKeychainTest, LockedStoreIsSaidOnceNotSilentlySignedOut) {
    auto memory = std::make_shared<MemoryKeychain>();
    AccountKeychain::setKeychainForTesting(memory);
    ASSERT_TRUE(AccountKeychain::save(record()));
    // The failure lasts until fail_with is called again. The saved item stays in the store
    // meanwhile, as the load after the unlock shows.
    memory->fail_with(KeychainError{KeychainError::Kind::locked, "locked"});
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
    // The second load meets the same failure and must add no line.
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
    auto lines = trace();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("钥匙串：密钥环已锁定"), std::string::npos);

    memory->fail_with(std::nullopt);
    EXPECT_EQ(AccountKeychain::load(), record());
    memory->fail_with(KeychainError{KeychainError::Kind::unavailable, "gone"});
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
    EXPECT_EQ(trace().size(), 2u);  // readable again in between, so the new trouble is said again
}

TEST_F(AccountKeychainTest, ConstantsOfTheItem) {
    const auto token = AccountKeychain::uiTestRefreshToken();
    EXPECT_EQ(token.size(), 19u);
    for (char c : token) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << token;
    EXPECT_EQ(AccountKeychain::changed, "app.tavik.keyboard.session.changed");
    // An item saved under one address is not found under another, so a change to any of the three
    // parts would lose existing sessions.
    EXPECT_EQ(AccountKeychain::baseQuery(),
              (os::keychain::ItemAddress{"app.tavik.keyboard.session", "tavik", "K4TW7QZ2RB.group.app.tavik"}));
}

}  // namespace
}  // namespace tavik::platform
