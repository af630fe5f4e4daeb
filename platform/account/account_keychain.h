// The signed-in session, kept in exactly one secret-store item that every process of the group
// reads, so that all of them see the same sign-in.
#pragma once

#include "os/keychain/keychain.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::platform {

class AccountKeychain {
public:
    struct Stored {
        std::string refreshToken;
        std::string accessToken;
        std::int64_t expiresAtMs = 0;
        std::string userId;
        std::string sessionId;
        std::string email;
        std::optional<std::string> issuer;  // "native" for a native sign-in, else absent

        bool operator==(const Stored&) const = default;
    };

    static constexpr std::string_view service = "app.tavik.keyboard.session";
    static constexpr std::string_view account = "tavik";
    static constexpr std::string_view accessGroup = "K4TW7QZ2RB.group.app.tavik";
    // Posted by whoever changed the session; observers reload the item.
    static constexpr std::string_view changed = "app.tavik.keyboard.session.changed";
    // The refresh token of the automated UI tests' fake session (a build setting).
    static std::string_view uiTestRefreshToken();

    static os::keychain::ItemAddress baseQuery();

    // The stored session, or none (no item, unreadable store, undecodable data). When the store
    // cannot tell "no item" from "cannot read" (a locked keyring), the trace log says so once.
    static std::optional<Stored> load();
    // Writes the record, creating the item when there is none. True when it was stored.
    static bool save(const Stored& record);
    // Deletes the item; deleting nothing succeeds. True when no item is left.
    static bool clear();

    // The item's data: compact JSON, keys in declaration order, "issuer" left out when absent.
    static std::string encode(const Stored& record);
    // Requires the six other keys with their types ("expiresAtMs" an integer); "issuer" may be
    // missing or null; unknown keys are ignored.
    static std::optional<Stored> decode(std::string_view data);

    // The store this process uses: chosen once (libsecret when a Secret Service answers, else the
    // container file, said once in the trace log). Tests install their own; nullptr goes back
    // to the system store, chosen afresh.
    static std::shared_ptr<os::keychain::Keychain> keychain();
    static void setKeychainForTesting(std::shared_ptr<os::keychain::Keychain> keychain);
};

}  // namespace tavik::platform
