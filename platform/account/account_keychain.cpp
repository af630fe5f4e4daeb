// The session item: its JSON coding and its load, save and clear over the secret store.
#include "platform/account/account_keychain.h"

#include "base/json.h"
#include "platform/trace/trace_log.h"

#include <atomic>
#include <limits>
#include <mutex>

namespace tavik::platform {

namespace {

// The mutex guards the other three fields. A test store takes precedence over the system one, and
// `chosen` records that the choice was made even if it yielded no store.
struct KeychainState {
    std::mutex mutex;
    std::shared_ptr<os::keychain::Keychain> testKeychain;
    std::shared_ptr<os::keychain::Keychain> systemKeychain;
    bool chosen = false;
};

KeychainState& state() {
    // Never freed, so the state remains usable by code that still runs while other statics are
    // being destroyed at exit.
    static auto* s = new KeychainState();
    return *s;
}

// Said once until the store reads again, so a locked keyring does not flood the trace.
std::atomic<bool> unreadableNoted{false};

void noteUnreadable(const os::keychain::KeychainError& error) {
    using Kind = os::keychain::KeychainError::Kind;
    // The exchange returns the earlier value, so when several threads fail at once a single one of
    // them writes the note.
    if (unreadableNoted.exchange(true)) return;
    switch (error.kind) {
        case Kind::locked: TraceLog::note("钥匙串：密钥环已锁定，读不到登录信息，暂按未登录处理"); break;
        case Kind::unavailable: TraceLog::note("钥匙串：密钥环无法访问，读不到登录信息，暂按未登录处理"); break;
        case Kind::failed: TraceLog::note("钥匙串：读取登录信息失败，暂按未登录处理"); break;
    }
}

}  // namespace

// TAVIK_UI_TEST_REFRESH_TOKEN comes from the build (platform/account/CMakeLists.txt).
std::string_view AccountKeychain::uiTestRefreshToken() { return TAVIK_UI_TEST_REFRESH_TOKEN; }

// Load, save and clear all take the address from here, which keeps them on the same item.
os::keychain::ItemAddress AccountKeychain::baseQuery() {
    return {std::string(service), std::string(account), std::string(accessGroup)};
}

// Returns a shared pointer copied under the lock, so a caller can finish with its store even if a
// test swaps it meanwhile.
std::shared_ptr<os::keychain::Keychain> AccountKeychain::keychain() {
    auto& s = state();
    std::string fallbackReason;
    std::shared_ptr<os::keychain::Keychain> chosen;
    {
        std::lock_guard lock(s.mutex);
        if (s.testKeychain) return s.testKeychain;
        if (!s.chosen) {
            auto system = os::keychain::choose_system_keychain();
            s.systemKeychain = std::move(system.store);
            s.chosen = true;
            // Filled only by the call that makes the choice, so the note below appears once per
            // choice. It is written after the lock is released, to keep logging out of the locked
            // section.
            fallbackReason = std::move(system.fallback_reason);
        }
        chosen = s.systemKeychain;
    }
    if (!fallbackReason.empty())
        TraceLog::note("钥匙串：没有可用的 Secret Service，登录信息改存在共享容器中仅本人可读的文件里");
    return chosen;
}

void AccountKeychain::setKeychainForTesting(std::shared_ptr<os::keychain::Keychain> keychain) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.testKeychain = std::move(keychain);
    // Going back to the system store chooses it afresh (tests change the environment).
    if (!s.testKeychain) {
        s.systemKeychain.reset();
        s.chosen = false;
    }
    // The new store has not failed yet, so its first unreadable answer may be noted again.
    unreadableNoted.store(false);
}

// An empty result means failure. It cannot be mistaken for a record, since an encoded object has
// at least its braces, and save() relies on this.
std::string AccountKeychain::encode(const Stored& r) {
    base::OrderedJson j = base::OrderedJson::object();
    j["refreshToken"] = r.refreshToken;
    j["accessToken"] = r.accessToken;
    j["expiresAtMs"] = r.expiresAtMs;
    j["userId"] = r.userId;
    j["sessionId"] = r.sessionId;
    j["email"] = r.email;
    if (r.issuer) j["issuer"] = *r.issuer;
    auto text = base::to_json_ordered(j);
    // Only ill-formed UTF-8 in a field can fail; such a record is not stored.
    return text.ok() ? std::move(*text) : std::string();
}

std::optional<AccountKeychain::Stored> AccountKeychain::decode(std::string_view data) {
    auto parsed = base::parse_json_strict(data);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const auto& j = *parsed;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Stored r;
    auto refresh = text("refreshToken"), access = text("accessToken"), user = text("userId"),
         session = text("sessionId"), email = text("email");
    if (!refresh || !access || !user || !session || !email) return std::nullopt;
    auto expires = j.find("expiresAtMs");
    if (expires == j.end()) return std::nullopt;
    // The JSON library also counts unsigned numbers as integers, so they are excluded here and
    // range-checked below. A parsed -1 takes this branch, while 1700000000000 takes the next one.
    if (expires->is_number_integer() && !expires->is_number_unsigned()) {
        r.expiresAtMs = expires->get<std::int64_t>();
    } else if (expires->is_number_unsigned()) {
        const auto u = expires->get<std::uint64_t>();
        // 9223372036854775807 is the largest value accepted; one more would turn negative in the
        // cast, so the whole record is refused. A fraction such as 1.5 ends in the last branch and
        // is refused too.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        r.expiresAtMs = static_cast<std::int64_t>(u);
    } else {
        return std::nullopt;
    }
    if (auto issuer = j.find("issuer"); issuer != j.end() && !issuer->is_null()) {
        // A missing or null issuer leaves the field unset, but one of another type rejects the
        // whole record.
        if (!issuer->is_string()) return std::nullopt;
        r.issuer = issuer->get<std::string>();
    }
    r.refreshToken = std::move(*refresh);
    r.accessToken = std::move(*access);
    r.userId = std::move(*user);
    r.sessionId = std::move(*session);
    r.email = std::move(*email);
    return r;
}

std::optional<AccountKeychain::Stored> AccountKeychain::load() {
    auto store = keychain();
    if (!store) return std::nullopt;
    auto data = store->load(baseQuery());
    if (!data.ok()) {
        noteUnreadable(data.error());
        return std::nullopt;
    }
    // The store answered, even if it holds no item, so a later failure counts as new and is noted
    // again.
    unreadableNoted.store(false);
    if (!*data) return std::nullopt;
    return decode(**data);
}

bool AccountKeychain::save(const Stored& record) {
    const std::string data = encode(record);
    // Stops before the store is touched, so a record that cannot be encoded leaves the existing
    // item as it was.
    if (data.empty()) return false;
    auto store = keychain();
    return store && store->save(baseQuery(), data).ok();
}

bool AccountKeychain::clear() {
    auto store = keychain();
    return store && store->remove(baseQuery()).ok();
}

}  // namespace tavik::platform
