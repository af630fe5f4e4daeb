// The keychain-backed session store the core reads and writes its tokens through.
#include "cloud/service/keychain_session_store.h"

#include "os/locale/calendar.h"
#include "platform/relay/group_mailbox.h"
#include "platform/settings/tavik_settings.h"

#include <chrono>

namespace tavik::cloud {

// Gives the core its session tokens, permission, clock and time zone from the platform's stores.
// load() and save() convert between the keychain record and the core's tokens through tokens() and
// stored(), which must stay mirror images so that a saved session reads back the same.
bind::SessionTokens KeychainSessionStore::tokens(const platform::AccountKeychain::Stored& s) {
    const bool native = s.issuer && *s.issuer == "native";
    return bind::SessionTokens{s.refreshToken, s.accessToken, s.expiresAtMs, s.userId, s.sessionId, s.email,
                               native ? bind::SessionIssuer::native : bind::SessionIssuer::oAuth};
}

platform::AccountKeychain::Stored KeychainSessionStore::stored(const bind::SessionTokens& t) {
    platform::AccountKeychain::Stored s;
    s.refreshToken = t.refreshToken;
    s.accessToken = t.accessToken;
    s.expiresAtMs = t.expiresAtMs;
    s.userId = t.userId;
    s.sessionId = t.sessionId;
    s.email = t.email;
    // For an OAuth session the field stays empty, which tokens() reads back as oAuth.
    if (t.issuer == bind::SessionIssuer::native) s.issuer = "native";
    return s;
}

std::optional<bind::SessionTokens> KeychainSessionStore::load() {
    auto s = platform::AccountKeychain::load();
    if (!s) return std::nullopt;
    return tokens(*s);
}

void KeychainSessionStore::save(const bind::SessionTokens& t) { (void)platform::AccountKeychain::save(stored(t)); }

void KeychainSessionStore::clear() { (void)platform::AccountKeychain::clear(); }

// Neither save() nor clear() posts this, so the caller decides when others are told. The post
// names only the change; receivers have to load the item themselves.
void KeychainSessionStore::notify() { platform::GroupMailbox::post(platform::AccountKeychain::changed); }

std::int64_t KeychainSessionStore::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool KeychainSessionStore::aiProcessingAllowed(const std::string& userId) {
    // Every state other than granted, including one where the user has not answered, counts as not
    // allowed.
    return platform::TavikSettings::aiPermission(userId) == platform::TavikSettings::AiPermission::granted;
}

std::string KeychainSessionStore::timeZone() { return os::locale::current_zone_id(); }

}  // namespace tavik::cloud
