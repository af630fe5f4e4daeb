/*
 * Puts one signed-in user into process-wide state for a test and takes the test doubles out again
 * at the end. The constructor sets the environment and the in-memory stores first, because the
 * session and the AI-processing choice are then saved through them. Only after that does it reset
 * the shared Cloud and install the usage port. All of this state is static, so two of these
 * objects alive together would overwrite each other's stores.
 */
#include "testing/dictation/signed_in_cloud.h"

#include "cloud/jobs/usage_sync.h"
#include "cloud/service/cloud.h"
#include "os/defaults/defaults.h"
#include "os/keychain/keychain.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/settings/tavik_settings.h"

#include <chrono>

namespace tavik::testing {
namespace {

// Usage sync's service side: the signed-in account as Cloud has it, and uploads that never answer.
class QuietUsagePort final : public cloud::UsageSync::Port {
public:
    // Asked of Cloud at each call rather than kept, so the answer follows resets and sign-outs.
    std::optional<bind::AccountInfo> account() override { return cloud::Cloud::shared().account(); }
    void report(const std::string&, const std::vector<bind::UsageRow>&,
                std::function<void(cloud::CloudOutcome<bind::UsageReportOutcome>)>) override {}
    void fetch(const std::string&, const std::string&,
               std::function<void(cloud::CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)>) override {}
    void clear(std::function<void(cloud::CloudOutcome<bool>)>) override {}
};

}  // namespace

SignedInCloud::SignedInCloud(TempContainer& temp, FakeCloud& cloud) {
    // The address holds the port the fake cloud got when it bound, so that server must already be
    // constructed.
    temp.set_env("TAVIK_API_BASE_GLOBAL", cloud.baseUrl());
    temp.set_env("TAVIK_ANON_KEY", "anon-key");
    platform::TavikSettings::setStoreForTesting(std::make_shared<os::defaults::MemoryDefaults>());
    platform::AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::MemoryKeychain>());
    // Wall-clock milliseconds: adding 3'600'000 puts the session's time one hour ahead.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    (void)platform::AccountKeychain::save(
        {"refresh-1", "access-1", now + 3'600'000, kUser, "session-1", "u@example.test", std::nullopt});
    platform::TavikSettings::setAiProcessing(true, kUser);
    // What activation does at sign-in: the user's files become the current ones.
    platform::LocalAccount::setCurrentPartition(platform::LocalAccount::partition(kUser));
    cloud::Cloud::shared().resetForTesting();
    cloud::UsageSync::setPortForTesting(std::make_shared<QuietUsagePort>());
}

SignedInCloud::~SignedInCloud() {
    // A default-constructed value drops whatever timing a test set for itself.
    cloud::Cloud::setTiming({});
    cloud::UsageSync::resetForTesting();
    cloud::UsageSync::setPortForTesting(nullptr);
    cloud::Cloud::shared().resetForTesting();
    platform::AccountKeychain::setKeychainForTesting(nullptr);
    platform::TavikSettings::setStoreForTesting(std::nullopt);
}

}  // namespace tavik::testing
