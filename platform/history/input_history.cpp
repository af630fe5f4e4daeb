// Input history entry files. Every call works on the files: nothing is kept in memory.
#include "platform/history/input_history.h"

#include "base/json.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "platform/account/local_account.h"
#include "platform/history/entry_file_reader.h"
#include "platform/settings/tavik_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace tavik::platform {
namespace fs = std::filesystem;

namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& overrideSlot() {
    static std::optional<fs::path> v;
    return v;
}
std::optional<InputHistory::StyleSink>& sinkSlot() {
    static std::optional<InputHistory::StyleSink> v;
    return v;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_white_space(s)); }

// The millisecond prefix of an entry file name: the first non-empty piece between hyphens of the
// name without its extension, as a signed decimal (optional sign, at least one digit, no overflow).
std::optional<std::int64_t> millisecondPrefix(std::string_view stem) {
    std::size_t start = 0;
    while (start < stem.size() && stem[start] == '-') ++start;
    if (start == stem.size()) return std::nullopt;
    std::size_t end = stem.find('-', start);
    std::string_view piece = stem.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t digits = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        digits = digits * 10 + static_cast<unsigned>(c - '0');  // exact up to 18 digits
    }
    if (piece.size() <= 18) return static_cast<std::int64_t>(digits);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// Regular names that cannot reach outside the directory they are joined to.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// What the last listing of a history directory found, so that a record need not list thousands
// of files again while nothing in the directory changed and no kept file has aged out. A change
// by another process within the directory's timestamp granularity can hide from it; that only
// delays a prune until the next load, which always lists.
struct PruneMemo {
    fs::path dir;
    struct timespec mtime {};
    std::int64_t oldestKept = 0;  // smallest millisecond prefix of a kept file
    bool valid = false;
};

std::mutex& memoMutex() {
    static std::mutex m;
    return m;
}
PruneMemo& memo() {
    static PruneMemo m;
    return m;
}

