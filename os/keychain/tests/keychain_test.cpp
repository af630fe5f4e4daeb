// The memory and file stores: one item per address, replace on save, quiet delete of nothing,
// and a file that only its user can read.
#include "os/keychain/keychain.h"

#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::os::keychain {
namespace {

namespace fs = std::filesystem;

const ItemAddress kItem{"app.tavik.keyboard.session", "tavik", "K4TW7QZ2RB.group.app.tavik"};

class KeychainTest : public tavik::testing::TempContainerTest {};

// Expects a store without kItem and leaves it that way. A failing ASSERT returns from this helper
// only, so the calling test carries on after it.
void exercise(Keychain& k) {
    ASSERT_EQ(k.load(kItem).value(), std::nullopt);
    ASSERT_TRUE(k.remove(kItem).ok());  // nothing there: still fine
    ASSERT_TRUE(k.save(kItem, "first").ok());
    ASSERT_TRUE(k.save(kItem, "second 令牌").ok());
    EXPECT_EQ(k.load(kItem).value(), "second 令牌");
    // Differs from kItem in the account alone, which shows that the account is part of the key.
    const ItemAddress other{kItem.service, "someone-else", kItem.group};
    EXPECT_EQ(k.load(other).value(), std::nullopt);
    ASSERT_TRUE(k.remove(kItem).ok());
    EXPECT_EQ(k.load(kItem).value(), std::nullopt);
}

TEST_F(KeychainTest, MemoryStoreRoundTrips) {
    MemoryKeychain k;
    exercise(k);
    // kItem was already removed by exercise(), so without the failure this load would answer
    // nullopt rather than an error.
    k.fail_with(KeychainError{KeychainError::Kind::locked, "locked"});
    EXPECT_EQ(k.load(kItem).error().kind, KeychainError::Kind::locked);
}

TEST_F(KeychainTest, FileStoreRoundTripsInTheContainerPrivately) {
    FileKeychain k;
    exercise(k);
    ASSERT_TRUE(k.save(kItem, "secret").ok());
    // The path spells out the layout on disk: group, then service, then account as the file name.
    // Changing that order in the store would lose items already saved.
    const fs::path file = temp_.container() / ".keychain" / kItem.group / kItem.service / kItem.account;
    ASSERT_TRUE(fs::exists(file));
    // Masking with perms::all keeps the nine permission bits, so the file must be exactly 0600 and
    // its directory 0700.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Another handle (another process) reads the same item.
    EXPECT_EQ(FileKeychain().load(kItem).value(), "secret");
}

TEST_F(KeychainTest, FileStoreRefusesAddressesThatAreNotPlainNames) {
    FileKeychain k;
    // Each address has one bad part: a parent reference, a slash, an empty group, a leading dot.
    // Dots inside a name are fine, as the service of kItem shows.
    for (const auto& bad : {ItemAddress{"..", "a", "g"}, ItemAddress{"s", "a/b", "g"}, ItemAddress{"s", "a", ""},
                            ItemAddress{"s", ".hidden", "g"}}) {
        EXPECT_FALSE(k.save(bad, "x").ok());
        EXPECT_FALSE(k.load(bad).ok());
    }
    // Three of the four addresses use group "g", so a missing directory shows that they were
    // refused before anything was created.
    EXPECT_FALSE(fs::exists(temp_.container() / ".keychain" / "g"));
}

TEST_F(KeychainTest, FileStoreWithoutContainerIsUnavailable) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    FileKeychain k;
    EXPECT_EQ(k.load(kItem).error().kind, KeychainError::Kind::unavailable);
    EXPECT_EQ(k.save(kItem, "x").error().kind, KeychainError::Kind::unavailable);
}

TEST_F(KeychainTest, ChoiceFallsBackToTheFileWhenNoBusIsConfigured) {
    temp_.set_env("TAVIK_KEYCHAIN", std::nullopt);
    temp_.set_env("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    auto chosen = choose_system_keychain();
    ASSERT_NE(chosen.store, nullptr);
    EXPECT_EQ(chosen.store->backend_name(), "file");
    EXPECT_FALSE(chosen.fallback_reason.empty());

    // The variable is read anew on each call, so the same process can now get another store.
    temp_.set_env("TAVIK_KEYCHAIN", "memory");
    EXPECT_EQ(choose_system_keychain().store->backend_name(), "memory");
}

}  // namespace
}  // namespace tavik::os::keychain
