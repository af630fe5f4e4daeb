// The writing-style files: naming, atomic replacement, strict reading, listing and clean-up.
#include "core/service/style/style_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/siphash.h"
#include "base/time.h"

namespace tavik::core::style {
namespace fs = std::filesystem;
using os::files::FileError;

namespace {

// Shared by all threads, so two writers of the same target in one process still get different
// temporary names.
std::atomic<std::uint64_t> g_temp_counter{0};
// Held by update_style_state across its whole load, change and save, so two threads cannot both
// start from the same old state. It does not reach other processes.
std::mutex g_state_mutex;
// Handed out by lock_sample_edits; the sample methods below do not take it themselves, so the
// caller decides how many steps one hold covers.
std::mutex g_sample_mutex;

FileError errno_error(int code, const std::string& what, const fs::path& path) {
    return FileError{code, fmt::format("{} {}: {}", what, path.string(), std::strerror(code))};
}

base::Result<void, FileError> write_all(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return base::failure(errno_error(errno, "open", path));
    std::size_t done = 0;
    // write may take fewer bytes than offered: with 10 bytes and a first return of 4, the next
    // call offers the remaining 6.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno and the message would then name the
            // wrong cause.
            int e = errno;
            ::close(fd);
            return base::failure(errno_error(e, "write", path));
        }
        done += static_cast<std::size_t>(n);
    }
    // On disk before the rename makes it the file, so a crash leaves the old file, not an empty one.
    if (::fdatasync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return base::failure(errno_error(e, "sync", path));
    }
    if (::close(fd) != 0) return base::failure(errno_error(errno, "close", path));
    return {};
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// list_samples deletes files whose kind is not accepted here, so dropping a word from this list
// also erases the stored samples of that kind at the next listing.
bool is_sample_kind_word(std::string_view kind) {
    return kind == "voice" || kind == "rewrite" || kind == "compose" || kind == "reply";
}

// Ids become part of file names. Slash and dot are not accepted, so a valid id can neither add a
// path step nor blur the ".json" ending.
bool valid_sample_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-';
    });
}

// Padding to 13 digits makes names sort by time as plain text: at_ms 5 with id "ab" gives
// "0000000000005-ab.json". list_samples uses the path to break ties.
std::string sample_file_name(std::int64_t at_ms, std::string_view id) {
    return fmt::format("{:013}-{}.json", at_ms, id);
}

// Reads the id back out of a name made by sample_file_name. The first dash after the digits ends
// the time and later ones belong to the id, so "0000000000005-a-b.json" gives "a-b". Temporary
// files end in ".tmp" and are refused at the first check.
std::optional<std::string> sample_id_of(std::string_view name) {
    constexpr std::string_view ext = ".json";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - ext.size());
    std::size_t digits = 0;
    while (digits < stem.size() && is_ascii_digit(stem[digits])) ++digits;
    if (digits == 0 || digits >= stem.size() || stem[digits] != '-') return std::nullopt;
    std::string_view id = stem.substr(digits + 1);
    if (!valid_sample_id(id)) return std::nullopt;
    return std::string(id);
}

// An empty string means the sample could not be written as JSON; a real result has at least its
// braces. write_style_sample turns the empty string into an error.
std::string serialize_sample(const Sample& s) {
    base::OrderedJson j = base::OrderedJson::object();
    j["user_id"] = s.user_id;
    j["kind"] = s.kind;
    j["text"] = s.text;
    j["at_ms"] = s.at_ms;
    auto text = base::to_json_ordered(j);
    return text ? std::move(text).value() : std::string();
}

std::optional<Sample> parse_sample(std::string_view text) {
    auto doc = base::parse_json_strict(text);
    if (!doc) return std::nullopt;
    // TAVIK_TRY returns a failed Result from the enclosing function, which parse_sample with its
    // optional cannot pass on; the lambda gives it a function of the right type.
    auto read = [&]() -> base::Result<Sample, base::JsonError> {
        auto r = TAVIK_TRY(base::JsonObjectReader::of(*doc));
        Sample s;
        s.user_id = TAVIK_TRY(r.get_string("user_id"));
        s.kind = TAVIK_TRY(r.get_string("kind"));
        s.text = TAVIK_TRY(r.get_string("text"));
        s.at_ms = TAVIK_TRY(r.get_int64("at_ms"));
        return s;
    }();
    if (!read) return std::nullopt;
    return std::move(read).value();
}

