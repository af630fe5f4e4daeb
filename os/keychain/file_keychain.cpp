// The file secret store: used only where no Secret Service answers (headless sessions, CI), as
// command-line tools do. The file is readable by its user alone; that is weaker than a keyring,
// which is why the program says so in its trace log when it falls back here.
#include "os/keychain/keychain.h"

#include "os/container/container.h"
#include "os/files/files.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace tavik::os::keychain {

namespace {

// Each address part becomes exactly one path component. A slash would add levels, ".." would leave
// the root, and a zero byte would cut the path short at c_str(). Refusing a leading dot also rules
// out hidden names.
bool plain_name(std::string_view s) {
    return !s.empty() && s.size() <= 255 && s != "." && s != ".." && s.front() != '.' &&
           s.find('/') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// The errno code is lost here, so callers that treat some codes specially must look at them before
// converting.
KeychainError from_file_error(const files::FileError& e) {
    return KeychainError{KeychainError::Kind::failed, e.message};
}

}  // namespace

FileKeychain::FileKeychain(std::optional<std::filesystem::path> root) : fixed_root_(std::move(root)) {}

// A fixed root wins; otherwise the container is asked for anew, so the result can differ between
// two calls.
std::optional<std::filesystem::path> FileKeychain::root() const {
    if (fixed_root_) return fixed_root_;
    auto container = container::group_container();
    if (!container) return std::nullopt;
    return *container / ".keychain";
}

// nullopt stands for a bad address as well as for a missing root. load, save and remove therefore
// test root() first, to report unavailable and failed apart.
std::optional<std::filesystem::path> FileKeychain::item_path(const ItemAddress& a) const {
    if (!plain_name(a.group) || !plain_name(a.service) || !plain_name(a.account)) return std::nullopt;
    auto r = root();
    if (!r) return std::nullopt;
    return *r / a.group / a.service / a.account;
}

Result<std::optional<std::string>> FileKeychain::load(const ItemAddress& address) {
    if (!root()) return base::failure(KeychainError{KeychainError::Kind::unavailable, "no group container"});
    auto path = item_path(address);
    if (!path) return base::failure(KeychainError{KeychainError::Kind::failed, "item address is not a plain name"});
    auto bytes = files::read_file(*path);
    if (!bytes.ok()) {
        // A missing file or directory, or a plain file where a directory should be, means that no
        // item is stored. Other errors must not look like an absent item.
        if (bytes.error().code == ENOENT || bytes.error().code == ENOTDIR) return std::optional<std::string>();
        return base::failure(from_file_error(bytes.error()));
    }
    return std::optional<std::string>(std::move(*bytes));
}

Result<void> FileKeychain::save(const ItemAddress& address, std::string_view secret) {
    if (!root()) return base::failure(KeychainError{KeychainError::Kind::unavailable, "no group container"});
    auto path = item_path(address);
    if (!path) return base::failure(KeychainError{KeychainError::Kind::failed, "item address is not a plain name"});
    // Has to come first: the atomic write does not create missing directories and would fail with
    // ENOENT.
    if (auto made = files::ensure_directory(path->parent_path(), 0700); !made.ok())
        return base::failure(from_file_error(made.error()));
    if (auto written = files::write_atomically(*path, secret, 0600); !written.ok())
        return base::failure(from_file_error(written.error()));
    return {};
}

Result<void> FileKeychain::remove(const ItemAddress& address) {
    if (!root()) return base::failure(KeychainError{KeychainError::Kind::unavailable, "no group container"});
    auto path = item_path(address);
    if (!path) return base::failure(KeychainError{KeychainError::Kind::failed, "item address is not a plain name"});
    // An item that is already absent counts as deleted. Only the file goes; the group and service
    // directories stay.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return base::failure(KeychainError{KeychainError::Kind::failed, "cannot delete " + path->string()});
    return {};
}

}  // namespace tavik::os::keychain
