// Sign-out clean-up.
#include "core/service/session_files.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "core/service/refresh.h"
#include "os/files/files.h"

namespace tavik::core {
namespace fs = std::filesystem;

base::Result<void, ServiceError> remove_session_files(const ServiceCore& core) {
    const fs::path dir = core.config.outbox_dir;
    // If the directory or the outbox lock cannot be had, only the "save-" entries are skipped; the
    // later steps still run.
    if (os::files::ensure_directory(dir, 0700)) {
        if (auto lock = os::files::FileLock::acquire(dir / "outbox.lock")) {
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                // Names without the "save-" prefix stay, among them outbox.lock, which is held
                // during this loop.
                if (base::is_valid_utf8(name) && name.rfind("save-", 0) == 0) ::unlink(it->path().c_str());
            }
        }
    }
    if (core.remove_style_state) core.remove_style_state();
    ::unlink((dir / "consent.json").c_str());

    // The outbox lock's scope has closed by now. This lock stays in scope until the return, so
    // dropping the claim, clearing and notifying all happen under it.
    auto lock = acquire_refresh_lock(core.config.lock_path);
    if (!lock) return base::failure(errors::unavailable(true, lock.error().message));
    ::unlink(claim_path(core.config.lock_path).c_str());
    core.store->clear();
    core.store->notify();
    return {};
}

}  // namespace tavik::core
