// Commands, results and captures handed between processes as files in the group container.
#include "platform/relay/group_mailbox.h"

#include "base/unicode.h"
#include "os/files/files.h"
#include "platform/trace/trace_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace tavik::platform {

namespace fs = std::filesystem;
using base::JsonError;
using base::JsonObjectReader;
using base::OrderedJson;

namespace {

// Serialises each record as JSON, stores it as `<id>.json` in one of three subdirectories of the
// container, and lets another process find, check and remove it. A sender enqueues a command and
// reads the result under the same request id; a receiver claims a command by deleting its file; a
// capture travels on its own and replaces the ones before it. Processes share state through these
// files without locks: atomic writes hide unfinished records, and removal settles who owns a
// command. Records reach a caller only after file name, account, session and expiry have been
// checked at the time of reading.
constexpr std::string_view commandsDir = "commands";
constexpr std::string_view resultsDir = "results";
constexpr std::string_view capturesDir = "captures";

OrderedJson segmentsJson(const std::vector<SegmentSnapshot>& segments) {
    OrderedJson list = OrderedJson::array();
    for (const auto& s : segments) list.push_back(s.toJson());
    return list;
}

// Fails as a whole on the first element that does not decode, so a record does not arrive with
// some segments missing.
base::Result<std::vector<SegmentSnapshot>, JsonError> readSegments(const JsonObjectReader& r) {
    auto list = TAVIK_TRY(r.get_array("segments"));
    std::vector<SegmentSnapshot> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto element = TAVIK_TRY(list.get_any(i));
        out.push_back(TAVIK_TRY(SegmentSnapshot::fromJson(*element)));
    }
    return out;
}

std::optional<fs::path> directory(std::string_view name) {
    auto root = GroupMailbox::container();
    if (!root) return std::nullopt;
    return *root / name;
}

// "<id>.json" with an acceptable id. Writers' temporaries ("<id>.json.<pid>-<n>-<random>.tmp")
// never qualify, so no reader takes or deletes a file that is still being written.
bool isExchangeFile(const fs::path& path) {
    return path.extension() == ".json" && GroupMailbox::isValidId(path.stem().string());
}

