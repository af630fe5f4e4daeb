// The three-phase refresh round and the claim files.
#include "core/service/refresh.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/time.h"
#include "base/utf8.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

RefreshError local_error(std::string message) { return {RefreshError::Kind::local, std::move(message)}; }

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Strictly a signed 64-bit decimal with an optional sign.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
        // Negative numbers are built downwards, so the smallest 64-bit value parses without
        // overflowing: "-42" goes 0, -4, -42.
        if (__builtin_add_overflow(v, neg ? -d : d, &v)) return std::nullopt;
    }
    return v;
}

}  // namespace

// Swaps the lock file's extension, so "x.lock" has its claim in "x.claim" beside it. write_claim's
// temporary file is in the same directory, which lets rename replace the claim in one step.
fs::path claim_path(const fs::path& lock_path) {
    fs::path p = lock_path;
    return p.replace_extension("claim");
}

// The form is the owner, a line feed, then the time, as in "812-0\n1700000000000". A file that
// can't be read or parsed counts as no claim, so a damaged one can't hold up refreshing.
std::optional<Claim> read_claim(const fs::path& lock_path) {
    auto text = os::files::read_file(claim_path(lock_path));
    if (!text) return std::nullopt;
    std::string_view t = *text;
    auto lf = t.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    auto at = parse_i64(base::trim_white_space(t.substr(lf + 1)));
    if (!at) return std::nullopt;
    return Claim{std::string(t.substr(0, lf)), *at};
}

// Writes a temporary file and renames it over the claim, so a reader finds the old claim or the
// new one, not half of one. On failure after the open, the temporary file is removed and the
// previous claim stays.
base::Result<void, RefreshError> write_claim(const fs::path& lock_path, const std::string& owner, std::int64_t at_ms) {
    // Claims are written only under the refresh lock, so the fixed temporary name is never shared.
    fs::path tmp = lock_path;
    tmp.replace_extension("claim-tmp");
    std::string content = owner + "\n" + std::to_string(at_ms);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return base::failure(local_error(tmp.string() + ": " + errno_text(errno)));
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Keep errno before cleaning up; close and unlink may overwrite it.
            int code = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return base::failure(local_error(tmp.string() + ": " + errno_text(code)));
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a write error that came late, so the rename waits until it has succeeded.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return base::failure(local_error(tmp.string() + ": " + errno_text(code)));
    }
    if (::rename(tmp.c_str(), claim_path(lock_path).c_str()) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return base::failure(local_error(claim_path(lock_path).string() + ": " + errno_text(code)));
    }
    return {};
}

// The owner check keeps a round from deleting a claim that another round has since taken over.
// Call it with the refresh lock held, or the claim could change between the read and the unlink.
void remove_claim_if_owner(const fs::path& lock_path, const std::string& owner) {
    auto c = read_claim(lock_path);
    if (c && c->owner == owner) ::unlink(claim_path(lock_path).c_str());
}

