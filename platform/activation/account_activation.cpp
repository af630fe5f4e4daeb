// Activation with legacy and guest migration, and erasure.
#include "platform/activation/account_activation.h"

#include "os/files/files.h"
#include "platform/account/local_account.h"
#include "platform/terms/personal_terms.h"
#include "platform/terms/personal_terms_inbox.h"
#include "platform/usage/usage_stats.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace tavik::platform {
namespace fs = std::filesystem;

namespace {

// Wall-clock time, because the number becomes part of the "<name>.corrupt-<ms>" names, which have
// to mean something after a restart.
std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Present in any form (a dangling link included), without following links.
bool present(const fs::path& p) {
    // A missing path reports not_found, while another error sets ec without that type; both give
    // false.
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Removes a source whose content was carried over; one that could not be read is set aside
// instead, so nothing unread is ever deleted.
bool retire(const fs::path& source, bool unreadable, std::int64_t now) {
    if (unreadable) return os::files::move_aside(source, now).ok();
    // ENOENT counts as success, since the source being gone is the aim.
    return ::unlink(source.c_str()) == 0 || errno == ENOENT;
}

bool moveLegacyHistory(const fs::path& root, const fs::path& target) {
    const fs::path legacy = root / "history";
    std::error_code ec;
    // symlink_status does not follow links, so a link called "history" is left alone. Nothing to
    // move counts as success.
    if (!fs::is_directory(fs::symlink_status(legacy, ec))) return true;
    // The result of ensure_directory can be dropped: without the directory each rename below
    // fails, and the entries stay where they are.
    const fs::path into = target / "history";
    (void)os::files::ensure_directory(into);
    bool all = true;
    // The names are collected before anything moves, because it is unspecified whether an iterator
    // sees changes made to its directory meanwhile.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // Nothing has been moved yet if the listing fails.
    if (ec) return false;
    for (const auto& entry : entries) {
        const fs::path dest = into / entry.filename();
        if (present(dest)) {
            // The partition's own file wins; the legacy copy goes.
            std::error_code rm;
            fs::remove_all(entry, rm);
            if (rm) all = false;
        } else if (::rename(entry.c_str(), dest.c_str()) != 0) {
            all = false;  // left in place for the next activation
        }
    }
    // Only an emptied directory goes: anything that could not be moved stays with it.
    if (all) all = ::rmdir(legacy.c_str()) == 0;
    return all;
}

bool moveLegacyUsage(const fs::path& root, const fs::path& target, std::int64_t now) {
    const fs::path source = root / std::string(UsageStats::bookName);
    if (!present(source)) return true;
    const fs::path dest = target / std::string(UsageStats::bookName);
    // A plain rename does not read the file, so even an undecodable book moves over as it is.
    if (!present(dest)) return ::rename(source.c_str(), dest.c_str()) == 0;
    UsageStats::StoredBook legacy = UsageStats::readBook(source);
    UsageStats::StoredBook own = UsageStats::readBook(dest);
    UsageStats::Book sum{UsageStats::sum(own.book.days, legacy.book.days)};
    // The sum is written before the source is retired; if writing fails, the source stays for the
    // next activation. own.undecodable tells writeBook that the old target has to be set aside
    // first.
    if (!UsageStats::writeBook(dest, sum, own.undecodable, now).ok()) return false;
    return retire(source, legacy.undecodable, now);
}

}  // namespace

bool AccountActivation::mergeTerms(const fs::path& source, const fs::path& target, std::int64_t now) {
    if (!present(source)) return true;
    if (!present(target)) return ::rename(source.c_str(), target.c_str()) == 0;
    PersonalTerms::Stored incoming = PersonalTerms::read(source);
    PersonalTerms::Stored existing = PersonalTerms::read(target);
    // The order of the arguments matters: the target's terms come first and keep their places, and
    // the incoming ones are added behind them.
    auto merged = PersonalTerms::merge(existing.terms, incoming.terms);
    if (!PersonalTerms::write(target, merged, existing.undecodable, now).ok()) return false;
    return retire(source, incoming.undecodable, now);
}

bool AccountActivation::moveLegacyFiles(const fs::path& root, const fs::path& target, std::int64_t now) {
    // Each step runs into its own variable, because chaining the calls with && would skip usage
    // and terms after a failed history.
    bool history = moveLegacyHistory(root, target);
    bool usage = moveLegacyUsage(root, target, now);
    bool terms = mergeTerms(root / std::string(PersonalTerms::fileName), target / std::string(PersonalTerms::fileName), now);
    return history && usage && terms;
}

void AccountActivation::activate(std::string_view userId, std::int64_t now) {
    const std::string name = LocalAccount::partition(userId);
    (void)LocalAccount::setCurrentPartition(name);
    auto target = LocalAccount::partitionDirectory(name, true);
    // The partition is already current at this point; only the carrying over is skipped.
    if (!target) return;
    // Legacy files go first, so guest terms are merged behind any legacy terms. A false result is
    // dropped because sources that remain are tried again on the next activation.
    if (auto root = LocalAccount::root()) (void)moveLegacyFiles(*root, *target, now);
    if (auto guest = LocalAccount::partitionDirectory(LocalAccount::guest, false)) {
        const fs::path guestTerms = *guest / std::string(PersonalTerms::fileName);
        if (present(guestTerms)) (void)mergeTerms(guestTerms, *target / std::string(PersonalTerms::fileName), now);
    }
}

void AccountActivation::activate(std::string_view userId) { activate(userId, wallMs()); }

bool AccountActivation::erase(std::string_view partition, std::int64_t now) {
    // The check comes before the inbox is cleared, so a refused name changes nothing.
    if (!LocalAccount::isValidPartition(partition)) return false;
    PersonalTermsInbox::clear(now);
    // False, so that a directory is not created just to be deleted.
    if (auto dir = LocalAccount::partitionDirectory(partition, false)) {
        std::error_code ec;
        fs::remove_all(*dir, ec);  // never follows links out of the partition
    }
    return true;
}

bool AccountActivation::erase(std::string_view partition) { return erase(partition, wallMs()); }

}  // namespace tavik::platform