// Every entry of `dir` in listing order; a listing error counts as an empty directory.
std::vector<fs::path> listAll(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

// Returns a finished list, so callers can delete files while looping. Another process may remove
// one in the meantime, hence a failed read is treated as normal.
std::vector<fs::path> listExchangeFiles(const fs::path& dir) {
    auto all = listAll(dir);
    std::erase_if(all, [](const fs::path& p) { return !isExchangeFile(p); });
    return all;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool removeFile(const fs::path& path) {
    std::error_code ec;
    // `fs::remove` returns false when the file is already gone, so of two processes removing the
    // same path only one sees true. `receive` builds its claim on that.
    return fs::remove(path, ec) && !ec;
}

// Malformed JSON and well-formed JSON that `T::fromJson` rejects both give none; `receive`,
// `readResult` and `sweepDirectory` take either as a reason to delete the file.
template <class T>
std::optional<T> decode(const std::string& bytes) {
    auto json = base::parse_json_strict(bytes);
    if (!json) return std::nullopt;
    auto value = T::fromJson(json.value());
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// The id becomes part of the path, so it is checked before anything touches the disk. `written` is
// cleared first and set only from the outcome of the write, which leaves it false on each early
// exit; `enqueue` relies on this flag.
bool writeRecord(std::string_view dirName, std::string_view id, const OrderedJson& json,
                 bool* written = nullptr) {
    if (written) *written = false;
    if (!GroupMailbox::isValidId(id)) return false;
    auto dir = directory(dirName);
    if (!dir) return false;
    auto bytes = base::to_json_ordered(json);
    if (!bytes) return false;
    (void)os::files::ensure_directory(*dir, 0700);
    // Under the final name a reader finds either nothing, an earlier record or the complete new
    // one. Mode 0600 limits access to the owning user.
    const bool ok = os::files::write_atomically(*dir / (std::string(id) + ".json"), bytes.value(), 0600).ok();
    if (written) *written = ok;
    return true;
}

// The first `n` characters of `text`.
std::string prefix(std::string_view text, std::size_t n = 8) {
    auto bounds = base::grapheme_boundaries(text);
    return std::string(text.substr(0, bounds[std::min(n, bounds.size() - 1)]));
}

// What validation reads of every record.
struct ItemView {
    std::string_view id;
    std::string_view accountId;
    std::string_view sessionId;
    double expiry;
};

ItemView view(const GroupMailbox::Command& c) { return {c.requestId, c.accountId, c.sessionId, c.expiresAt}; }
ItemView view(const GroupMailbox::Result& r) { return {r.requestId, r.accountId, r.sessionId, r.expiresAt}; }
ItemView view(const GroupMailbox::Capture& c) {
    // A capture stores no expiry, so one is derived: taken at 1000, it is valid until 1000 +
    // `exchangeMaxAge`.
    return {c.captureId, c.accountId, c.sessionId, c.capturedAt + GroupMailbox::exchangeMaxAge};
}

// The reason a record read from `file` is not acceptable now, or none.
template <class T>
std::optional<std::string> invalidReason(const fs::path& file, const T& record) {
    const ItemView item = view(record);
    // Ties the content to its name, so a renamed or copied file cannot stand in for another
    // request.
    if (file.stem().string() != item.id) return "request_id 与文件名不符";
    if (item.accountId != GroupMailbox::currentAccount()) return "账号不符";
    if (item.sessionId != GroupMailbox::currentSession()) return "会话不符";
    // The limit itself is still valid: with an expiry of 110, a record is accepted at 110.0 and
    // refused at 110.001.
    if (GroupMailbox::now() > item.expiry) return "已过期";
    return std::nullopt;
}

// Deletes what can no longer be used. A file that cannot be read is kept, since a later sweep may
// manage it, while one that reads but does not decode is removed at once. `traced` adds log notes
// and is set for captures alone.
template <class T>
void sweepDirectory(std::string_view dirName, bool traced) {
    auto dir = directory(dirName);
    if (!dir) return;
    const std::string label = "截屏识别";
    for (const auto& file : listExchangeFiles(*dir)) {
        auto bytes = os::files::read_file(file);
        if (!bytes) {
            if (traced) TraceLog::note(label + " 有一屏读不出（文件保护或正在写），先留着");
            continue;
        }
        auto record = decode<T>(bytes.value());
        if (!record) {
            removeQuietly(file);
            if (traced) TraceLog::note(label + " 丢掉一屏：文件坏了");
            continue;
        }
        if (auto reason = invalidReason(file, *record)) {
            removeQuietly(file);
            if (traced) TraceLog::note(label + " 丢掉一屏：" + *reason);
        }
    }
}

// The newest valid capture; every decodable file is removed on the way when `consume`.
std::optional<GroupMailbox::Capture> scanCaptures(bool consume) {
    auto dir = directory(capturesDir);
    if (!dir) return std::nullopt;
    std::optional<GroupMailbox::Capture> best;
    for (const auto& file : listExchangeFiles(*dir)) {
        auto bytes = os::files::read_file(file);
        if (!bytes) continue;
        auto capture = decode<GroupMailbox::Capture>(bytes.value());
        if (!capture) continue;
        // Removal comes before validation, so expired captures and those of another account go
        // too, as do valid ones that lose to a newer one. With `consume` false nothing on disk
        // changes, which `freshCaptureId` depends on.
        if (consume) removeQuietly(file);
        if (invalidReason(file, *capture)) continue;
        // The comparison starts from 0, so a capture needs a positive `capturedAt` to win; on
        // equal times the one listed first stays. Captures at 100, 140 and 120 leave 140.
        if (capture->capturedAt > (best ? best->capturedAt : 0)) best = std::move(capture);
    }
    return best;
}

// Seconds since 1970 of the file's last change, or none.
std::optional<double> modifiedAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

// Stamps the current account and session, which must still be current for the receiver when it
// validates. With `now()` at 1000 and a `ttl` of 15 the command expires at 1015.
GroupMailbox::Command GroupMailbox::Command::make(std::string kind, std::string requestId, double ttl,
                                                  std::optional<std::string> scene, std::optional<std::string> clip) {
    Command c;
    c.requestId = std::move(requestId);
    c.accountId = currentAccount();
    c.sessionId = currentSession();
    c.kind = std::move(kind);
    c.expiresAt = now() + ttl;
    c.scene = std::move(scene);
    c.clip = std::move(clip);
    return c;
}

OrderedJson GroupMailbox::Command::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["requestId"] = requestId;
    o["accountId"] = accountId;
    o["sessionId"] = sessionId;
    o["kind"] = kind;
    o["expiresAt"] = expiresAt;
    if (scene) o["scene"] = *scene;
    if (clip) o["clip"] = *clip;
    return o;
}

// The first field that cannot be read ends decoding with an error. Keys must stay in step with
// `toJson`, because receivers delete what does not decode.
base::Result<GroupMailbox::Command, JsonError> GroupMailbox::Command::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    Command c;
    c.requestId = TAVIK_TRY(r.get_string("requestId"));
    c.accountId = TAVIK_TRY(r.get_string("accountId"));
    c.sessionId = TAVIK_TRY(r.get_string("sessionId"));
    c.kind = TAVIK_TRY(r.get_string("kind"));
    c.expiresAt = TAVIK_TRY(r.get_double("expiresAt"));
    c.scene = TAVIK_TRY(r.nullable_string("scene"));
    c.clip = TAVIK_TRY(r.nullable_string("clip"));
    return c;
}

GroupMailbox::Result GroupMailbox::Result::make(std::string requestId, bool ok, std::string message, std::string text,
                                                std::optional<std::string> tidied, double frameAge,
                                                std::vector<SegmentSnapshot> segments) {
    Result r;
    r.requestId = std::move(requestId);
    r.accountId = currentAccount();
    r.sessionId = currentSession();
    r.expiresAt = now() + exchangeMaxAge;
    r.ok = ok;
    r.message = std::move(message);
    r.text = std::move(text);
    r.tidied = std::move(tidied);
    r.frameAge = frameAge;
    r.segments = std::move(segments);
    return r;
}

OrderedJson GroupMailbox::Result::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["requestId"] = requestId;
    o["accountId"] = accountId;
    o["sessionId"] = sessionId;
    o["expiresAt"] = expiresAt;
    o["ok"] = ok;
    o["message"] = message;
    o["text"] = text;
    if (tidied) o["tidied"] = *tidied;
    o["frameAge"] = frameAge;
    o["segments"] = segmentsJson(segments);
    return o;
}

