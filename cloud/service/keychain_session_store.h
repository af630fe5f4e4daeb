// The core's session store: tokens in the shared keychain item, the AI-processing permission
// from the shared settings, the system clock and time zone. Holds no state: every answer is read
// afresh, so any thread may call it, also several at once.
#pragma once

#include "core/interface/client/callback_interfaces.h"
#include "platform/account/account_keychain.h"

namespace tavik::cloud {

class KeychainSessionStore final : public bind::SessionStore {
public:
    std::optional<bind::SessionTokens> load() override;
    void save(const bind::SessionTokens& tokens) override;
    void clear() override;
    // Wakes the other processes of the group: they reload the session item.
    void notify() override;
    std::int64_t nowMs() override;
    bool aiProcessingAllowed(const std::string& userId) override;
    std::string timeZone() override;

    // The mapping between the keychain record and the core's tokens: the issuer is native only
    // for exactly "native"; an OAuth session is stored without an issuer.
    static bind::SessionTokens tokens(const platform::AccountKeychain::Stored& stored);
    static platform::AccountKeychain::Stored stored(const bind::SessionTokens& tokens);
};

}  // namespace tavik::cloud