std::optional<struct timespec> directoryMtime(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The entry files' names ("*.json") of an open directory, in one block of text: each name ends
// with a NUL, so that openat and unlinkat take it where it lies.
struct Listing {
    struct Name {
        std::size_t offset = 0;
        std::size_t size = 0;
        unsigned char type = DT_UNKNOWN;  // as the directory tells it; DT_UNKNOWN where it cannot
    };
    std::string text;
    std::vector<Name> names;

    const char* c_str(const Name& n) const { return text.data() + n.offset; }
    std::string_view view(const Name& n) const { return {text.data() + n.offset, n.size}; }
    void add(std::string_view name, unsigned char type) {
        names.push_back({text.size(), name.size(), type});
        text.append(name.data(), name.size());
        text.push_back('\0');
    }
};

constexpr std::size_t kListingBatch = 64 * 1024;  // bytes of directory entries per getdents64

// Reads the next batch of `dirfd`'s entries into `buf` (kListingBatch bytes) and hands each entry
// file's name ("*.json") and type to `each`; false at the end of the listing or on an error.
template <class Each>
bool listNext(int dirfd, char* buf, Each&& each) {
    ssize_t n;
    while ((n = ::getdents64(dirfd, buf, kListingBatch)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    for (ssize_t pos = 0; pos < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buf + pos);
        pos += d->d_reclen;
        const std::string_view name = d->d_name;
        if (name.size() > 5 && name.ends_with(".json")) each(name, d->d_type);
    }
    return true;
}

// Lists `dirfd` from its start; what was listed when a read fails.
Listing listEntries(int dirfd) {
    Listing out;
    std::unique_ptr<char[]> buf(new char[kListingBatch]);
    while (listNext(dirfd, buf.get(), [&](std::string_view name, unsigned char type) { out.add(name, type); })) {
    }
    return out;
}

// The listing of `dir`; empty when it cannot be opened.
Listing listEntries(const fs::path& dir) {
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return {};
    Listing out = listEntries(dirfd);
    ::close(dirfd);
    return out;
}

// Deletes the names older than `cutoffMs` (or without a millisecond prefix) and keeps the rest.
void pruneListing(int dirfd, Listing& listing, std::int64_t cutoffMs, std::int64_t& oldestKept, bool& complete) {
    oldestKept = INT64_MAX;
    complete = true;
    auto kept = listing.names.begin();
    for (const auto& name : listing.names) {
        auto ms = millisecondPrefix(listing.view(name).substr(0, name.size - 5));
        if (!ms || *ms < cutoffMs) {
            if (::unlinkat(dirfd, listing.c_str(name), 0) != 0 && errno != ENOENT) complete = false;
            continue;
        }
        oldestKept = std::min(oldestKept, *ms);
        *kept++ = name;
    }
    listing.names.erase(kept, listing.names.end());
}

void rememberListing(const fs::path& dir, std::optional<struct timespec> mtime, std::int64_t oldestKept, bool complete) {
    std::lock_guard lock(memoMutex());
    memo() = PruneMemo{dir, mtime.value_or(timespec{}), oldestKept, mtime.has_value() && complete};
}

// Entry files are never rewritten: each has a name of its own, so a reader that meets a file
// being written can only see it whole (after the rename) or not at all. They are not synced:
// losing the newest entry to a power cut is the price of a record that does not wait on the disk.
base::Result<void, InputHistory::Error> writeEntryFile(const fs::path& path, std::string_view bytes) {
    fs::path temp = os::files::temporary_path_for(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::failure(InputHistory::Error{errno, "cannot create the entry file " + path.string()});
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return base::failure(InputHistory::Error{code, "cannot write the entry file " + path.string()});
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return base::failure(InputHistory::Error{code, "cannot store the entry file " + path.string()});
    }
    return {};
}

// The cores this process may run on (a process pinned to two gets two threads, not four).
std::size_t usableCores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::string_view InputHistory::rawValue(Kind kind) {
    switch (kind) {
        case Kind::translate: return "translate";
        case Kind::reply: return "reply";
        case Kind::voice: return "voice";
        case Kind::rewrite: return "rewrite";
        case Kind::compose: return "compose";
    }
    return "voice";
}

std::optional<InputHistory::Kind> InputHistory::kindFromRaw(std::string_view raw) {
    for (Kind k : allKinds())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

const std::vector<InputHistory::Kind>& InputHistory::allKinds() {
    static const std::vector<Kind> all{Kind::translate, Kind::reply, Kind::voice, Kind::rewrite, Kind::compose};
    return all;
}

int InputHistory::rawValue(Retention retention) {
    switch (retention) {
        case Retention::oneDay: return 1;
        case Retention::sevenDays: return 7;
        case Retention::thirtyDays: return 30;
        case Retention::forever: return 0;
    }
    return 7;
}

std::optional<InputHistory::Retention> InputHistory::retentionFromRaw(std::int64_t days) {
    for (Retention r : allRetentions())
        if (rawValue(r) == days) return r;
    return std::nullopt;
}

const std::vector<InputHistory::Retention>& InputHistory::allRetentions() {
    static const std::vector<Retention> all{Retention::oneDay, Retention::sevenDays, Retention::thirtyDays,
                                            Retention::forever};
    return all;
}

std::optional<std::int64_t> InputHistory::cutoff(Retention retention, std::int64_t now) {
    if (retention == Retention::forever) return std::nullopt;
    return base::sat_sub(now, base::sat_mul(rawValue(retention), 86400000));
}

void InputHistory::setDirectoryOverride(std::optional<fs::path> dir) {
    std::lock_guard lock(hooksMutex());
    overrideSlot() = std::move(dir);
}

std::optional<fs::path> InputHistory::directoryOverride() {
    std::lock_guard lock(hooksMutex());
    return overrideSlot();
}

void InputHistory::setStyleSink(std::optional<StyleSink> sink) {
    std::lock_guard lock(hooksMutex());
    sinkSlot() = std::move(sink);
}

std::optional<InputHistory::StyleSink> InputHistory::styleSink() {
    std::lock_guard lock(hooksMutex());
    return sinkSlot();
}

std::optional<fs::path> InputHistory::historyDirectory(bool create) {
    std::optional<fs::path> dir = directoryOverride();
    if (!dir) {
        auto partition = LocalAccount::directory(create);
        if (!partition) return std::nullopt;
        dir = *partition / "history";
    }
    if (create) (void)os::files::ensure_directory(*dir);
    return dir;
}

std::string InputHistory::fileName(const Entry& entry) {
    return std::to_string(entry.createdAt) + "-" + entry.id + ".json";
}

std::optional<std::string> InputHistory::encode(const Entry& entry) {
    base::OrderedJson j = base::OrderedJson::object();
    j["id"] = entry.id;
    j["kind"] = std::string(rawValue(entry.kind));
    j["source"] = entry.source;
    j["result"] = entry.result;
    j["createdAt"] = base::seconds_since_2001_from_ms_since_1970(entry.createdAt);
    if (entry.raw) j["raw"] = *entry.raw;
    auto text = base::to_json_ordered(j);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

namespace {

// Entry files as encode() writes them: the members in its order, no blanks, strings without \u
// escapes. Reads such a file in one pass; anything else (another order, blanks, \u escapes, a
// null raw, a fault) answers nullopt and is left to the strict parser, which alone decides what
// is refused. Whatever is read here is what the strict parser would give.
class CanonicalEntry {
    static_assert(std::endian::native == std::endian::little, "the word-at-a-time scans read bytes lowest first");

public:
    explicit CanonicalEntry(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    struct Fields {
        std::string id, kind, source, result;
        double createdAt = 0;
        std::optional<std::string> raw;
    };

    std::optional<Fields> read() {
        Fields f;
        if (!literal("{\"id\":") || !string(f.id) || !literal(",\"kind\":") || !string(f.kind) ||
            !literal(",\"source\":") || !string(f.source) || !literal(",\"result\":") || !string(f.result) ||
            !literal(",\"createdAt\":") || !number(f.createdAt))
            return std::nullopt;
        if (literal(",\"raw\":") && !string(f.raw.emplace())) return std::nullopt;
        if (!literal("}") || p_ != end_) return std::nullopt;
        return f;
    }

private:
    bool literal(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::string_view(p_, s.size()) != s) return false;
        p_ += s.size();
        return true;
    }

    // Well-formed UTF-8 by the table of Unicode 3.9 (what the strict parser checks).
    static std::size_t sequence(const unsigned char* p, const unsigned char* end) {
        const unsigned char c = p[0];
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        else return 0;
        if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi) return 0;
        for (std::size_t i = 2; i < n; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return 0;
        return n;
    }

    // The end of the run of ASCII from `p` that a string takes as it is (no quote, backslash or
    // control character), eight bytes at a time; the first byte that needs a look, or `end`.
    static const unsigned char* plainAscii(const unsigned char* p, const unsigned char* end) {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t quote = w ^ (ones * '"');
            const std::uint64_t backslash = w ^ (ones * '\\');
            // Per byte: its top bit, below 0x20, a quote, a backslash. Borrows only reach past a
            // byte that is itself marked, so the lowest mark is exact.
            const std::uint64_t marks = (w | ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                                         ((backslash - ones) & ~backslash)) &
                                        highs;
            if (marks) return p + std::countr_zero(marks) / 8;
            p += 8;
        }
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        return p;
    }

    bool string(std::string& out) {
        if (p_ == end_ || *p_ != '"') return false;
        const auto* p = reinterpret_cast<const unsigned char*>(p_ + 1);
        const auto* end = reinterpret_cast<const unsigned char*>(end_);
        const auto* run = p;
        auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
        while (p < end) {
            p = plainAscii(p, end);
            if (p == end) break;
            const unsigned char c = *p;
            if (c == '"') {
                flush();
                p_ = reinterpret_cast<const char*>(p + 1);
                return true;
            }
            if (c < 0x20) return false;
            if (c < 0x80 && c != '\\') {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                // Text in CJK scripts is long runs of three-byte sequences: those whose lead is
                // neither E0 (may be overlong) nor ED (may be a surrogate) are checked four bytes
                // at a time, the rest by the table.
                do {
                    std::uint32_t w;
                    if (end - p >= 4 && (std::memcpy(&w, p, 4), (w & 0xC0C0F0) == 0x8080E0) && (w & 0x0F) != 0 &&
                        (w & 0x0F) != 0x0D) {
                        p += 3;
                        continue;
                    }
                    const std::size_t n = sequence(p, end);
                    if (n == 0) return false;
                    p += n;
                } while (p < end && *p >= 0x80);
                continue;
            }
            flush();
            if (end - p < 2) return false;
            switch (p[1]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: return false;  // \u and anything else
            }
            p += 2;
            run = p;
        }
        return false;
    }

    // A JSON number read as the strict parser reads it and then widens it to a double: an integer
    // token as a 64-bit integer, anything else as the nearest double.
    bool number(double& out) {
        const char* start = p_;
        const char* p = p_;
        auto digits = [&] {
            const char* d = p;
            while (p < end_ && *p >= '0' && *p <= '9') ++p;
            return p - d;
        };
        if (p < end_ && *p == '-') ++p;
        if (p < end_ && *p == '0') ++p;
        else if (digits() == 0) return false;
        bool integer = true;
        if (p < end_ && *p == '.') {
            ++p;
            if (digits() == 0) return false;
            integer = false;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            if (digits() == 0) return false;
            integer = false;
        }
        std::from_chars_result r{};
        if (!integer) {
            r = std::from_chars(start, p, out);
        } else if (*start == '-') {
            std::int64_t v = 0;
            r = std::from_chars(start, p, v);
            out = static_cast<double>(v);
        } else {
            std::uint64_t v = 0;
            r = std::from_chars(start, p, v);
            out = static_cast<double>(v);
        }
        if (r.ec != std::errc() || r.ptr != p) return false;  // out of range: the strict parser decides
        p_ = p;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<InputHistory::Entry> InputHistory::decode(std::string_view bytes) {
    if (auto f = CanonicalEntry(bytes).read()) {
        auto k = kindFromRaw(f->kind);
        auto ms = base::ms_since_1970_from_seconds_since_2001(f->createdAt);
        if (!k || !ms) return std::nullopt;
        Entry e;
        e.id = std::move(f->id);
        e.kind = *k;
        e.source = std::move(f->source);
        e.result = std::move(f->result);
        e.createdAt = *ms;
        e.raw = std::move(f->raw);
        return e;
    }
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto r = base::JsonObjectReader::of(doc.value());
    if (!r) return std::nullopt;
    auto id = r->get_string("id");
    auto kind = r->get_string("kind");
    auto source = r->get_string("source");
    auto result = r->get_string("result");
    auto created = r->get_double("createdAt");
    auto raw = r->nullable_string("raw");
    if (!id || !kind || !source || !result || !created || !raw) return std::nullopt;
    auto k = kindFromRaw(kind.value());
    auto ms = base::ms_since_1970_from_seconds_since_2001(created.value());
    if (!k || !ms) return std::nullopt;
    Entry e;
    e.id = std::move(id).value();
    e.kind = *k;
    e.source = std::move(source).value();
    e.result = std::move(result).value();
    e.createdAt = *ms;
    e.raw = std::move(raw).value();
    return e;
}

std::vector<fs::path> InputHistory::historyFiles() {
    std::vector<fs::path> files;
    auto dir = historyDirectory(false);
    if (!dir) return files;
    Listing listing = listEntries(*dir);
    for (const auto& name : listing.names) files.push_back(*dir / listing.view(name));
    return files;
}

std::optional<InputHistory::Retention> InputHistory::pruneRetention() {
    auto store = TavikSettings::store();
    // Without the suite nothing can be told about the user's choice, and a choice that cannot be
    // read must never shorten what is kept.
    if (!store) return std::nullopt;
    auto value = store->object(retentionKey);
    if (!value) return defaultRetention;
    auto days = store->integer(retentionKey);
    if (!days) return std::nullopt;
    auto r = retentionFromRaw(*days);
    if (!r) return std::nullopt;
    return r;
}

InputHistory::Retention InputHistory::retention() {
    auto store = TavikSettings::store();
    if (!store) return defaultRetention;
    auto days = store->integer(retentionKey);
    if (!days) return defaultRetention;
    return retentionFromRaw(*days).value_or(defaultRetention);
}

void InputHistory::setRetention(Retention retention) {
    auto store = TavikSettings::store();
    if (!store) return;
    (void)store->set(retentionKey, static_cast<std::int64_t>(rawValue(retention)));
}

void InputHistory::prune(std::int64_t now) {
    auto retention = pruneRetention();
    if (!retention) return;
    auto cut = cutoff(*retention, now);
    if (!cut) return;
    auto dir = historyDirectory(false);
    if (!dir) return;
    auto mtime = directoryMtime(*dir);
    if (!mtime) return;  // no directory: nothing to prune
    {
        std::lock_guard lock(memoMutex());
        const PruneMemo& m = memo();
        if (m.valid && m.dir == *dir && sameTime(m.mtime, *mtime) && *cut <= m.oldestKept) return;
    }
    int dirfd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    Listing listing = listEntries(dirfd);
    std::int64_t oldest = 0;
    bool complete = true;
    pruneListing(dirfd, listing, *cut, oldest, complete);
    ::close(dirfd);
    rememberListing(*dir, directoryMtime(*dir), oldest, complete);
}

base::Result<std::optional<std::string>, InputHistory::Error> InputHistory::record(
    Kind kind, std::string_view source, std::string_view result, std::optional<std::string_view> raw,
    std::int64_t now) {
    std::string trimmedResult = trimmed(result);
    if (trimmedResult.empty()) return std::optional<std::string>{};
    auto dir = historyDirectory(true);
    if (!dir) return base::failure(Error{ENOENT, "no shared container for the input history"});

    std::string trimmedSource = trimmed(source);
    prune(now);

    Entry entry;
    auto id = base::random_uuid(base::UuidCase::upper);
    if (!id) return base::failure(Error{EIO, "no randomness for an entry id"});
    entry.id = *id;
    entry.kind = kind;
    entry.source = trimmedSource;
    entry.result = trimmedResult;
    entry.createdAt = now;
    if (raw) {
        std::string r = trimmed(*raw);
        if (!r.empty()) entry.raw = std::move(r);
    }
    auto bytes = encode(entry);
    if (!bytes) return base::failure(Error{EINVAL, "the entry cannot be coded as JSON"});
    auto before = directoryMtime(*dir);
    TAVIK_TRY(writeEntryFile(*dir / fileName(entry), *bytes));
    {
        // The directory changed only by this entry: the last listing still holds.
        std::lock_guard lock(memoMutex());
        PruneMemo& m = memo();
        if (m.valid && before && m.dir == *dir && sameTime(m.mtime, *before)) {
            if (auto after = directoryMtime(*dir)) {
                m.mtime = *after;
                m.oldestKept = std::min(m.oldestKept, now);
            } else {
                m.valid = false;
            }
        }
    }

    // The sample is taken once the entry is stored, so a failed record leaves no sample behind.
    std::optional<std::string> sampleId;
    if (auto sink = styleSink(); sink && sink->counts && sink->counts(kind, trimmedSource)) {
        if (auto sid = base::random_uuid(base::UuidCase::upper)) {
            if (sink->note) sink->note(*sid, kind, trimmedSource, trimmedResult);
            sampleId = *sid;
        }
    }
    return sampleId;
}

namespace {

// One batch of the directory's listing on its way to the readers, with what they made of it.
struct ListedBatch {
    Listing listing;
    std::vector<std::optional<InputHistory::Entry>> decoded;
};

// The listing handed to the readers batch by batch as the directory is read, so that reading
// starts with the first batch rather than after the last.
class ListingFeed {
public:
    struct Run {
        ListedBatch* batch;
        std::size_t begin, count;
    };

    void add(std::unique_ptr<ListedBatch> batch) {
        batch->decoded.resize(batch->listing.names.size());
        {
            std::lock_guard lock(m_);
            batches_.push_back(std::move(batch));
        }
        cv_.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(m_);
            listed_ = true;
        }
        cv_.notify_all();
    }
    // The next run of at most `most` names, waiting for the listing; nullopt once all are taken.
    std::optional<Run> take(std::size_t most) {
        std::unique_lock lock(m_);
        for (;;) {
            while (next_ < batches_.size() && offset_ == batches_[next_]->listing.names.size()) ++next_, offset_ = 0;
            if (next_ < batches_.size()) {
                ListedBatch* b = batches_[next_].get();
                Run run{b, offset_, std::min(most, b->listing.names.size() - offset_)};
                offset_ += run.count;
                return run;
            }
            if (listed_) return std::nullopt;
            cv_.wait(lock);
        }
    }
    // Every batch, once the readers are done.
    const std::vector<std::unique_ptr<ListedBatch>>& batches() const { return batches_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<ListedBatch>> batches_;
    std::size_t next_ = 0, offset_ = 0;
    bool listed_ = false;
};

}  // namespace

std::vector<InputHistory::Entry> InputHistory::load(std::int64_t now) {
    auto dir = historyDirectory(false);
    if (!dir) return {};
    int dirfd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return {};
    std::optional<std::int64_t> cut;
    if (auto retention = pruneRetention()) cut = cutoff(*retention, now);
    // What `*dir / name` gives, built from one string rather than by copying the directory's parts.
    std::string prefix = dir->native();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';

    // One listing serves the prune and the reading. Threads take runs of names as they get to
    // them, so that one held up by the scheduler leaves its share to the others.
    ListingFeed feed;
    constexpr std::size_t kRun = EntryFileReader::kBatch;
    auto work = [&](EntryFileReader::Mode mode) {
        EntryFileReader reader(dirfd, mode);
        std::array<EntryFileReader::File, kRun> files;
        while (auto run = feed.take(kRun)) {
            Listing& listing = run->batch->listing;
            for (std::size_t k = 0; k < run->count; ++k) {
                const Listing::Name& name = listing.names[run->begin + k];
                files[k] = {listing.c_str(name), name.type};
            }
            reader.read(std::span(files.data(), run->count), [&](std::size_t k, std::optional<std::string_view> bytes) {
                if (!bytes) return;
                std::optional<Entry>& e = run->batch->decoded[run->begin + k];
                e = decode(*bytes);
                if (!e) return;
                const std::string_view file = listing.view(listing.names[run->begin + k]);
                std::string& from = e->loadedFrom.emplace();
                from.reserve(prefix.size() + file.size());
                from.append(prefix).append(file);
            });
        }
    };
    // Reading and decoding thousands of small files dominates the opening of the history page;
    // a few threads share it, once there are enough names to share.
    const std::size_t threads = std::min<std::size_t>(usableCores(), 4);
    std::vector<std::thread> helpers;

    std::size_t count = 0;
    std::int64_t oldestKept = INT64_MAX;
    std::vector<std::string> doomed;  // names older than the retention, deleted once listed
    {
        std::unique_ptr<char[]> buf(new char[kListingBatch]);
        for (;;) {
            auto batch = std::make_unique<ListedBatch>();
            Listing& listing = batch->listing;
            const bool more = listNext(dirfd, buf.get(), [&](std::string_view name, unsigned char type) {
                if (cut) {
                    auto ms = millisecondPrefix(name.substr(0, name.size() - 5));
                    if (!ms || *ms < *cut) {
                        doomed.emplace_back(name);
                        return;
                    }
                    oldestKept = std::min(oldestKept, *ms);
                }
                listing.add(name, type);
            });
            if (!more) break;
            count += listing.names.size();
            feed.add(std::move(batch));
            if (helpers.empty() && count >= 256)
                for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, EntryFileReader::Mode::batched);
        }
        feed.finish();
    }
    if (cut) {
        bool complete = true;
        for (const auto& name : doomed)
            if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) complete = false;
        rememberListing(*dir, directoryMtime(*dir), oldestKept, complete);
    }
    // A batch costs one call into the kernel once its ring is set up; a few files are read sooner
    // without one.
    work(count >= 2 * kRun ? EntryFileReader::Mode::batched : EntryFileReader::Mode::plain);
    for (auto& h : helpers) h.join();
    ::close(dirfd);

    // Sorting the keys moves each entry once; the sort makes the same comparisons, so entries of
    // the same time keep the order a sort of the entries themselves gave them.
    struct Key {
        std::int64_t createdAt;
        std::optional<Entry>* entry;
    };
    std::vector<Key> order;
    order.reserve(count);
    for (const auto& batch : feed.batches())
        for (auto& e : batch->decoded)
            if (e) order.push_back({e->createdAt, &e});
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) { return a.createdAt > b.createdAt; });
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const Key& k : order) entries.push_back(std::move(**k.entry));
    return entries;
}

void InputHistory::delete_(const Entry& entry) {
    auto dir = historyDirectory(false);
    if (!dir) return;
    if (entry.loadedFrom) {
        // Only a file of the current partition's history, and only an entry file.
        const fs::path p(*entry.loadedFrom);
        if (p.parent_path() == *dir && p.extension() == ".json") ::unlink(p.c_str());
        return;
    }
    std::string name = fileName(entry);
    if (!isPlainFileName(entry.id) || !isPlainFileName(name)) return;
    ::unlink((*dir / name).c_str());
}

void InputHistory::removeAll() {
    for (const auto& file : historyFiles()) ::unlink(file.c_str());
}

void InputHistory::reviseStyleSample(const std::optional<std::string>& sampleId, const std::string& text) {
    if (!sampleId) return;
    if (auto sink = styleSink(); sink && sink->revise) sink->revise(*sampleId, text);
}

void InputHistory::withdrawStyleSample(const std::optional<std::string>& sampleId) {
    if (!sampleId) return;
    if (auto sink = styleSink(); sink && sink->withdraw) sink->withdraw(*sampleId);
}

}  // namespace tavik::platform
