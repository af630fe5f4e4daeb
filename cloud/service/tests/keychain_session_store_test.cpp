// The keychain session store: the record mapping, permission and absence.
#include "cloud/service/keychain_session_store.h"

#include "os/defaults/defaults.h"
#include "os/keychain/keychain.h"
#include "os/dispatch/manual_executor.h"
#include "platform/relay/group_mailbox.h"
#include "platform/settings/tavik_settings.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

namespace tavik::cloud {
namespace {

using platform::AccountKeychain;
using platform::TavikSettings;

// Checks how the session store maps the core's tokens to the stored account record and back, and
// how it answers on consent, wake-ups, clock and zone. The constructor swaps in an in-memory
// keychain and settings store. The store member is built before that body runs, so the tests rely
// on it looking both up at each use. Some cases write through AccountKeychain or TavikSettings and
// read through the store, others go the opposite way, so each direction is tested on its own.
class KeychainSessionStoreTest : public tavik::testing::TempContainerTest {
protected:
    KeychainSessionStoreTest() {
        AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
        TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
    }
    ~KeychainSessionStoreTest() override {
        AccountKeychain::setKeychainForTesting(nullptr);
        TavikSettings::setStoreForTesting(std::nullopt);
    }
    static AccountKeychain::Stored record(std::optional<std::string> issuer) {
        return {"r", "a", 1'700'000'000'000, "U1", "s1", "e@example.test", std::move(issuer)};
    }
    KeychainSessionStore store;
};

TEST_F(KeychainSessionStoreTest, NothingStoredLoadsNone) { EXPECT_FALSE(store.load()); }

TEST_F(KeychainSessionStoreTest, IssuerIsNativeOnlyForExactlyNative) {
    const std::pair<std::optional<std::string>, bind::SessionIssuer> cases[] = {
        {"native", bind::SessionIssuer::native},
        {"Native", bind::SessionIssuer::oAuth},
        {"oauth", bind::SessionIssuer::oAuth},
        {std::nullopt, bind::SessionIssuer::oAuth},
    };
    for (const auto& [issuer, expected] : cases) {
        // Each save replaces the record of the previous case, so the cases need no clearing
        // between them.
        ASSERT_TRUE(AccountKeychain::save(record(issuer)));
        auto t = store.load();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->issuer, expected) << issuer.value_or("<absent>");
        EXPECT_EQ(*t, (bind::SessionTokens{"r", "a", 1'700'000'000'000, "U1", "s1", "e@example.test", expected}));
    }
}

TEST_F(KeychainSessionStoreTest, SavedTokensRoundTripAndOAuthStoresNoIssuer) {
    // The negative expiry shows that the time is kept as given, neither clamped nor rejected.
    bind::SessionTokens t{"r2", "a2", -5, "u2", "s2", "x@example.test", bind::SessionIssuer::oAuth};
    store.save(t);
    auto stored = AccountKeychain::load();
    ASSERT_TRUE(stored);
    // oAuth is stored as an absent issuer, and loading reads absence as oAuth again, so the round
    // trip below still compares equal.
    EXPECT_FALSE(stored->issuer);
    EXPECT_EQ(store.load(), t);
    t.issuer = bind::SessionIssuer::native;
    store.save(t);
    EXPECT_EQ(AccountKeychain::load()->issuer, "native");
    store.clear();
    EXPECT_FALSE(store.load());
}

TEST_F(KeychainSessionStoreTest, AiProcessingOnlyWhenGranted) {
    EXPECT_FALSE(store.aiProcessingAllowed("u1"));  // undecided
    // Granted for "U1" but asked for "u1": the user id is matched without regard to case, and the
    // refusal below, stored under "u1", replaces the same entry.
    TavikSettings::setAiProcessing(true, "U1");
    EXPECT_TRUE(store.aiProcessingAllowed("u1"));
    TavikSettings::setAiProcessing(false, "u1");
    EXPECT_FALSE(store.aiProcessingAllowed("u1"));
}

TEST_F(KeychainSessionStoreTest, NotifyWakesTheOtherProcesses) {
    os::dispatch::ManualExecutor main;
    bool woken = false;
    // The observer has to be registered before notify. Its callback is delivered on main, so woken
    // can change only while main is pumped.
    auto token = platform::GroupMailbox::observe(AccountKeychain::changed, main, [&] { woken = true; });
    store.notify();
    EXPECT_TRUE(main.run_until([&] { return woken; }));
    platform::GroupMailbox::remove(token);
}

TEST_F(KeychainSessionStoreTest, ClockAndZone) {
    temp_.set_env("TZ", "Asia/Shanghai");
    EXPECT_EQ(store.timeZone(), "Asia/Shanghai");
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // The clock moves on between the two readings, so the test asks for no earlier than before
    // instead of equality.
    EXPECT_GE(store.nowMs(), before);
}

}  // namespace
}  // namespace tavik::cloud
