// The in-memory secret store of tests.
#include "os/keychain/keychain.h"

namespace tavik::os::keychain {

Result<std::optional<std::string>> MemoryKeychain::load(const ItemAddress& address) {
    std::lock_guard lock(mutex_);
    // A set failure wins over stored items, so even an address that was saved answers with the
    // error.
    if (failure_) return base::failure(*failure_);
    auto it = items_.find(address);
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void> MemoryKeychain::save(const ItemAddress& address, std::string_view secret) {
    std::lock_guard lock(mutex_);
    // Tested before the map is touched: a save that fails leaves the earlier secret in place.
    if (failure_) return base::failure(*failure_);
    items_.insert_or_assign(address, std::string(secret));
    return {};
}

Result<void> MemoryKeychain::remove(const ItemAddress& address) {
    std::lock_guard lock(mutex_);
    if (failure_) return base::failure(*failure_);
    items_.erase(address);
    return {};
}

// The failure applies to each later load, save and remove until nullopt is passed; the items stay
// stored meanwhile.
void MemoryKeychain::fail_with(std::optional<KeychainError> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

}  // namespace tavik::os::keychain
