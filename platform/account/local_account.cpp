// Partition names and directories.
#include "platform/account/local_account.h"

#include "os/container/container.h"
#include "os/crypto/crypto.h"
#include "os/files/files.h"

#include <mutex>

namespace tavik::platform {

namespace {

constexpr std::string_view kSuite = "group.app.tavik";

// The nested optional has three states: no override, an override with a suite, and an override
// holding nullptr that stands for an unavailable suite.
struct Hooks {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
    std::optional<std::shared_ptr<os::defaults::Defaults>> defaults;
};

Hooks& hooks() {
    static auto* h = new Hooks();
    return *h;
}

}  // namespace

std::optional<std::filesystem::path> LocalAccount::rootOverride() {
    // The getters return copies made under the lock, so callers go on without holding it.
    std::lock_guard lock(hooks().mutex);
    return hooks().root;
}

void LocalAccount::setRootOverride(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(hooks().mutex);
    hooks().root = std::move(root);
}

std::optional<std::shared_ptr<os::defaults::Defaults>> LocalAccount::defaultsOverride() {
    std::lock_guard lock(hooks().mutex);
    return hooks().defaults;
}

void LocalAccount::setDefaultsOverride(std::optional<std::shared_ptr<os::defaults::Defaults>> defaults) {
    std::lock_guard lock(hooks().mutex);
    hooks().defaults = std::move(defaults);
}

std::shared_ptr<os::defaults::Defaults> LocalAccount::defaults() {
    // Tests whether an override is set, not whether it holds a suite: a nullptr override is
    // returned as it is and does not fall through to the real suite.
    if (auto o = defaultsOverride()) return *o;
    return os::defaults::open_suite(kSuite);
}

std::optional<std::filesystem::path> LocalAccount::root() {
    if (auto o = rootOverride()) return o;
    return os::container::group_container();
}

bool LocalAccount::isValidPartition(std::string_view name) {
    if (name == guest) return true;
    // 26 is the two characters of "u-" plus 24 hex digits. Neither "/" nor "." passes the check
    // below, so a valid name is always a single path component.
    if (name.size() != 26 || !name.starts_with("u-")) return false;
    for (char c : name.substr(2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string LocalAccount::partition() {
    auto suite = defaults();
    if (!suite) return std::string(guest);
    auto stored = suite->string(partitionKey);
    // The suite is writable by every process of the group; a value of another form ("", "..",
    // "../x") must never reach a path, let alone an erase.
    if (!stored || !isValidPartition(*stored)) return std::string(guest);
    return *stored;
}

// The same id always gives the same name, and the id itself does not show in the path. For "abc"
// the digest begins ba7816bf8f01cfea414140de, which gives "u-ba7816bf8f01cfea414140de", 26
// characters as isValidPartition requires.
std::string LocalAccount::partition(std::string_view userId) {
    const auto digest = os::crypto::sha256(userId);
    return "u-" + os::crypto::lower_hex(digest.data(), 12);
}

std::optional<std::filesystem::path> LocalAccount::partitionDirectory(std::string_view name, bool create) {
    // Must come before the path is built, since the name is appended to it unchanged.
    if (!isValidPartition(name)) return std::nullopt;
    auto base = root();
    if (!base) return std::nullopt;
    auto dir = *base / "accounts" / std::string(name);
    if (create) (void)os::files::ensure_directory(dir, 0700);
    return dir;
}

std::optional<std::filesystem::path> LocalAccount::directory(bool create) {
    // partition() yields valid names only, so none here means that there is no container root.
    return partitionDirectory(partition(), create);
}

void LocalAccount::lock() {
    if (auto suite = defaults()) (void)suite->set(partitionKey, std::string(guest));
}

bool LocalAccount::setCurrentPartition(std::string_view name) {
    if (!isValidPartition(name)) return false;
    auto suite = defaults();
    // True only once the suite has accepted the value; a refused name, an unavailable suite and a
    // failed write all give false.
    return suite && suite->set(partitionKey, std::string(name)).ok();
}

}  // namespace tavik::platform
