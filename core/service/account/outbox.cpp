// Save outbox files.
#include "core/service/account/outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/wire/render.h"
#include "core/service/errors.h"

namespace tavik::core {
namespace fs = std::filesystem;

namespace {

// Keeps each pending save as its own JSON file and moves it through claim, send and settle. Text
// from disk passes read_entry and parse_outbox_entry, and changes go back through
// serialize_outbox_entry and write_entry, which replaces the whole file. A finished send is first
// reduced to a SaveOutcome by save_failure_name, then settle_at rereads the entry under the
// directory lock and deletes it, reschedules it or marks it failed. The directory is the only
// shared state, so a step that reads and then changes an entry must hold the lock from open()
// throughout.
bool ascii_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Gives the length a lead byte promises, not a proof that the sequence is well formed;
// entry_file_name validates the bytes itself. Bytes that cannot lead a multi-byte sequence, such
// as 0x80, 0xC1 or 0xF5, count as 1.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Call this directly after the failing system call. errno is copied before anything else because
// building the message could change it.
os::files::FileError file_error(const fs::path& path, const char* step) {
    const int code = errno;
    return {code, fmt::format("{} {}: {}", step, path.string(), std::strerror(code))};
}

// write() may accept only part of the bytes, so the loop drops what was taken and goes on with the
// rest. An interrupted call is repeated; on another error errno is left as it was for file_error.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::int64_t outbox_retry_delay_ms(std::uint32_t former_attempts) {
    // Limiting the shift to 16 keeps the product far inside 64 bits however large the count is.
    // With 0 former failures the delay is 10000 ms, with 7 it is 1280000 ms, and with 8 the
    // doubled 2560000 is cut to 1800000 ms.
    const std::int64_t doubled = std::int64_t{10000} << std::min<std::uint32_t>(former_attempts, 16);
    return std::min<std::int64_t>(doubled, 1800000);
}

// Sorts errors by what could cure them: Keep waits for a network or a sign-in without counting an
// attempt, RetryLater counts one and backs off, Failed ends automatic sending. std::visit needs an
// overload for each alternative, so a new error kind has to be given an outcome here.
SaveOutcome save_failure_name(const base::Result<SaveResult, ServiceError>& result) {
    if (result.ok()) return SaveOutcome::sent();
    struct Name {
        // The whole error is held beside the visited alternative because errors::debug_text takes
        // the error itself.
        const ServiceError& error;
        SaveOutcome operator()(const ServiceError::Offline&) const { return SaveOutcome::keep(); }
        SaveOutcome operator()(const ServiceError::NotSignedIn&) const { return SaveOutcome::keep(); }
        SaveOutcome operator()(const ServiceError::SessionExpired&) const { return SaveOutcome::keep(); }
        SaveOutcome operator()(const ServiceError::DeviceSignedOut&) const { return SaveOutcome::keep(); }
        SaveOutcome operator()(const ServiceError::RateLimited&) const { return SaveOutcome::retry_later(); }
        SaveOutcome operator()(const ServiceError::Unavailable& c) const {
            if (c.retryable) return SaveOutcome::retry_later();
            return SaveOutcome::failed("rejected:" + c.detail);
        }
        SaveOutcome operator()(const ServiceError::ConsentRequired&) const { return SaveOutcome::failed("consent"); }
        SaveOutcome operator()(const ServiceError::AgeRequired&) const { return SaveOutcome::failed("age"); }
        SaveOutcome operator()(const ServiceError::InputTooLong&) const { return SaveOutcome::failed("too_long"); }
        SaveOutcome operator()(const ServiceError::SaveFolderForbidden&) const {
            return SaveOutcome::failed("folder_forbidden");
        }
        SaveOutcome operator()(const ServiceError::RouteRejected&) const { return SaveOutcome::failed("route"); }
        SaveOutcome operator()(const ServiceError::Rejected& c) const { return SaveOutcome::failed("rejected:" + c.detail); }
        SaveOutcome operator()(const ServiceError::SignInRefused& c) const {
            return SaveOutcome::failed("rejected:" + wire::debug_text(c.reason));
        }
        SaveOutcome operator()(const ServiceError::ClipTooLong&) const {
            return SaveOutcome::failed("rejected:" + errors::debug_text(error));
        }
        SaveOutcome operator()(const ServiceError::MemberRestricted&) const {
            return SaveOutcome::failed("rejected:" + errors::debug_text(error));
        }
    };
    return std::visit(Name{result.error()}, result.error().value);
}

std::string serialize_outbox_entry(const OutboxEntry& e) {
    base::OrderedJson j = base::OrderedJson::object();
    j["request_id"] = e.request_id;
    j["user_id"] = e.user_id;
    j["body"] = e.body;
    j["created_ms"] = e.created_ms;
    j["attempts"] = e.attempts;
    j["not_before_ms"] = e.not_before_ms;
    j["sending_until_ms"] = e.sending_until_ms;
    if (e.failure) j["failure"] = *e.failure;
    else j["failure"] = nullptr;
    auto text = base::to_json_ordered(j);
    // Only ill-formed UTF-8 in the request id can be refused; such an entry is never written.
    return text ? std::move(text).value() : std::string();
}

std::optional<OutboxEntry> parse_outbox_entry(std::string_view text) {
    auto parsed = base::parse_json_strict(text);
    if (!parsed) return std::nullopt;
    auto r = base::JsonObjectReader::of(*parsed);
    if (!r) return std::nullopt;
    auto request_id = r->get_string("request_id");
    auto user_id = r->get_string("user_id");
    auto body = r->get_string("body");
    auto created = r->get_int64("created_ms");
    // The three counters fall back to 0, which means no failures, no waiting time and no claim,
    // while the id, user, body and creation time have no fallback.
    auto attempts = r->get_or<std::uint32_t>("attempts", 0);
    auto not_before = r->get_or<std::int64_t>("not_before_ms", 0);
    auto sending_until = r->get_or<std::int64_t>("sending_until_ms", 0);
    auto failure = r->nullable_string("failure");
    if (!request_id || !user_id || !body || !created || !attempts || !not_before || !sending_until || !failure)
        return std::nullopt;
    OutboxEntry e;
    e.request_id = std::move(request_id).value();
    e.user_id = std::move(user_id).value();
    e.body = std::move(body).value();
    e.created_ms = *created;
    e.attempts = *attempts;
    e.not_before_ms = *not_before;
    e.sending_until_ms = *sending_until;
    e.failure = std::move(failure).value();
    return e;
}

namespace Outbox {

// Slashes and dots also become "_", so the file stays directly inside the outbox directory and
// ".json" is its only extension. For example "a/é1" gives "save-a__1.json", the two bytes of "é"
// yielding one "_".
std::string entry_file_name(std::string_view request_id) {
    std::string name = "save-";
    for (std::size_t i = 0; i < request_id.size();) {
        const auto c = static_cast<unsigned char>(request_id[i]);
        if (ascii_alnum(c) || c == '-') {
            name += static_cast<char>(c);
            ++i;
            continue;
        }
        name += '_';
        const std::size_t len = utf8_sequence_length(c);
        // The length check comes first so that a sequence cut off at the end of the id is handled
        // byte by byte. A lead byte 0xC3 followed by "1" gives "_" for the lead byte alone, and
        // the "1" is then kept.
        if (len > 1 && i + len <= request_id.size() && base::is_valid_utf8(request_id.substr(i, len))) i += len;
        else ++i;
    }
    return name + ".json";
}

base::Result<os::files::FileLock, os::files::FileError> open(const fs::path& dir) {
    // The directory must exist before the lock file can be created in it.
    if (auto made = os::files::ensure_directory(dir, 0700); !made) return base::failure(std::move(made).error());
    return os::files::FileLock::acquire(dir / "outbox.lock");
}

fs::path entry_path(const fs::path& dir, std::string_view request_id) { return dir / entry_file_name(request_id); }

// An unreadable file and a malformed one look the same to the caller: no entry.
std::optional<OutboxEntry> read_entry(const fs::path& path) {
    auto text = os::files::read_file(path);
    if (!text) return std::nullopt;
    return parse_outbox_entry(*text);
}

base::Result<void, os::files::FileError> write_entry(const fs::path& path, const OutboxEntry& entry) {
    const std::string text = serialize_outbox_entry(entry);
    if (text.empty()) return base::failure(os::files::FileError{EINVAL, "outbox entry is not valid UTF-8"});
    fs::path tmp = path;
    // "save-x.json" is written as "save-x.tmp" in the same directory, so the rename stays on one
    // file system, and a leftover temporary file is passed over by read_outbox_entries.
    tmp.replace_extension(".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return base::failure(file_error(tmp, "open"));
    // The data is flushed before the rename, so the entry's name is not moved onto contents that
    // have not yet reached the disk. Until the rename succeeds the former entry stays untouched.
    if (!write_all(fd, text) || ::fsync(fd) != 0) {
        // The error is taken before close and unlink, either of which could overwrite errno.
        auto e = file_error(tmp, "write");
        ::close(fd);
        ::unlink(tmp.c_str());
        return base::failure(std::move(e));
    }
    if (::close(fd) != 0) {
        auto e = file_error(tmp, "close");
        ::unlink(tmp.c_str());
        return base::failure(std::move(e));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto e = file_error(path, "rename");
        ::unlink(tmp.c_str());
        return base::failure(std::move(e));
    }
    return {};
}

std::vector<std::pair<fs::path, OutboxEntry>> list(const fs::path& dir) {
    std::vector<std::pair<fs::path, OutboxEntry>> found;
    // Entries are collected before the caller sees them, so callers can delete files while looping
    // without disturbing a directory scan.
    read_outbox_entries(dir, [&](const fs::path& path, OutboxEntry entry) { found.emplace_back(path, std::move(entry)); });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.second.created_ms < b.second.created_ms; });
    return found;
}

void settle(const fs::path& dir, std::string_view request_id, const SaveOutcome& outcome, std::int64_t now_ms) {
    settle_at(dir, entry_path(dir, request_id), outcome, now_ms);
}

// Takes the lock itself, which is why save and flush_outbox end their own locked block before
// settling. The entry is read again because the file may have changed or gone while the request
// was in flight.
void settle_at(const fs::path& dir, const fs::path& path, const SaveOutcome& outcome, std::int64_t now_ms) {
    auto lock = open(dir);
    if (!lock) return;
    auto entry = read_entry(path);
    if (!entry) return;
    entry->sending_until_ms = 0;
    switch (outcome.kind) {
        case SaveOutcome::Kind::Sent:
            ::unlink(path.c_str());
            // A success also sweeps away failures not yet reported.
            for (const auto& [other, e] : list(dir))
                if (e.failure) ::unlink(other.c_str());
            // Returning here skips the final write, which would bring the deleted entry back.
            return;
        case SaveOutcome::Kind::Failed:
            // The file stays, with its failure name, until take_save_failure reports it, a later
            // success sweeps it away or the user retries the save.
            entry->failure = outcome.failure;
            break;
        case SaveOutcome::Kind::RetryLater: {
            const std::uint32_t former = entry->attempts;
            entry->attempts = former == UINT32_MAX ? former : former + 1;
            // The delay uses the count before this failure: the first failure waits 10 s. When the
            // count was 19 it becomes 20, which is no longer below the limit, so the entry is
            // marked "gave_up" instead of rescheduled.
            if (entry->attempts < kOutboxGiveUpAttempts)
                entry->not_before_ms = base::sat_add(now_ms, outbox_retry_delay_ms(former));
            else
                entry->failure = "gave_up";
            break;
        }
        // Only the claim is cleared; attempts and not_before_ms stay, so a later flush can send
        // the entry again without extra delay.
        case SaveOutcome::Kind::Keep:
            break;
    }
    (void)write_entry(path, *entry);
}

}  // namespace Outbox

void read_outbox_entries(const fs::path& dir, const std::function<void(const fs::path&, OutboxEntry)>& each) {
    std::error_code ec;
    // The error-code forms do not throw; a failure in mid-scan ends the loop, and entries already
    // passed to the callback stand.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "save-" and ".json" take 5 bytes each, hence the minimum of 10. Testing the size first
        // also keeps name.size() - 5 from wrapping around on very short names.
        if (!base::is_valid_utf8(name) || name.size() < 10 || name.rfind("save-", 0) != 0 ||
            name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        if (auto entry = Outbox::read_entry(it->path())) each(it->path(), std::move(*entry));
    }
}

}  // namespace tavik::core