base::Result<GroupMailbox::Result, JsonError> GroupMailbox::Result::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    Result out;
    out.requestId = TAVIK_TRY(r.get_string("requestId"));
    out.accountId = TAVIK_TRY(r.get_string("accountId"));
    out.sessionId = TAVIK_TRY(r.get_string("sessionId"));
    out.expiresAt = TAVIK_TRY(r.get_double("expiresAt"));
    out.ok = TAVIK_TRY(r.get_bool("ok"));
    out.message = TAVIK_TRY(r.get_string("message"));
    out.text = TAVIK_TRY(r.get_string("text"));
    out.tidied = TAVIK_TRY(r.nullable_string("tidied"));
    out.frameAge = TAVIK_TRY(r.get_double("frameAge"));
    out.segments = TAVIK_TRY(readSegments(r));
    return out;
}

GroupMailbox::Capture GroupMailbox::Capture::make(std::string captureId, double capturedAt,
                                                  std::vector<SegmentSnapshot> segments) {
    Capture c;
    c.captureId = std::move(captureId);
    c.accountId = currentAccount();
    c.sessionId = currentSession();
    c.capturedAt = capturedAt;
    c.segments = std::move(segments);
    return c;
}

OrderedJson GroupMailbox::Capture::toJson() const {
    OrderedJson o = OrderedJson::object();
    o["captureId"] = captureId;
    o["accountId"] = accountId;
    o["sessionId"] = sessionId;
    o["capturedAt"] = capturedAt;
    o["segments"] = segmentsJson(segments);
    return o;
}

base::Result<GroupMailbox::Capture, JsonError> GroupMailbox::Capture::fromJson(const base::Json& json) {
    auto r = TAVIK_TRY(JsonObjectReader::of(json));
    Capture c;
    c.captureId = TAVIK_TRY(r.get_string("captureId"));
    c.accountId = TAVIK_TRY(r.get_string("accountId"));
    c.sessionId = TAVIK_TRY(r.get_string("sessionId"));
    c.capturedAt = TAVIK_TRY(r.get_double("capturedAt"));
    c.segments = TAVIK_TRY(readSegments(r));
    return c;
}

std::optional<GroupMailbox::UserDictOutcome> GroupMailbox::userDictOutcome(std::string_view raw) {
    // Compares with `rawValue`, so the strings live in one place. A new outcome has to be added to
    // this list as well, or its string is not recognised.
    for (auto o : {UserDictOutcome::cleared, UserDictOutcome::clearFailed, UserDictOutcome::exported,
                   UserDictOutcome::empty})
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

std::string_view GroupMailbox::rawValue(UserDictOutcome outcome) {
    switch (outcome) {
        case UserDictOutcome::cleared: return "user-dict-cleared";
        case UserDictOutcome::clearFailed: return "user-dict-clear-failed";
        case UserDictOutcome::exported: return "user-dict-exported";
        case UserDictOutcome::empty: return "user-dict-empty";
    }
    return {};
}

std::optional<fs::path> GroupMailbox::enqueue(const Command& command) {
    bool written = false;
    writeRecord(commandsDir, command.requestId, command.toJson(), &written);
    if (!written) return std::nullopt;  // the sender would wait for an answer that cannot come
    return *directory(commandsDir) / (command.requestId + ".json");
}

// Takes commands of the given kinds and leaves decodable ones of other kinds for a different
// receiver. The kind is therefore tested before removal: once the file is gone, no other process
// can pick the command up.
std::vector<GroupMailbox::Command> GroupMailbox::receive(const std::vector<std::string>& kinds) {
    std::vector<Command> taken;
    auto dir = directory(commandsDir);
    if (!dir) return taken;
    for (const auto& file : listExchangeFiles(*dir)) {
        auto bytes = os::files::read_file(file);
        if (!bytes) continue;
        auto command = decode<Command>(bytes.value());
        if (!command) {
            removeQuietly(file);
            continue;
        }
        if (std::find(kinds.begin(), kinds.end(), command->kind) == kinds.end()) continue;
        // Removal decides ownership: only the receiver whose removal succeeds takes the command.
        if (!removeFile(file)) continue;
        // Checked after the claim, so a rejected command is already off the disk and is not met
        // again.
        if (auto reason = invalidReason(file, *command)) {
            TraceLog::note("丢弃 " + command->kind + " " + prefix(command->requestId) + "：" + *reason);
            continue;
        }
        taken.push_back(std::move(*command));
    }
    // Directory order is unspecified, so the batch is sorted by expiry. Commands with equal `ttl`
    // come out in the order they were made, but one made at 100 with 30 s (130) follows one made
    // at 110 with 10 s (120).
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Command& a, const Command& b) { return a.expiresAt < b.expiresAt; });
    return taken;
}

