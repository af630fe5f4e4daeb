// Usage book files, upload batches, the cloud copy and the weekly summary.
#include "platform/usage/usage_stats.h"

#include "base/json.h"
#include "base/time.h"
#include "base/whitespace.h"
#include "platform/account/local_account.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace tavik::platform {
namespace fs = std::filesystem;
using base::sat_add;
using base::sat_sub;

namespace {

// A function-local static is built on first use, so an early caller cannot meet an unbuilt mutex.
// It guards overrideSlot, and a caller has to hold it for as long as it uses the reference that
// slot returns.
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& overrideSlot() {
    static std::optional<fs::path> v;
    return v;
}

// A key missing from the target starts at 0 through operator[], so counters from either side
// survive. Sums saturate rather than wrap, so a huge stored value cannot turn negative.
void addInto(std::map<std::string, std::int64_t>& to, const std::map<std::string, std::int64_t>& from) {
    for (const auto& [k, v] : from) to[k] = sat_add(to[k], v);
}

base::OrderedJson counterObject(const std::map<std::string, std::int64_t>& m) {
    base::OrderedJson o = base::OrderedJson::object();
    for (const auto& [k, v] : m) o[k] = v;
    return o;
}

// The field names and nesting here must match bookFromJson, which rejects the whole book when one
// day lacks counts, chars or voiceSeconds. A new field that is required on reading would make
// older files undecodable.
base::OrderedJson bookJson(const UsageStats::Book& book) {
    base::OrderedJson days = base::OrderedJson::object();
    for (const auto& [key, day] : book.days) {
        base::OrderedJson d = base::OrderedJson::object();
        d["counts"] = counterObject(day.counts);
        d["chars"] = counterObject(day.chars);
        d["voiceSeconds"] = day.voiceSeconds;
        days[key] = std::move(d);
    }
    base::OrderedJson o = base::OrderedJson::object();
    o["days"] = std::move(days);
    return o;
}

// All or nothing: one value that is not a 64-bit integer rejects the map, and through bookFromJson
// the whole book. Keys are not checked against the known kinds, so an unfamiliar one passes
// through.
std::optional<std::map<std::string, std::int64_t>> readCounters(const base::JsonObjectReader& day, std::string_view name) {
    auto obj = day.get_object(name);
    if (!obj) return std::nullopt;
    std::map<std::string, std::int64_t> out;
    for (const auto& [k, v] : obj->json().items()) {
        auto n = obj->get_int64(k);
        if (!n) return std::nullopt;
        out[k] = n.value();
    }
    return out;
}

// One malformed day fails the whole book instead of being dropped. A partial book would otherwise
// look valid and be written back over the file, losing the days that were skipped.
std::optional<UsageStats::Book> bookFromJson(const base::Json& value) {
    auto top = base::JsonObjectReader::of(value);
    if (!top) return std::nullopt;
    auto days = top->get_object("days");
    if (!days) return std::nullopt;
    UsageStats::Book book;
    for (const auto& [key, v] : days->json().items()) {
        auto d = days->get_object(key);
        if (!d) return std::nullopt;
        auto counts = readCounters(d.value(), "counts");
        auto chars = readCounters(d.value(), "chars");
        auto seconds = d->get_int64("voiceSeconds");
        if (!counts || !chars || !seconds) return std::nullopt;
        book.days[key] = UsageStats::Day{std::move(*counts), std::move(*chars), seconds.value()};
    }
    return book;
}

std::optional<std::string> dump(const base::OrderedJson& j) {
    auto text = base::to_json_ordered(j);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

template <class T>
struct Read {
    std::optional<T> value;    // nullopt when missing or undecodable
    bool undecodable = false;  // present but unreadable: moved aside before it is written over
};

template <class T>
Read<T> readFile(const fs::path& path, std::optional<T> (*decode)(std::string_view)) {
    auto bytes = os::files::read_file(path);
    // ENOENT is the ordinary case of a file not written yet. Another read error, such as a
    // permission failure, counts as undecodable even though no bytes were seen, so that writeFile
    // sets the file aside first.
    if (!bytes) return {std::nullopt, bytes.error().code != ENOENT};
    auto v = decode(bytes.value());
    if (!v) return {std::nullopt, true};
    return {std::move(v), false};
}

base::Result<void, UsageStats::Error> writeFile(const fs::path& path, const std::optional<std::string>& bytes,
                                                bool undecodable, std::int64_t now) {
    // Checked before the file is touched: when encoding failed, the old file stays in place under
    // its own name.
    if (!bytes) return base::failure(UsageStats::Error{EINVAL, "usage figures cannot be coded as JSON"});
    if (undecodable) {
        auto aside = os::files::move_aside(path, now);
        // ENOENT here means the file vanished after it was read, so there is nothing left to keep
        // and the write goes on. Another failure stops the write, since going on would replace the
        // unreadable contents.
        if (!aside && aside.error().code != ENOENT) return base::failure(std::move(aside).error());
    }
    return os::files::write_atomically(path, *bytes);
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Drops the undecodable flag, so it suits callers that only look at a book. Code that writes the
// same file back needs readBook, or an unreadable file would be replaced without being moved
// aside.
UsageStats::Book bookAt(const fs::path& path) {
    return UsageStats::readBook(path).book;
}

}  // namespace

// These strings are the counter keys inside the stored files. Changing one would leave existing
// counters under the old key, where count and charCount no longer find them.
std::string_view UsageStats::rawValue(Kind kind) {
    switch (kind) {
        case Kind::voice: return "voice";
        case Kind::translate: return "translate";
        case Kind::reply: return "reply";
        case Kind::write: return "write";
    }
    // Reached only by a value outside the four enumerators, for instance one made by a cast.
    return "voice";
}

std::optional<UsageStats::Kind> UsageStats::kindFromRaw(std::string_view raw) {
    for (Kind k : allKinds())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// kindFromRaw and the week sums of summary walk this list. A kind added to the enum but not here
// would still be recorded, yet could not be parsed back and would be missing from the week
// figures.
const std::vector<UsageStats::Kind>& UsageStats::allKinds() {
    static const std::vector<Kind> all{Kind::voice, Kind::translate, Kind::reply, Kind::write};
    return all;
}

std::int64_t UsageStats::Day::count(Kind kind) const {
    // find rather than operator[], because the method is const and a lookup must not add an entry.
    // The temporary string is needed because the map's default comparison does not accept a
    // string_view.
    auto it = counts.find(std::string(rawValue(kind)));
    return it == counts.end() ? 0 : it->second;
}

std::int64_t UsageStats::Day::charCount(Kind kind) const {
    auto it = chars.find(std::string(rawValue(kind)));
    return it == chars.end() ? 0 : it->second;
}

// Adds up every stored key, including those that name no known kind, so the total can exceed the
// sum of count over allKinds. Streak and active days rest on this total.
std::int64_t UsageStats::Day::totalCount() const {
    std::int64_t n = 0;
    for (const auto& [k, v] : counts) n = sat_add(n, v);
    return n;
}

std::int64_t UsageStats::Day::totalChars() const {
    std::int64_t n = 0;
    for (const auto& [k, v] : chars) n = sat_add(n, v);
    return n;
}

std::int64_t UsageStats::Summary::weekMinutesSaved() const {
    // Typing time for the dictated characters minus the time spent speaking. With 900 characters
    // in 300 seconds this is 900 / 45 - 300 / 60 = 20 - 5 = 15 minutes.
    double minutes = static_cast<double>(weekVoiceChars) / typingCharsPerMinute - static_cast<double>(weekVoiceSeconds) / 60.0;
    auto rounded = base::saturating_round(minutes).value_or(0);
    // Speaking slower than typing gives a negative figure, shown as 0: 450 characters in 900
    // seconds is 10 - 15 = -5.
    return rounded < 0 ? 0 : rounded;
}

std::int64_t UsageStats::Summary::weekAiCount() const {
    std::int64_t n = 0;
    // The kinds are listed by hand, leaving out voice, so a new kind is not counted until it is
    // added here.
    for (Kind k : {Kind::translate, Kind::reply, Kind::write}) {
        auto it = weekCounts.find(k);
        if (it != weekCounts.end()) n = sat_add(n, it->second);
    }
    return n;
}

// --- coding ---

std::optional<UsageStats::Book> UsageStats::decodeBook(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    return bookFromJson(doc.value());
}

std::optional<std::string> UsageStats::encodeBook(const Book& book) { return dump(bookJson(book)); }

std::optional<UsageStats::Batch> UsageStats::decodeBatch(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto top = base::JsonObjectReader::of(doc.value());
    if (!top) return std::nullopt;
    auto id = top->get_string("requestId");
    auto bookValue = top->get<const base::Json*>("book");
    if (!id || !bookValue) return std::nullopt;
    auto book = bookFromJson(*bookValue.value());
    if (!book) return std::nullopt;
    return Batch{std::move(id).value(), std::move(*book)};
}

std::optional<std::string> UsageStats::encodeBatch(const Batch& batch) {
    base::OrderedJson o = base::OrderedJson::object();
    o["requestId"] = batch.requestId;
    o["book"] = bookJson(batch.book);
    return dump(o);
}

std::optional<UsageStats::CloudCopy> UsageStats::decodeCloud(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto top = base::JsonObjectReader::of(doc.value());
    if (!top) return std::nullopt;
    auto fetched = top->get_double("fetchedAt");
    auto bookValue = top->get<const base::Json*>("book");
    if (!fetched || !bookValue) return std::nullopt;
    // The file holds seconds since 2001 as a double, memory holds milliseconds since 1970: a
    // stored 0 becomes 978307200000. A time that cannot be converted makes the whole copy
    // undecodable. encodeCloud does the reverse.
    auto ms = base::ms_since_1970_from_seconds_since_2001(fetched.value());
    auto book = bookFromJson(*bookValue.value());
    if (!ms || !book) return std::nullopt;
    return CloudCopy{*ms, std::move(*book)};
}

std::optional<std::string> UsageStats::encodeCloud(const CloudCopy& copy) {
    base::OrderedJson o = base::OrderedJson::object();
    o["fetchedAt"] = base::seconds_since_2001_from_ms_since_1970(copy.fetchedAt);
    o["book"] = bookJson(copy.book);
    return dump(o);
}

UsageStats::StoredBook UsageStats::readBook(const fs::path& file) {
    auto r = readFile<Book>(file, &decodeBook);
    // A missing file and an unreadable one both yield an empty book; only the flag tells them
    // apart.
    return StoredBook{r.value.value_or(Book{}), r.undecodable};
}

// Pass the flag that readBook gave for this same file. With false, an unreadable file is
// overwritten without being set aside.
base::Result<void, UsageStats::Error> UsageStats::writeBook(const fs::path& file, const Book& book, bool undecodable,
                                                            std::int64_t now) {
    return writeFile(file, encodeBook(book), undecodable, now);
}

// --- the book ---

void UsageStats::setFileOverride(std::optional<fs::path> file) {
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(file);
}

std::optional<fs::path> UsageStats::fileOverride() {
    std::lock_guard lock(overrideMutex());
    // Returns a copy made under the lock, so the caller's value is not affected by a later
    // setFileOverride.
    return overrideSlot();
}

std::optional<fs::path> UsageStats::bookFile() {
    // An override takes precedence and the account directory is not even asked for.
    if (auto o = fileOverride()) return o;
    auto dir = LocalAccount::directory(true);
    if (!dir) return std::nullopt;
    return *dir / std::string(bookName);
}

std::string UsageStats::dayKey(std::int64_t date, const os::locale::Calendar& calendar) {
    // A date the calendar cannot convert falls under "0000-00-00". That key sorts before real
    // dates, so pruned discards it first.
    auto d = calendar.civil_date(date).value_or(os::locale::CivilDate{0, 0, 0});
    char buf[40];
    // Zero padding makes text order equal date order for years 0 to 9999, and pruned relies on
    // that to find the oldest day. summary builds the same format by hand for the streak, so
    // change both together.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

base::Result<void, UsageStats::Error> UsageStats::record(Kind kind, std::string_view text, std::int64_t voiceSeconds,
                                                         std::int64_t now, const os::locale::Calendar& calendar) {
    std::int64_t n = base::count_non_whitespace(text);
    // Blank text is a success that leaves the file untouched, and its voiceSeconds are dropped
    // with it.
    if (n == 0) return {};
    auto file = bookFile();
    StoredBook stored = file ? readBook(*file) : StoredBook{};
    std::string key = dayKey(now, calendar);
    // Creates the day on its first use. The reference points into stored.book.days, so it must not
    // be used once that map is moved into pruned below.
    Day& day = stored.book.days[key];
    std::string raw(rawValue(kind));
    day.counts[raw] = sat_add(day.counts[raw], 1);
    day.chars[raw] = sat_add(day.chars[raw], n);
    if (voiceSeconds > 0) day.voiceSeconds = sat_add(day.voiceSeconds, voiceSeconds);

    auto target = bookFile();
    if (!target) return base::failure(Error{ENOENT, "no shared container for the usage book"});
    bool undecodable = (file == target) ? stored.undecodable : readBook(*target).undecodable;
    // Pruning comes after the new use is added, so the limit already counts today's entry.
    stored.book.days = pruned(std::move(stored.book.days));
    return writeBook(*target, stored.book, undecodable, now);
}

UsageStats::Book UsageStats::load() {
    auto file = bookFile();
    if (!file) return {};
    return bookAt(*file);
}

void UsageStats::removeAll() {
    if (auto file = bookFile()) ::unlink(file->c_str());
    auto dir = LocalAccount::directory(false);
    if (!dir) return;
    // These go together with the book: a reported file left behind would be subtracted from the
    // fresh counters by unreported and hide new uses. An override redirects only the book, so
    // these three are taken from the account directory even when one is set.
    for (auto name : {reportedName, pendingName, cloudName}) ::unlink((*dir / std::string(name)).c_str());
}

UsageStats::Days UsageStats::sum(const Days& base, const Days& added) {
    Days result = base;
    for (const auto& [key, day] : added) {
        Day& into = result[key];
        addInto(into.counts, day.counts);
        addInto(into.chars, day.chars);
        into.voiceSeconds = sat_add(into.voiceSeconds, day.voiceSeconds);
    }
    return result;
}

// What the local book holds beyond the reported one, per day and per key. Local 5 against reported
// 3 gives 2; local 3 against reported 5 gives no entry, not -2. Days found only in reported are
// ignored, since the loop follows local.
UsageStats::Days UsageStats::unreported(const Days& local, const Days& reported) {
    static const Day none;
    Days result;
    for (const auto& [key, day] : local) {
        auto it = reported.find(key);
        // The static empty day stands in for a day not reported at all, so its full local counters
        // come out as the difference.
        const Day& rep = it == reported.end() ? none : it->second;
        auto diff = [](const std::map<std::string, std::int64_t>& l, const std::map<std::string, std::int64_t>& r) {
            std::map<std::string, std::int64_t> out;
            for (const auto& [k, v] : l) {
                auto ri = r.find(k);
                std::int64_t d = sat_sub(v, ri == r.end() ? 0 : ri->second);
                if (d > 0) out[k] = d;
            }
            return out;
        };
        Day d;
        d.counts = diff(day.counts, rep.counts);
        d.chars = diff(day.chars, rep.chars);
        std::int64_t seconds = sat_sub(day.voiceSeconds, rep.voiceSeconds);
        d.voiceSeconds = seconds > 0 ? seconds : 0;
        // A day with no positive difference is left out entirely, which lets nextBatch take an
        // empty result as nothing to send.
        if (!d.counts.empty() || !d.chars.empty() || seconds > 0) result[key] = std::move(d);
    }
    return result;
}

// The map is ordered by day key, so begin() is the oldest day. With 803 days the first three go
// and 800 stay.
UsageStats::Days UsageStats::pruned(Days days) {
    while (days.size() > keepDays) days.erase(days.begin());
    return days;
}

// --- batches and the cloud copy ---

std::optional<UsageStats::Batch> UsageStats::nextBatch(const fs::path& directory,
                                                       const std::function<std::string()>& newId) {
    fs::path pendingPath = directory / std::string(pendingName);
    auto pending = readFile<Batch>(pendingPath, &decodeBatch);
    // An unsettled batch is handed out again unchanged, with the same requestId, so a retry can be
    // recognised as the same upload. Uses recorded meanwhile wait for a later batch. A pending
    // batch without days is passed over and rebuilt.
    if (pending.value && !pending.value->book.days.empty()) return pending.value;
    Book local = bookAt(directory / std::string(bookName));
    Book reported = bookAt(directory / std::string(reportedName));
    Days days = unreported(local.days, reported.days);
    if (days.empty()) return std::nullopt;
    // newId is called only once there is something to send.
    Batch batch{newId(), Book{std::move(days)}};
    (void)writeFile(pendingPath, encodeBatch(batch), pending.undecodable, wallMs());
    return batch;
}

void UsageStats::batchSettled(const Batch& batch, const fs::path& directory) {
    fs::path reportedPath = directory / std::string(reportedName);
    StoredBook reported = readBook(reportedPath);
    // Adding the batch, rather than copying the local book, keeps uses recorded since the batch
    // was built unreported. Each call adds the batch again, so settle a batch once.
    Book next{pruned(sum(reported.book.days, batch.book.days))};
    (void)writeBook(reportedPath, next, reported.undecodable, wallMs());
    // The pending file goes after the reported book is written. In the reverse order, a stop in
    // between would let nextBatch offer the same counts under a new id.
    fs::path pendingPath = directory / std::string(pendingName);
    auto pending = readFile<Batch>(pendingPath, &decodeBatch);
    // The id check keeps a different batch, written to the file in the meantime, from being
    // deleted.
    if (pending.value && pending.value->requestId == batch.requestId) ::unlink(pendingPath.c_str());
}

void UsageStats::storeCloud(const Book& book, const fs::path& directory, std::int64_t now) {
    fs::path path = directory / std::string(cloudName);
    // The old copy is replaced, not merged; it is read only to learn whether it must be moved
    // aside.
    auto old = readFile<CloudCopy>(path, &decodeCloud);
    (void)writeFile(path, encodeCloud(CloudCopy{now, book}), old.undecodable, now);
}

std::optional<std::int64_t> UsageStats::cloudFetchedAt(const fs::path& directory) {
    auto copy = readFile<CloudCopy>(directory / std::string(cloudName), &decodeCloud);
    // A missing and an unreadable copy look the same to the caller: no fetch time.
    if (!copy.value) return std::nullopt;
    return copy.value->fetchedAt;
}

UsageStats::Book UsageStats::shown() {
    if (auto o = fileOverride()) return bookAt(*o);
    auto dir = LocalAccount::directory(false);
    if (!dir) return {};
    Book local = bookAt(*dir / std::string(bookName));
    auto cloud = readFile<CloudCopy>(*dir / std::string(cloudName), &decodeCloud);
    // Without a cloud copy the local book is shown whole, including what was already reported.
    if (!cloud.value) return local;
    Book reported = bookAt(*dir / std::string(reportedName));
    // Only the unreported part of the local book is added, as the cloud figures stand for the
    // rest. With cloud 10, local 7 and reported 5 the result is 10 + 2 = 12; adding all of local
    // would count 5 uses twice.
    return Book{sum(cloud.value->book.days, unreported(local.days, reported.days))};
}

// --- the summary ---

int UsageStats::heatLevel(std::int64_t value, std::int64_t max) {
    // Also keeps a zero max out of the division below.
    if (value <= 0 || max <= 0) return 0;
    // Rounding up gives the smallest use a visible level: 1 of 100 is 0.04, so level 1, and 51 of
    // 100 is 2.04, so level 3. The clamp holds a value above max at 4.
    double level = std::ceil(4.0 * static_cast<double>(value) / static_cast<double>(max));
    return static_cast<int>(std::clamp(level, 1.0, 4.0));
}

UsageStats::Summary UsageStats::summary(const Book& book, std::int64_t now, const os::locale::Calendar& calendar) {
    Summary s;
    // Points into book, with null for a day that has no entry.
    auto dayOf = [&](std::int64_t date) -> const Day* {
        auto it = book.days.find(dayKey(date, calendar));
        return it == book.days.end() ? nullptr : &it->second;
    };
    // One calendar day on, at the start of that day (a skipped midnight would otherwise carry
    // its shifted wall time into every later step).
    auto step = [&](std::int64_t date, int days) -> std::optional<std::int64_t> {
        auto next = calendar.add_days(date, days);
        if (!next) return std::nullopt;
        return calendar.start_of_day(*next);
    };

    const std::int64_t today = calendar.start_of_day(now).value_or(now);
    const std::int64_t weekStart = calendar.start_of_week(today).value_or(today);

    // Week sums.
    for (std::optional<std::int64_t> d = weekStart; d && *d <= today; d = step(*d, 1)) {
        const Day* day = dayOf(*d);
        // A week without entries leaves weekCounts and weekChars empty instead of filled with
        // zeros, so readers must look kinds up with find.
        if (!day) continue;
        for (Kind k : allKinds()) {
            s.weekCounts[k] = sat_add(s.weekCounts[k], day->count(k));
            s.weekChars[k] = sat_add(s.weekChars[k], day->charCount(k));
        }
        s.weekVoiceSeconds = sat_add(s.weekVoiceSeconds, day->voiceSeconds);
    }
    if (auto it = s.weekChars.find(Kind::voice); it != s.weekChars.end()) s.weekVoiceChars = it->second;

    // Streak: today when it has use, else from yesterday; the first gap ends it. Walked by day
    // number (the calendar is proleptic Gregorian), so a long streak costs no calendar work.
    if (auto civil = calendar.civil_date(today)) {
        auto used = [&](std::int64_t n) {
            const auto c = base::civil_from_days(n);
            char key[40];
            std::snprintf(key, sizeof key, "%04d-%02d-%02d", static_cast<int>(c.year), static_cast<int>(c.month),
                          static_cast<int>(c.day));
            auto it = book.days.find(key);
            // A day needs at least one counted use; an entry holding only characters or voice
            // seconds ends the streak.
            return it != book.days.end() && it->second.totalCount() >= 1;
        };
        std::int64_t n = base::days_from_civil(civil->year, civil->month, civil->day);
        // A day not used yet does not break the streak: with use on the three days before today
        // and none today, the result is 3.
        if (!used(n)) --n;
        // Ends at the latest when the book runs out of days, so the streak cannot exceed the
        // number of stored days.
        while (used(n)) {
            ++s.streak;
            --n;
        }
    }

    // Heatmap.
    const std::int64_t gridStart = step(weekStart, -7 * (heatmapWeeks - 1)).value_or(weekStart);
    std::vector<std::vector<std::optional<std::int64_t>>> raw(heatmapWeeks, std::vector<std::optional<std::int64_t>>(7));
    std::int64_t max = 0;
    for (int w = 0; w < heatmapWeeks; ++w) {
        for (int j = 0; j < 7; ++j) {
            // Offsets count from gridStart, not from the previous cell, so one failed step leaves
            // one cell empty and not the rest. The last offset is 7 * 11 + 6 = 83, the final day
            // of this week.
            auto date = step(gridStart, 7 * w + j);
            if (!date || *date > today) continue;
            const Day* day = dayOf(*date);
            // A past day without an entry becomes 0, while a day after today keeps nullopt, so the
            // two can be drawn differently.
            std::int64_t v = day ? day->totalChars() : 0;
            raw[w][j] = v;
            if (v > max) max = v;
        }
    }
    // A second pass is needed because levels are relative to the busiest day, known only once the
    // whole grid has been read.
    s.heatmap.assign(heatmapWeeks, std::vector<std::optional<int>>(7));
    for (int w = 0; w < heatmapWeeks; ++w) {
        for (int j = 0; j < 7; ++j) {
            if (!raw[w][j]) continue;
            s.heatmap[w][j] = heatLevel(*raw[w][j], max);
        }
    }

    // Whole book.
    for (const auto& [key, day] : book.days) {
        // Days without a counted use are skipped along with their characters. This loop covers the
        // whole stored book, not just the weeks in the heatmap.
        if (day.totalCount() <= 0) continue;
        ++s.activeDays;
        s.totalVoiceChars = sat_add(s.totalVoiceChars, day.charCount(Kind::voice));
    }
    return s;
}

}  // namespace tavik::platform
