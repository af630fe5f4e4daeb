// The save outbox: one JSON file per pending history save and one lock file, in a directory shared
// by every process of the application group. A save is written here before it is sent, so it
// survives a missing network and the end of the process; a claim in the entry keeps two senders
// off one entry while the request is in flight, and the lock guards every read-modify-write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/interface/records.h"
#include "os/files/files.h"

namespace tavik::core {

inline constexpr std::int64_t kOutboxClaimMs = 90000;
inline constexpr std::uint32_t kOutboxGiveUpAttempts = 20;

struct OutboxEntry {
    std::string request_id;
    std::string user_id;
    std::string body;  // the save's request body, exactly as it is sent
    std::int64_t created_ms = 0;
    std::uint32_t attempts = 0;           // temporary failures so far
    std::int64_t not_before_ms = 0;       // no resend before this time; 0 = none
    std::int64_t sending_until_ms = 0;    // a sender's claim runs until this time; 0 = nobody
    std::optional<std::string> failure;   // stable failure name of a permanent failure

    bool claimed_at(std::int64_t now_ms) const { return sending_until_ms > now_ms; }

    bool operator==(const OutboxEntry&) const = default;
};

// What a finished send means for its entry.
struct SaveOutcome {
    enum class Kind { Sent, Keep, RetryLater, Failed };
    Kind kind = Kind::Keep;
    std::string failure;  // the stable name, for Failed

    static SaveOutcome sent() { return {Kind::Sent, {}}; }
    static SaveOutcome keep() { return {Kind::Keep, {}}; }
    static SaveOutcome retry_later() { return {Kind::RetryLater, {}}; }
    static SaveOutcome failed(std::string name) { return {Kind::Failed, std::move(name)}; }

    bool operator==(const SaveOutcome&) const = default;
};

// The outcome of a send's result (success, or the error that ended it).
SaveOutcome save_failure_name(const base::Result<SaveResult, ServiceError>& result);

// The delay before the next try after `former_attempts` temporary failures: 10 s doubling, at
// most 30 min.
std::int64_t outbox_retry_delay_ms(std::uint32_t former_attempts);

// Compact JSON, members in declaration order, "failure" null when none.
std::string serialize_outbox_entry(const OutboxEntry& entry);
// nullopt when the text is not a complete, well-typed entry.
std::optional<OutboxEntry> parse_outbox_entry(std::string_view text);

namespace Outbox {

// "save-" + the request id with every character other than an ASCII letter, digit or "-" made
// "_" (one per character; one per byte of an ill-formed sequence) + ".json".
std::string entry_file_name(std::string_view request_id);

// Creates the directory (and its parents, 0700) and waits for the exclusive lock on
// "outbox.lock". Every step that reads and changes entries runs while the returned lock lives.
[[nodiscard]] base::Result<os::files::FileLock, os::files::FileError> open(const std::filesystem::path& dir);

std::filesystem::path entry_path(const std::filesystem::path& dir, std::string_view request_id);
std::optional<OutboxEntry> read_entry(const std::filesystem::path& path);
// Writes "<name>.tmp" beside the entry and renames it over the entry; call with the lock held.
[[nodiscard]] base::Result<void, os::files::FileError> write_entry(const std::filesystem::path& path,
                                                                   const OutboxEntry& entry);

// Every readable entry with its path, oldest created_ms first; equal times keep directory order.
std::vector<std::pair<std::filesystem::path, OutboxEntry>> list(const std::filesystem::path& dir);

// Applies an outcome to the entry of `request_id` under the lock and clears its claim. File errors
// are ignored: the entry then keeps its claim until the claim runs out.
void settle(const std::filesystem::path& dir, std::string_view request_id, const SaveOutcome& outcome,
            std::int64_t now_ms);
// The same for the entry file at `path` (a listed entry whose name need not follow its request id).
void settle_at(const std::filesystem::path& dir, const std::filesystem::path& path, const SaveOutcome& outcome,
               std::int64_t now_ms);

}  // namespace Outbox

// Calls `each` with every file of `dir` named "save-<...>.json" that reads as an entry, in
// directory order; an unreadable directory yields nothing.
void read_outbox_entries(const std::filesystem::path& dir,
                         const std::function<void(const std::filesystem::path&, OutboxEntry)>& each);

}  // namespace tavik::core
