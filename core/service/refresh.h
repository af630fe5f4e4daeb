// Session refresh, single-flight across processes: an exclusive lock file guards every look at and
// change of the stored session, and a claim file beside it tells other processes that a refresh is
// under way. The network exchange and every wait run with no lock held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/service/errors.h"
#include "os/files/files.h"

namespace tavik::core {

inline constexpr std::int64_t kFreshnessMarginMs = 60000;
// A claim outlives the longest exchange (token post and native exit: 15000 ms) with room for the
// lock steps around it, so a slow refresh is never taken over and its refresh token never spent twice.
inline constexpr std::int64_t kClaimLifetimeMs = 20000;
inline constexpr std::int64_t kRefreshWaitMs = 10000;
inline constexpr std::uint64_t kRefreshPollMs = 250;

struct RefreshError {
    enum class Kind { refused, temporary, offline, local };
    Kind kind = Kind::temporary;
    std::string message;

    bool operator==(const RefreshError&) const = default;
};

// What the refresh logic needs of its environment.
class SessionVault {
public:
    virtual ~SessionVault() = default;
    virtual std::optional<SessionTokens> load() = 0;
    virtual void save(const SessionTokens& tokens) = 0;
    virtual void clear() = 0;
    virtual void notify() = 0;
    virtual std::int64_t now_ms() = 0;
    virtual base::Result<SessionTokens, RefreshError> exchange(const std::string& refresh_token) = 0;
    virtual void sleep_ms(std::uint64_t ms) = 0;
};

struct Claim {
    std::string owner;
    std::int64_t at_ms = 0;

    bool operator==(const Claim&) const = default;
};

std::filesystem::path claim_path(const std::filesystem::path& lock_path);
std::optional<Claim> read_claim(const std::filesystem::path& lock_path);
[[nodiscard]] base::Result<void, RefreshError> write_claim(const std::filesystem::path& lock_path,
                                                           const std::string& owner, std::int64_t at_ms);
void remove_claim_if_owner(const std::filesystem::path& lock_path, const std::string& owner);

// "<pid>-<n>", a new n for every call.
std::string next_owner_tag();

// The exclusive lock on the refresh lock file (parent directories created 0700, the file 0600).
[[nodiscard]] base::Result<os::files::FileLock, RefreshError> acquire_refresh_lock(const std::filesystem::path& lock_path);

// A session whose access token is good for more than a minute; with `refused`, one whose access
// token differs from it.
[[nodiscard]] base::Result<SessionTokens, ServiceError> refresh_session(SessionVault& vault,
                                                                        const std::filesystem::path& lock_path,
                                                                        const std::optional<std::string>& refused);

// Stores a brand-new session (after sign-in) under the lock, dropping any claim.
[[nodiscard]] base::Result<void, RefreshError> store_session_locked(SessionVault& vault,
                                                                    const std::filesystem::path& lock_path,
                                                                    const SessionTokens& tokens);

}  // namespace tavik::core
