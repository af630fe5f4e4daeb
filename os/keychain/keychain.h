// The secret store (the stand-in for keychain items): one secret text per address, kept in the
// desktop's Secret Service through libsecret, or, only where no Secret Service answers, in a
// user-only file of the group container; in memory for tests.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace tavik::os::keychain {

// Which item: the generic-password attributes that address it.
struct ItemAddress {
    std::string service;
    std::string account;
    std::string group;
    bool operator==(const ItemAddress&) const = default;
    auto operator<=>(const ItemAddress&) const = default;
};

struct KeychainError {
    enum class Kind {
        locked,       // the store exists but is locked: a stored item may be there, unreadable
        unavailable,  // no store answers, or it has no collection to keep items in
        failed,       // any other failure (I/O, D-Bus error, timeout, bad address)
    };
    Kind kind = Kind::failed;
    std::string message;
    bool operator==(const KeychainError&) const = default;
};

template <class T>
using Result = base::Result<T, KeychainError>;

class Keychain {
public:
    virtual ~Keychain() = default;
    // The secret, or nullopt when no item is stored at that address. A store that cannot tell
    // (locked, unreachable) fails instead of answering nullopt.
    [[nodiscard]] virtual Result<std::optional<std::string>> load(const ItemAddress& address) = 0;
    // Creates the item or replaces its secret; there is never more than one item per address.
    [[nodiscard]] virtual Result<void> save(const ItemAddress& address, std::string_view secret) = 0;
    // Deletes the item; deleting an absent item succeeds.
    [[nodiscard]] virtual Result<void> remove(const ItemAddress& address) = 0;
    virtual std::string_view backend_name() const = 0;
};

class MemoryKeychain final : public Keychain {
public:
    Result<std::optional<std::string>> load(const ItemAddress& address) override;
    Result<void> save(const ItemAddress& address, std::string_view secret) override;
    Result<void> remove(const ItemAddress& address) override;
    std::string_view backend_name() const override { return "memory"; }

    // Makes every later call fail with `error` (nullopt: work again), to test callers' fallbacks.
    void fail_with(std::optional<KeychainError> error);

private:
    std::mutex mutex_;
    std::map<ItemAddress, std::string> items_;
    std::optional<KeychainError> failure_;
};

// Items as files "<root>/<group>/<service>/<account>", 0600 in 0700 directories, replaced
// atomically. Address parts that are not plain file names are refused.
class FileKeychain final : public Keychain {
public:
    // Without a root the store follows the group container ("<container>/.keychain"), looked up
    // on every call; with no container every call fails as unavailable.
    explicit FileKeychain(std::optional<std::filesystem::path> root = std::nullopt);
    Result<std::optional<std::string>> load(const ItemAddress& address) override;
    Result<void> save(const ItemAddress& address, std::string_view secret) override;
    Result<void> remove(const ItemAddress& address) override;
    std::string_view backend_name() const override { return "file"; }

    // The file of an item, or nullopt when the address cannot name a file.
    std::optional<std::filesystem::path> item_path(const ItemAddress& address) const;

private:
    std::optional<std::filesystem::path> root() const;
    std::optional<std::filesystem::path> fixed_root_;
};

// The Secret Service over libsecret. Every call runs under `timeout_ms` (a keyring may sit on an
// unlock prompt) and never asks for an unlock or a new keyring itself.
class LibsecretKeychain final : public Keychain {
public:
    explicit LibsecretKeychain(int timeout_ms = 5000);
    Result<std::optional<std::string>> load(const ItemAddress& address) override;
    Result<void> save(const ItemAddress& address, std::string_view secret) override;
    Result<void> remove(const ItemAddress& address) override;
    std::string_view backend_name() const override { return "secret-service"; }

    // True when a session bus is configured, a Secret Service runs on it (it is not started by
    // D-Bus activation) and it has a default collection, locked or not. Never autolaunches a bus.
    static bool service_answers(int timeout_ms = 2000);
    // Drops libsecret's cached connection (tests that restart the daemon).
    static void forget_connection();

private:
    int timeout_ms_;
};

// The store this process uses, chosen once: TAVIK_KEYCHAIN=secret-service|file|memory forces a
// backend; otherwise the Secret Service when one answers, else the file store under
// "<container>/.keychain". `fallback_reason` says why the file store was taken (empty when it was
// not). nullptr store: no Secret Service and no container.
struct SystemKeychain {
    std::shared_ptr<Keychain> store;
    std::string fallback_reason;
};
SystemKeychain choose_system_keychain();

}  // namespace tavik::os::keychain