// The process id separates processes and the counter separates rounds within one: "812-0", then
// "812-1".
std::string next_owner_tag() {
    static std::atomic<std::uint64_t> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

base::Result<os::files::FileLock, RefreshError> acquire_refresh_lock(const fs::path& lock_path) {
    if (lock_path.has_parent_path()) {
        auto dir = os::files::ensure_directory(lock_path.parent_path(), 0700);
        if (!dir) return base::failure(local_error(dir.error().message));
    }
    auto lock = os::files::FileLock::acquire(lock_path);
    if (!lock) return base::failure(local_error(lock.error().message));
    return std::move(lock).value();
}

namespace {

// use: the stored session can be handed out. expired: there is none, or its refresh token was
// refused. wait: another round holds the claim, so ask again later.
enum class Outcome { use, expired, wait };

// One round; the result is an outcome or the round's error. Every lock is released on return.
base::Result<Outcome, RefreshError> refresh_round(SessionVault& vault, const fs::path& lock_path,
                                                  const std::optional<std::string>& refused) {
    const std::string tag = next_owner_tag();
    std::string r;
    {  // Phase 1: decide, and claim.
        auto lock = TAVIK_TRY(acquire_refresh_lock(lock_path));
        // Read after the lock is held, so time spent waiting for it counts towards expiry and
        // claim age.
        std::int64_t now = vault.now_ms();
        auto s = vault.load();
        if (!s) return Outcome::expired;
        // A refused token is stale only while it is still the stored one; if another round has
        // replaced it, the new one is used. Without a refused token, expiry decides: a token
        // expiring exactly at now + kFreshnessMarginMs is already stale.
        bool stale = refused ? s->access_token == *refused
                             : s->expires_at_ms <= base::sat_add(now, kFreshnessMarginMs);
        if (!stale) return Outcome::use;
        auto c = read_claim(lock_path);
        // A claim blocks others until its lifetime is over; from that moment on it is taken over,
        // so a process that died mid-refresh delays the others only for a while.
        if (c && c->owner != tag && now < base::sat_add(c->at_ms, kClaimLifetimeMs)) return Outcome::wait;
        TAVIK_TRY(write_claim(lock_path, tag, now));
        r = s->refresh_token;
    }
    {  // Phase 2: still ours? Refresh the claim's time just before the exchange.
        auto lock = TAVIK_TRY(acquire_refresh_lock(lock_path));
        std::int64_t now = vault.now_ms();
        auto s = vault.load();
        if (!s) {
            remove_claim_if_owner(lock_path, tag);
            return Outcome::expired;
        }
        // Another refresh token means that someone stored a newer session between the two locks,
        // so no exchange is needed.
        if (s->refresh_token != r) {
            remove_claim_if_owner(lock_path, tag);
            return Outcome::use;
        }
        auto c = read_claim(lock_path);
        // The claim was removed or taken over while the lock was free. Exchanging now could send
        // the same refresh token twice.
        if (!c || c->owner != tag) return Outcome::wait;
        TAVIK_TRY(write_claim(lock_path, tag, now));
    }
    // Without the lock, a slow exchange doesn't block other processes; they see the claim and
    // poll.
    auto result = vault.exchange(r);  // no lock held
    {  // Phase 3: store the outcome unless the session changed meanwhile.
        auto lock = TAVIK_TRY(acquire_refresh_lock(lock_path));
        remove_claim_if_owner(lock_path, tag);
        auto cur = vault.load();
        if (!result) {
            // Offline and local errors say nothing about the token, so the session stays stored.
            // The claim is already gone, so a later round can try at once.
            if (result.error().kind != RefreshError::Kind::refused) return base::failure(std::move(result).error());
            if (!cur) return Outcome::expired;
            // Clear only the session whose token was refused. A different one was stored during
            // the exchange and is kept.
            if (cur->refresh_token == r) {
                vault.clear();
                vault.notify();
                return Outcome::expired;
            }
            return Outcome::use;
        }
        if (!cur) return Outcome::expired;  // signed out meanwhile: the sign-out stands
        if (cur->refresh_token == r) {
            vault.save(result.value());
            vault.notify();
        }
        return Outcome::use;
    }
}

}  // namespace

// Repeats rounds until one gives an answer. Waiting is bounded by a single deadline set at the
// start, and a round's error ends the loop at once.
base::Result<SessionTokens, ServiceError> refresh_session(SessionVault& vault, const fs::path& lock_path,
                                                          const std::optional<std::string>& refused) {
    if (!vault.load()) return base::failure(errors::not_signed_in());
    const std::int64_t deadline = base::sat_add(vault.now_ms(), kRefreshWaitMs);
    while (true) {
        auto round = refresh_round(vault, lock_path, refused);
        if (!round) {
            const RefreshError& e = round.error();
            if (e.kind == RefreshError::Kind::offline) return base::failure(errors::offline());
            return base::failure(errors::unavailable(true, e.message));
        }
        switch (round.value()) {
            case Outcome::expired:
                return base::failure(errors::session_expired());
            case Outcome::use: {
                // A round reports only its outcome, so the tokens are loaded here, after its lock
                // is released. A sign-out may fall in between, hence the second check.
                auto s = vault.load();
                if (!s) return base::failure(errors::session_expired());
                return std::move(*s);
            }
            case Outcome::wait:
                if (vault.now_ms() >= deadline) return base::failure(errors::unavailable(true, "等别的进程刷新超时"));
                vault.sleep_ms(kRefreshPollMs);
                break;
        }
    }
}

// Dropping the claim makes a round that is between its first two phases back off. One already
// exchanging finds another refresh token in phase 3 and leaves these tokens in place.
base::Result<void, RefreshError> store_session_locked(SessionVault& vault, const fs::path& lock_path,
                                                      const SessionTokens& tokens) {
    auto lock = TAVIK_TRY(acquire_refresh_lock(lock_path));
    ::unlink(claim_path(lock_path).c_str());
    vault.save(tokens);
    vault.notify();
    return {};
}

}  // namespace tavik::core
