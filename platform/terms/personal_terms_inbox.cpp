// The personal-terms inbox protocol.
#include "platform/terms/personal_terms_inbox.h"

#include "base/json.h"
#include "base/time.h"
#include "base/uuid.h"
#include "os/container/container.h"
#include "platform/terms/personal_terms.h"
#include "platform/terms/term_text.h"
#include "platform/trace/trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

namespace tavik::platform {
namespace fs = std::filesystem;

namespace {

// Carries terms from the keyboard to the vocabulary through two JSON files in the container root.
// post rewrites the inbox with the entries that pending still lets through plus the new one;
// absorb passes the pending texts to PersonalTerms::addTexts and then records the inbox ids. Both
// sides share pending, so they agree on what is still to be taken. The readers report an
// unreadable file as an empty value with a flag, and that flag must reach writeFile, which moves
// the old bytes aside before writing.
template <class T>
struct Read {
    T value{};
    bool undecodable = false;  // present but unreadable: moved aside before it is written over
};

// ENOENT is the ordinary case of no inbox yet and is not flagged. Any other read error, like a
// failed decode, sets the flag so that the next write keeps the old bytes.
Read<std::vector<PersonalTermsInbox::Entry>> readInbox(const fs::path& path) {
    auto bytes = os::files::read_file(path);
    if (!bytes) return {{}, bytes.error().code != ENOENT};
    auto v = PersonalTermsInbox::decodeInbox(bytes.value());
    if (!v) return {{}, true};
    return {std::move(*v), false};
}

// An unreadable record reads as one without ids or clearing time, so every inbox entry then counts
// as pending.
Read<PersonalTermsInbox::Absorbed> readAbsorbed(const fs::path& path) {
    auto bytes = os::files::read_file(path);
    if (!bytes) return {{}, bytes.error().code != ENOENT};
    auto v = PersonalTermsInbox::decodeAbsorbed(bytes.value());
    if (!v) return {{}, true};
    return {std::move(*v), false};
}

base::Result<void, PersonalTermsInbox::Error> writeFile(const fs::path& path, const std::optional<std::string>& bytes,
                                                        bool undecodable, std::int64_t now) {
    // Checked before the move, so a list that cannot be encoded leaves the file on disk where it
    // was.
    if (!bytes) return base::failure(PersonalTermsInbox::Error{EINVAL, "the inbox cannot be coded as JSON"});
    if (undecodable) {
        auto aside = os::files::move_aside(path, now);
        // ENOENT means the file has gone since it was read and there is nothing to keep. Any other
        // failure stops here, before the unreadable bytes could be overwritten.
        if (!aside && aside.error().code != ENOENT) return base::failure(std::move(aside).error());
    }
    return os::files::write_atomically(path, *bytes);
}

std::optional<std::int64_t> mtimeMs(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    return base::sat_add(base::sat_mul(st.st_mtim.tv_sec, 1000), st.st_mtim.tv_nsec / 1000000);
}

}  // namespace

// All or nothing: one bad entry rejects the whole list, so readInbox flags the file instead of
// letting a later write silently drop that entry.
std::optional<std::vector<PersonalTermsInbox::Entry>> PersonalTermsInbox::decodeInbox(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto arr = base::JsonArrayReader::of(doc.value());
    if (!arr) return std::nullopt;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < arr->size(); ++i) {
        auto obj = arr->get_object(i);
        if (!obj) return std::nullopt;
        auto id = obj->get_string("id");
        auto text = obj->get_string("text");
        auto added = obj->get_double("addedAt");
        if (!id || !text || !added) return std::nullopt;
        // The file holds seconds since 2001, with fractions, while Entry holds milliseconds since
        // 1970: 1.5 becomes 978307201500.
        auto ms = base::ms_since_1970_from_seconds_since_2001(added.value());
        if (!ms) return std::nullopt;
        entries.push_back(Entry{std::move(id).value(), std::move(text).value(), *ms});
    }
    return entries;
}