void GroupMailbox::writeResult(const Result& result) { writeRecord(resultsDir, result.requestId, result.toJson()); }

// Leaves a valid result on disk, so repeated calls return it until it expires or is removed, for
// instance by `deleteExchange`. None may mean no answer yet, an unreadable file or a discarded
// one.
std::optional<GroupMailbox::Result> GroupMailbox::readResult(std::string_view requestId) {
    if (!isValidId(requestId)) return std::nullopt;
    auto dir = directory(resultsDir);
    if (!dir) return std::nullopt;
    const auto file = *dir / (std::string(requestId) + ".json");
    auto bytes = os::files::read_file(file);
    if (!bytes) return std::nullopt;
    auto result = decode<Result>(bytes.value());
    if (!result) {
        removeQuietly(file);
        return std::nullopt;
    }
    if (auto reason = invalidReason(file, *result)) {
        TraceLog::note("丢弃回复 " + prefix(requestId) + "：" + *reason);
        removeQuietly(file);
        return std::nullopt;
    }
    return result;
}

void GroupMailbox::writeCapture(const Capture& capture) {
    // Checked here although `writeRecord` checks it again: a refused id must not first cost the
    // captures already stored.
    if (!isValidId(capture.captureId)) return;
    auto dir = directory(capturesDir);
    if (!dir) return;
    (void)os::files::ensure_directory(*dir, 0700);
    for (const auto& file : listExchangeFiles(*dir)) removeQuietly(file);
    writeRecord(capturesDir, capture.captureId, capture.toJson());
}

std::optional<GroupMailbox::Capture> GroupMailbox::takeCapture() { return scanCaptures(true); }

std::optional<std::string> GroupMailbox::freshCaptureId() {
    auto capture = scanCaptures(false);
    return capture ? std::optional<std::string>(capture->captureId) : std::nullopt;
}

void GroupMailbox::sweep() {
    sweepDirectory<Command>(commandsDir, false);
    sweepDirectory<Result>(resultsDir, false);
    sweepDirectory<Capture>(capturesDir, true);
}

// Unlike `sweep`, this removes exchange files without reading them, so valid records go as well,
// whatever their account or session.
void GroupMailbox::purgeExchanges() {
    for (auto name : {commandsDir, resultsDir, capturesDir}) {
        auto dir = directory(name);
        if (!dir) continue;
        for (const auto& entry : listAll(*dir)) {
            if (isExchangeFile(entry)) {
                removeQuietly(entry);
                continue;
            }
            // A writer's temporary is left alone while it may still be renamed into place.
            auto at = modifiedAt(entry);
            // Any other entry goes only if its change time is known, it is older than
            // `exchangeMaxAge` and it is a regular file. `symlink_status` does not follow links,
            // so links and subdirectories stay.
            if (at && now() - *at > exchangeMaxAge && fs::is_regular_file(fs::symlink_status(entry)))
                removeQuietly(entry);
        }
    }
}

// True while the command file exists, which `receive` ends by taking it. The record is not read,
// so an expired command counts as pending until something removes it.
bool GroupMailbox::commandPending(std::string_view requestId) {
    if (!isValidId(requestId)) return false;
    auto dir = directory(commandsDir);
    if (!dir) return false;
    std::error_code ec;
    return fs::exists(*dir / (std::string(requestId) + ".json"), ec);
}

// Drops both halves of an exchange; a half that does not exist is no error. Captures have ids of
// their own and are not touched.
void GroupMailbox::deleteExchange(std::string_view requestId) {
    if (!isValidId(requestId)) return;
    for (auto name : {commandsDir, resultsDir})
        if (auto dir = directory(name)) removeQuietly(*dir / (std::string(requestId) + ".json"));
}

}  // namespace tavik::platform