std::string style_ack_key(std::string_view user_id) {
    std::string data = "tavik-writing-style-ack";
    // The byte 0xFF never occurs in UTF-8, so it marks clearly where the fixed prefix ends and the
    // user id begins. Changing any part of this input changes every key, and acknowledgements
    // already stored would no longer match.
    data.push_back('\xFF');
    data.append(user_id);
    data.push_back('\xFF');
    return fmt::format("{:016x}", base::siphash13(base::SipKey{0, 0}, data));
}

// The temporary file sits beside its target, so the rename stays within one file system and is
// atomic. For target "x.json", process 42 and counter 3 the name is "x.42-3.tmp"; the process id
// keeps concurrent processes apart.
fs::path style_temporary_path(const fs::path& target) {
    std::uint64_t n = g_temp_counter.fetch_add(1);
    fs::path tmp = target;
    tmp.replace_extension(fmt::format("{}-{}.tmp", static_cast<long long>(::getpid()), n));
    return tmp;
}

base::Result<void, FileError> replace_file(const fs::path& target, std::string_view bytes) {
    // Part of the contract is that a failed write carries on silently, so the directory step
    // only prepares; the write below reports what matters.
    (void)os::files::ensure_directory(target.parent_path(), 0700);
    fs::path tmp = style_temporary_path(target);
    TAVIK_TRY(write_all(tmp, bytes));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return base::failure(errno_error(errno, "rename", tmp));
    return {};
}

// The mutex is held for as long as the returned object lives, so the caller must keep it. It is
// not recursive: a thread already holding it must not ask again.
std::unique_lock<std::mutex> lock_sample_edits() { return std::unique_lock<std::mutex>(g_sample_mutex); }

StyleFiles::StyleFiles(fs::path outbox_dir) : outbox_dir_(std::move(outbox_dir)) {}

fs::path StyleFiles::samples_dir() const {
    // "a/outbox/" names the same directory as "a/outbox".
    fs::path dir = outbox_dir_.has_filename() ? outbox_dir_ : outbox_dir_.parent_path();
    fs::path parent = dir.parent_path();
    // A bare relative "outbox" has no parent, so the samples go inside it as
    // "outbox/style_samples"; "a/outbox" gives "a/style_samples".
    if (parent.empty()) return dir / "style_samples";
    return parent / "style_samples";
}

std::optional<StyleState> StyleFiles::load_style_state() const {
    auto text = os::files::read_file(state_path());
    if (!text) return std::nullopt;
    return parse_style_state(*text);
}

// A state that cannot be serialized leaves the stored file as it was, and a failed write is
// dropped without telling the caller.
void StyleFiles::save_style_state(const StyleState& state) const {
    std::string text = serialize_style_state(state);
    if (text.empty()) return;
    (void)replace_file(state_path(), text);
}

// A missing, unreadable or foreign state is replaced by the default for user_id, and the flag
// passed to change says whether the user's own state was found. The callback runs with the mutex
// held, so it must not call this method again. The returned state is the changed one even when
// saving failed.
StyleState StyleFiles::update_style_state(const std::string& user_id,
                                    const std::function<void(StyleState&, bool)>& change) const {
    std::lock_guard<std::mutex> guard(g_state_mutex);
    auto stored = load_style_state();
    bool own = stored && stored->user_id == user_id;
    StyleState state = own ? std::move(*stored) : default_style_state(user_id);
    change(state, own);
    save_style_state(state);
    return state;
}

void StyleFiles::remove_style_state() const {
    remove_quietly(state_path());
    remove_style_samples();
}

void StyleFiles::remove_style_samples() const {
    std::error_code ec;
    fs::remove_all(samples_dir(), ec);
}

// One entry that is not a string voids the whole list, just as a missing or broken file does; each
// user then counts as not having acknowledged.
std::vector<std::string> StyleFiles::read_style_acks() const {
    auto text = os::files::read_file(ack_path());
    if (!text) return {};
    auto doc = base::parse_json_strict(*text);
    if (!doc || !doc->is_array()) return {};
    std::vector<std::string> keys;
    for (const auto& v : *doc) {
        if (!v.is_string()) return {};
        keys.push_back(v.get<std::string>());
    }
    return keys;
}