std::optional<std::string> PersonalTermsInbox::encodeInbox(const std::vector<Entry>& entries) {
    base::OrderedJson arr = base::OrderedJson::array();
    for (const auto& e : entries) {
        base::OrderedJson o = base::OrderedJson::object();
        o["id"] = e.id;
        o["text"] = e.text;
        o["addedAt"] = base::seconds_since_2001_from_ms_since_1970(e.addedAt);
        arr.push_back(std::move(o));
    }
    auto text = base::to_json_ordered(arr);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

std::optional<PersonalTermsInbox::Absorbed> PersonalTermsInbox::decodeAbsorbed(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto obj = base::JsonObjectReader::of(doc.value());
    if (!obj) return std::nullopt;
    auto ids = obj->get_array("ids");
    auto cleared = obj->opt_double("clearedAt");
    // Two levels: cleared itself fails on a bad value, while a missing clearedAt succeeds with an
    // empty optional and means the inbox was never cleared.
    if (!ids || !cleared) return std::nullopt;
    Absorbed a;
    for (std::size_t i = 0; i < ids->size(); ++i) {
        auto id = ids->get_string(i);
        if (!id) return std::nullopt;
        a.ids.push_back(std::move(id).value());
    }
    if (cleared.value()) {
        auto ms = base::ms_since_1970_from_seconds_since_2001(*cleared.value());
        if (!ms) return std::nullopt;
        a.clearedAt = *ms;
    }
    return a;
}

std::optional<std::string> PersonalTermsInbox::encodeAbsorbed(const Absorbed& absorbed) {
    base::OrderedJson o = base::OrderedJson::object();
    o["ids"] = absorbed.ids;
    if (absorbed.clearedAt) o["clearedAt"] = base::seconds_since_2001_from_ms_since_1970(*absorbed.clearedAt);
    auto text = base::to_json_ordered(o);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

std::vector<PersonalTermsInbox::Entry> PersonalTermsInbox::pending(const std::vector<Entry>& inbox,
                                                                   const Absorbed& absorbed) {
    std::unordered_set<std::string> taken(absorbed.ids.begin(), absorbed.ids.end());
    std::vector<Entry> out;
    for (const auto& e : inbox) {
        if (taken.count(e.id)) continue;
        // Inclusive: with a clearing time of 100, entries stamped 99 and 100 are hidden and 101 is
        // kept.
        if (absorbed.clearedAt && e.addedAt <= *absorbed.clearedAt) continue;
        out.push_back(e);
    }
    return out;
}

bool PersonalTermsInbox::post(std::string_view text, std::int64_t now) {
    // Normalised before measuring, so surrounding and repeated blanks do not use up the length
    // limit.
    std::string t = term_text::normalize(text);
    if (t.empty() || term_text::characterCount(t) > PersonalTerms::maxLength) return false;
    auto root = os::container::group_container();
    if (!root) return false;
    auto absorbed = readAbsorbed(*root / std::string(absorbedName));
    auto inboxPath = *root / std::string(inboxName);
    auto inbox = readInbox(inboxPath);
    // Only pending entries are carried over. This is where absorbed ones leave the inbox, since
    // absorb does not edit that file.
    std::vector<Entry> entries = pending(inbox.value, absorbed.value);
    auto id = base::random_uuid(base::UuidCase::upper);
    if (!id) return false;
    entries.push_back(Entry{*id, std::move(t), now});
    // Drops from the front, where the earliest posts are: 1001 entries lose the first one.
    if (entries.size() > maxEntries) entries.erase(entries.begin(), entries.end() - maxEntries);
    return writeFile(inboxPath, encodeInbox(entries), inbox.undecodable, now).ok();
}

std::vector<std::string> PersonalTermsInbox::pendingTexts() {
    auto root = os::container::group_container();
    if (!root) return {};
    auto absorbed = readAbsorbed(*root / std::string(absorbedName));
    auto inbox = readInbox(*root / std::string(inboxName));
    std::vector<std::string> texts;
    for (auto& e : pending(inbox.value, absorbed.value)) texts.push_back(std::move(e.text));
    return texts;
}

std::optional<std::int64_t> PersonalTermsInbox::modifiedAt() {
    auto root = os::container::group_container();
    if (!root) return std::nullopt;
    auto a = mtimeMs(*root / std::string(inboxName));
    auto b = mtimeMs(*root / std::string(absorbedName));
    if (a && b) return std::max(*a, *b);
    // With one file missing the other's time stands alone; with neither the result is nullopt.
    return a ? a : b;
}

// Returns how many terms were added, not how many entries were taken: three pending texts of which
// one is a repeat give 2, yet all three ids are recorded.
base::Result<std::int64_t, PersonalTermsInbox::Error> PersonalTermsInbox::absorb(std::int64_t now) {
    auto root = os::container::group_container();
    if (!root) return std::int64_t{0};
    auto inbox = readInbox(*root / std::string(inboxName));
    auto absorbedPath = *root / std::string(absorbedName);
    auto absorbed = readAbsorbed(absorbedPath);
    std::vector<Entry> p = pending(inbox.value, absorbed.value);
    std::int64_t n = 0;
    if (!p.empty()) {
        std::vector<std::string> texts;
        texts.reserve(p.size());
        for (auto& e : p) texts.push_back(e.text);
        // Only once the vocabulary holds them are the entries listed as taken.
        n = TAVIK_TRY(PersonalTerms::addTexts(texts, now));
    }
    // Built from the inbox as read above, not added to the old ids. Ids that post has dropped
    // leave the record too, so it does not grow, and an entry posted after the read is not listed
    // and stays pending.
    Absorbed next;
    next.ids.reserve(inbox.value.size());
    for (const auto& e : inbox.value) next.ids.push_back(e.id);
    // Without this, entries from before the clearing that a late post writes back would become
    // pending again.
    next.clearedAt = absorbed.value.clearedAt;
    // An unchanged record is not rewritten, so modifiedAt does not move when there was nothing
    // new.
    if (!(next == absorbed.value))
        (void)writeFile(absorbedPath, encodeAbsorbed(next), absorbed.undecodable, now);
    if (n > 0) TraceLog::note("我的词：从键盘收件箱并进 " + std::to_string(n) + " 个");
    return n;
}

void PersonalTermsInbox::clear(std::int64_t now) {
    auto root = os::container::group_container();
    if (!root) return;
    ::unlink((*root / std::string(inboxName)).c_str());
    // The old record is read only for its undecodable flag. Its ids can go, because the new
    // clearing time hides entries stamped up to now.
    auto absorbedPath = *root / std::string(absorbedName);
    auto absorbed = readAbsorbed(absorbedPath);
    (void)writeFile(absorbedPath, encodeAbsorbed(Absorbed{{}, now}), absorbed.undecodable, now);
}

}  // namespace tavik::platform
