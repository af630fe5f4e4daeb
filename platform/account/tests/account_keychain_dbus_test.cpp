// With a Secret Service on the bus, the session item goes to the keyring, not to a file.
#include "platform/account/account_keychain.h"

#include "os/keychain/tests/secret_service_fixture.h"
#include "platform/trace/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavik::platform {
namespace {

class AccountKeychainDbusTest : public os::keychain::testing::SecretServiceTest {
protected:
    void TearDown() override {
        TraceLog::waitUntilWritten();
        AccountKeychain::setKeychainForTesting(nullptr);
        SecretServiceTest::TearDown();
    }
};

TEST_F(AccountKeychainDbusTest, SessionItemLivesInTheKeyring) {
    temp_.set_env("TAVIK_KEYCHAIN", std::nullopt);
    AccountKeychain::setKeychainForTesting(nullptr);  // choose afresh, now that a keyring answers
    ASSERT_EQ(AccountKeychain::keychain()->backend_name(), "secret-service");
    const AccountKeychain::Stored session{"r", "a", -1, "u", "s", "e", "native"};
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
    ASSERT_TRUE(AccountKeychain::save(session));
    EXPECT_EQ(AccountKeychain::load(), session);
    EXPECT_FALSE(std::filesystem::exists(temp_.container() / ".keychain"));
    ASSERT_TRUE(AccountKeychain::clear());
    EXPECT_EQ(AccountKeychain::load(), std::nullopt);
}

}  // namespace
}  // namespace tavik::platform