bool StyleFiles::style_acknowledged(std::string_view user_id) const {
    auto keys = read_style_acks();
    return std::find(keys.begin(), keys.end(), style_ack_key(user_id)) != keys.end();
}

void StyleFiles::acknowledge_style(std::string_view user_id) const {
    auto keys = read_style_acks();
    std::string key = style_ack_key(user_id);
    // Returning early keeps the list free of duplicates and spares a rewrite of the file.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(std::move(key));
    base::Json list = keys;
    auto text = base::to_json_sorted(list);
    if (!text) return;
    (void)replace_file(ack_path(), *text);
}

base::Result<void, FileError> StyleFiles::ensure_samples_dir() const {
    return os::files::ensure_directory(samples_dir(), 0700);
}

// Unlike replace_file, this does not create the directory; ensure_samples_dir has to have run, or
// the open fails. Unlike the state writes, its failures reach the caller.
base::Result<void, FileError> StyleFiles::write_style_sample(const fs::path& path, const Sample& sample) const {
    std::string text = serialize_sample(sample);
    if (text.empty()) return base::failure(FileError{EINVAL, "sample text is not UTF-8: " + path.string()});
    fs::path tmp = style_temporary_path(path);
    TAVIK_TRY(write_all(tmp, text));
    if (::rename(tmp.c_str(), path.c_str()) != 0) return base::failure(errno_error(errno, "rename", tmp));
    return {};
}

std::optional<Sample> StyleFiles::parse_style_sample(const fs::path& path) const {
    auto text = os::files::read_file(path);
    if (!text) return std::nullopt;
    return parse_sample(*text);
}

// Several files may carry one id under different times, hence a list. A missing directory gives an
// empty one, and a scan that fails midway returns what it had found.
std::vector<fs::path> StyleFiles::files_of_sample(std::string_view id) const {
    std::vector<fs::path> out;
    if (!valid_sample_id(id)) return out;
    std::error_code ec;
    fs::directory_iterator it(samples_dir(), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto found = sample_id_of(it->path().filename().string());
        if (found && *found == id) out.push_back(it->path());
    }
    return out;
}

// Directory order is unspecified, so when several files share the id, which of them comes back is
// not fixed.
std::optional<fs::path> StyleFiles::find_style_sample(std::string_view id) const {
    auto files = files_of_sample(id);
    if (files.empty()) return std::nullopt;
    return files.front();
}

// Listing also cleans up: a sample file that is unreadable, too old, of another user or of an
// unknown kind is deleted on the way.
std::vector<StoredSample> StyleFiles::list_samples(const std::string& user_id, std::int64_t now_ms) const {
    std::vector<StoredSample> kept;
    std::error_code ec;
    fs::directory_iterator it(samples_dir(), ec);
    if (ec) return kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // Skipping other extensions spares the ".tmp" files of writes still in progress, which the
        // check below would delete as unreadable.
        if (path.extension() != ".json") continue;
        std::error_code sec;
        // Only plain files are samples; a link is never followed (nor deleted).
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        auto sample = parse_style_sample(path);
        // The null test must come first, since the others read the sample. An age of exactly
        // kSampleMaxAgeMs already counts as too old, while a time in the future gives a negative
        // age and passes. The saturating subtraction keeps an extreme at_ms from overflowing.
        if (!sample || base::sat_sub(now_ms, sample->at_ms) >= kSampleMaxAgeMs || sample->user_id != user_id ||
            !is_sample_kind_word(sample->kind)) {
            remove_quietly(path);
            continue;
        }
        kept.push_back(StoredSample{path, std::move(*sample)});
    }
    // Oldest first; equal times fall back to the path, so the result does not depend on directory
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const StoredSample& a, const StoredSample& b) {
        if (a.sample.at_ms != b.sample.at_ms) return a.sample.at_ms < b.sample.at_ms;
        return a.path < b.path;
    });
    return kept;
}

}  // namespace tavik::core::style
