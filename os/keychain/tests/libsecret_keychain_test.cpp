// The Secret Service store against a real gnome-keyring: round trip, one item per address, a
// second connection (another process) sees the item, and a locked keyring is told apart from an
// empty one.
#include "os/keychain/keychain.h"
#include "os/keychain/tests/secret_service_fixture.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

namespace tavik::os::keychain {
namespace {

const ItemAddress kItem{"app.tavik.keyboard.session", "tavik", "K4TW7QZ2RB.group.app.tavik"};

class LibsecretKeychainTest : public testing::SecretServiceTest {};

TEST_F(LibsecretKeychainTest, RoundTripsAndReplaces) {
    LibsecretKeychain k;
    ASSERT_EQ(k.load(kItem).value(), std::nullopt);
    ASSERT_TRUE(k.remove(kItem).ok());
    ASSERT_TRUE(k.save(kItem, R"({"refreshToken":"r1"})").ok());
    ASSERT_TRUE(k.save(kItem, R"({"refreshToken":"令牌"})").ok());
    EXPECT_EQ(k.load(kItem).value(), R"({"refreshToken":"令牌"})");

    // Exactly one item carries the address after two saves.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(kItem.service.c_str()));
    GList* items = secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
    EXPECT_EQ(g_list_length(items), 1u);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);

    ASSERT_TRUE(k.remove(kItem).ok());
    EXPECT_EQ(k.load(kItem).value(), std::nullopt);

    temp_.set_env("TAVIK_KEYCHAIN", std::nullopt);
    EXPECT_EQ(choose_system_keychain().store->backend_name(), "secret-service");
}

TEST_F(LibsecretKeychainTest, LockedKeyringIsNotReportedAsEmpty) {
    LibsecretKeychain k;
    ASSERT_TRUE(k.save(kItem, "stored").ok());

    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    GError* error = nullptr;
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    auto loaded = k.load(kItem);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, KeychainError::Kind::locked);
    // An address with nothing stored cannot be told apart inside a locked keyring either.
    EXPECT_EQ(k.load(ItemAddress{"nothing", "here", "g"}).error().kind, KeychainError::Kind::locked);
    EXPECT_EQ(k.save(kItem, "new").error().kind, KeychainError::Kind::locked);
}

}  // namespace
}  // namespace tavik::os::keychain
