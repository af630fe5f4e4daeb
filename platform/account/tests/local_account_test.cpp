// Partition names (checked against hashlib), the current partition with its stored value
// validated, directories and the test overrides.
#include "platform/account/local_account.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

// The overrides are static and would leak into the next test, so TearDown removes both and the
// temporary container counts again.
class LocalAccountTest : public tavik::testing::TempContainerTest {
protected:
    void TearDown() override {
        LocalAccount::setRootOverride(std::nullopt);
        LocalAccount::setDefaultsOverride(std::nullopt);
    }
    // Writes straight to the defaults, past the check in setCurrentPartition, which is how the
    // tests plant values that function refuses.
    void store(std::string value) {
        ASSERT_TRUE(LocalAccount::defaults()->set(LocalAccount::partitionKey, std::move(value)).ok());
    }
};

TEST_F(LocalAccountTest, PartitionOfAUserId) {
    // The name is "u-" and the first 12 bytes of the SHA-256 of the ID in lowercase hex, 26
    // characters in all. SHA-256 of "abc" begins ba7816bf 8f01cfea 414140de.
    EXPECT_EQ(LocalAccount::partition("abc"), "u-ba7816bf8f01cfea414140de");
    // An empty ID is hashed like any other and does not mean the guest.
    EXPECT_EQ(LocalAccount::partition(""), "u-e3b0c44298fc1c149afbf4c8");
    EXPECT_EQ(LocalAccount::partition("用户@例子"), "u-959130f9c6e30904e0c4753a");
    EXPECT_TRUE(LocalAccount::isValidPartition(LocalAccount::partition("anyone")));
}

TEST_F(LocalAccountTest, AbsentOrUnavailableMeansGuest) {
    EXPECT_EQ(LocalAccount::partition(), "guest");
    EXPECT_EQ(LocalAccount::directory(true), temp_.container() / "accounts" / "guest");
    EXPECT_TRUE(fs::is_directory(temp_.container() / "accounts" / "guest"));
    // Only the owner may list or enter the directory: 0700.
    EXPECT_EQ(fs::status(temp_.container() / "accounts" / "guest").permissions() & fs::perms::all, fs::perms::owner_all);

    // A null pointer stands for defaults that cannot be opened. It differs from std::nullopt,
    // which removes the override.
    LocalAccount::setDefaultsOverride(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_EQ(LocalAccount::partition(), "guest");
    LocalAccount::lock();  // unavailable: nothing to do
}

TEST_F(LocalAccountTest, StoredValueThatIsNoPartitionNameReadsAsGuest) {
    const std::string user = LocalAccount::partition("abc");
    store(user);
    EXPECT_EQ(LocalAccount::partition(), user);
    // With false the path is only named, not created; the directory listing at the end of this
    // test relies on that.
    EXPECT_EQ(LocalAccount::directory(false), temp_.container() / "accounts" / user);

    // Path parts, uppercase hex, 23 and 25 digits, a digit outside hex and a trailing slash: each
    // breaks the form in one way.
    for (const std::string bad : {"", ".", "..", "../..", "../x", "guest/../..", "u-BA7816BF8F01CFEA414140DE",
                                  "u-ba7816bf8f01cfea414140d", "u-ba7816bf8f01cfea414140de0", "u-ba7816bf8f01cfea414140dg",
                                  "Guest", "u-ba7816bf8f01cfea414140de/"}) {
        store(bad);
        EXPECT_EQ(LocalAccount::partition(), "guest") << bad;
        EXPECT_EQ(LocalAccount::directory(true), temp_.container() / "accounts" / "guest") << bad;
        // Reading a bad stored value falls back to the guest, but a bad name passed in by a caller
        // is refused.
        EXPECT_EQ(LocalAccount::partitionDirectory(bad, true), std::nullopt) << bad;
        EXPECT_FALSE(LocalAccount::setCurrentPartition(bad)) << bad;
    }
    // A value of another type, here an integer, counts as no name too.
    ASSERT_TRUE(LocalAccount::defaults()->set(LocalAccount::partitionKey, std::int64_t{1}).ok());
    EXPECT_EQ(LocalAccount::partition(), "guest");
    // Only the two directories that were asked for exist: nothing was made from a bad value.
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(temp_.container() / "accounts")) made.push_back(e.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"guest"});
}

TEST_F(LocalAccountTest, LockGoesBackToGuestAndKeepsFiles) {
    const std::string user = LocalAccount::partition("abc");
    ASSERT_TRUE(LocalAccount::setCurrentPartition(user));
    auto dir = LocalAccount::directory(true);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(fs::create_directory(*dir / "history"));
    LocalAccount::lock();
    EXPECT_EQ(LocalAccount::partition(), "guest");
    // Locking stores the guest's name; it does not remove the key.
    EXPECT_EQ(LocalAccount::defaults()->string(LocalAccount::partitionKey), "guest");
    ASSERT_TRUE(LocalAccount::setCurrentPartition(user));
    // The directory made before the lock is still there once the user is current again.
    EXPECT_TRUE(fs::is_directory(*LocalAccount::directory(false) / "history"));
}

TEST_F(LocalAccountTest, OverridesReplaceContainerAndSuite) {
    const fs::path other = temp_.root() / "other-root";
    LocalAccount::setRootOverride(other);
    auto memory = std::make_shared<os::defaults::MemoryDefaults>();
    LocalAccount::setDefaultsOverride(memory);
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");  // the container is not consulted
    ASSERT_TRUE(LocalAccount::setCurrentPartition(LocalAccount::partition("abc")));
    // Reading through the test's own pointer shows that the name went to the override.
    EXPECT_EQ(memory->string(LocalAccount::partitionKey), "u-ba7816bf8f01cfea414140de");
    EXPECT_EQ(LocalAccount::directory(true), other / "accounts" / "u-ba7816bf8f01cfea414140de");
    EXPECT_TRUE(fs::is_directory(other / "accounts" / "u-ba7816bf8f01cfea414140de"));

    // From here the empty TAVIK_GROUP_CONTAINER set above counts, and the result is no directory
    // instead of a path relative to the working directory.
    LocalAccount::setRootOverride(std::nullopt);
    EXPECT_EQ(LocalAccount::directory(true), std::nullopt);  // no container, no directory
}

}  // namespace
}  // namespace tavik::platform
