// Personal vocabulary file operations.
#include "platform/terms/personal_terms.h"

#include "base/json.h"
#include "base/time.h"
#include "base/uuid.h"
#include "platform/account/local_account.h"
#include "platform/terms/term_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <unordered_set>

namespace tavik::platform {
namespace fs = std::filesystem;

namespace {

// The list being changed, with the caseless keys of its texts for the repeat test.
struct Working {
    // Kept newest first: the callers sort before building this, and insert puts new terms at the
    // front.
    std::vector<PersonalTerms::Term> terms;
    // Has to change together with terms; a text added to one of them alone would make the repeat
    // test wrong.
    std::unordered_set<std::string> keys;

    explicit Working(std::vector<PersonalTerms::Term> t) : terms(std::move(t)) {
        // Reads the member, because the parameter has already been moved from.
        for (const auto& term : terms) keys.insert(term_text::caselessKey(term.text));
    }
};

// The insertion rule: empty, too long, repeat (over the whole list, full or not), full, added.
PersonalTerms::AddOutcome insert(Working& list, std::string_view text, std::string_view note, std::int64_t time) {
    using Outcome = PersonalTerms::AddOutcome;
    // The length limit and the repeat key both apply to the normalized text, which is also the
    // text that gets stored.
    std::string t = term_text::normalize(text);
    if (t.empty()) return Outcome::empty;
    if (term_text::characterCount(t) > PersonalTerms::maxLength) return Outcome::tooLong;
    // Taken before t is moved into the term below.
    std::string key = term_text::caselessKey(t);
    if (list.keys.count(key)) return Outcome::duplicate;
    if (list.terms.size() >= PersonalTerms::maxCount) return Outcome::full;
    auto id = base::random_uuid(base::UuidCase::upper);
    if (!id) return Outcome::full;  // unreachable in practice: the kernel always has randomness
    PersonalTerms::Term term{*id, std::move(t), term_text::normalize(note), time};
    list.terms.insert(list.terms.begin(), std::move(term));
    list.keys.insert(std::move(key));
    return Outcome::added;
}

void sortNewestFirst(std::vector<PersonalTerms::Term>& terms) {
    // Stable, so terms with the same time keep the order they had in the file.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const PersonalTerms::Term& a, const PersonalTerms::Term& b) { return a.addedAt > b.addedAt; });
}

// For delete_, which is given no time by its caller as the adding methods are.
std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the file about to be written holds something undecodable: known from the read when the
// partition did not change in between, else found out now.
bool undecodableAt(const fs::path& target, const std::optional<fs::path>& readFrom, bool readUndecodable) {
    // The flag describes the file that was read, so it holds for the target only if the paths are
    // equal. If they differ, or there was no path at the first look, the target is read now.
    if (readFrom && *readFrom == target) return readUndecodable;
    return PersonalTerms::read(target).undecodable;
}

PersonalTerms::Error noContainer() { return PersonalTerms::Error{ENOENT, "no shared container for the personal terms"}; }

}  // namespace

std::string PersonalTerms::normalize(std::string_view text) { return term_text::normalize(text); }

// All or nothing: one element with a missing or mistyped field rejects the whole list. A caller
// then sees an undecodable file instead of a shorter list that it might write back.
std::optional<std::vector<PersonalTerms::Term>> PersonalTerms::decodeList(std::string_view bytes) {
    auto doc = base::parse_json_strict(bytes);
    if (!doc) return std::nullopt;
    auto arr = base::JsonArrayReader::of(doc.value());
    if (!arr) return std::nullopt;
    std::vector<Term> terms;
    for (std::size_t i = 0; i < arr->size(); ++i) {
        auto obj = arr->get_object(i);
        if (!obj) return std::nullopt;
        auto id = obj->get_string("id");
        auto text = obj->get_string("text");
        auto note = obj->get_string("note");
        auto added = obj->get_double("addedAt");
        if (!id || !text || !note || !added) return std::nullopt;
        // The file counts seconds from the start of 2001 and Term counts milliseconds from 1970,
        // so a stored 0 becomes 978'307'200'000.
        auto ms = base::ms_since_1970_from_seconds_since_2001(added.value());
        if (!ms) return std::nullopt;
        terms.push_back(Term{std::move(id).value(), std::move(text).value(), std::move(note).value(), *ms});
    }
    return terms;
}

std::optional<std::string> PersonalTerms::encodeList(const std::vector<Term>& terms) {
    base::OrderedJson arr = base::OrderedJson::array();
    for (const auto& t : terms) {
        base::OrderedJson o = base::OrderedJson::object();
        o["id"] = t.id;
        o["text"] = t.text;
        o["note"] = t.note;
        // The reverse of the conversion in decodeList: 978'307'201'500 ms is written as 1.5.
        o["addedAt"] = base::seconds_since_2001_from_ms_since_1970(t.addedAt);
        arr.push_back(std::move(o));
    }
    auto text = base::to_json_ordered(arr);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

PersonalTerms::Stored PersonalTerms::read(const fs::path& path) {
    auto bytes = os::files::read_file(path);
    // A missing file is simply an empty list. Any other read error is marked undecodable, so that
    // a later write moves the file aside instead of replacing it.
    if (!bytes) return Stored{{}, bytes.error().code != ENOENT};
    auto terms = decodeList(bytes.value());
    if (!terms) return Stored{{}, true};
    return Stored{std::move(*terms), false};
}

base::Result<void, PersonalTerms::Error> PersonalTerms::write(const fs::path& path, const std::vector<Term>& terms,
                                                              bool undecodable, std::int64_t now) {
    // Coded before the disk is touched, so a list that cannot be coded leaves the existing file
    // where it is.
    auto bytes = encodeList(terms);
    if (!bytes) return base::failure(Error{EINVAL, "the personal terms cannot be coded as JSON"});
    if (undecodable) {
        // Keep what could not be read instead of writing a shorter list over it.
        auto aside = os::files::move_aside(path, now);
        // ENOENT means there is no file left to keep, so writing can go on. Any other failure
        // stops here, before the old contents are overwritten.
        if (!aside && aside.error().code != ENOENT) return base::failure(std::move(aside).error());
    }
    return os::files::write_atomically(path, *bytes);
}

// Looked up afresh on every call, because the account's directory can change between a read and
// the write that follows. Callers that write therefore ask twice.
std::optional<fs::path> PersonalTerms::file() {
    auto dir = LocalAccount::directory(true);
    if (!dir) return std::nullopt;
    return *dir / std::string(fileName);
}

// No container, no file and an undecodable file all come back as an empty list; use read where the
// difference matters, as the writing methods do.
std::vector<PersonalTerms::Term> PersonalTerms::load() {
    auto path = file();
    if (!path) return {};
    auto stored = read(*path);
    sortNewestFirst(stored.terms);
    return std::move(stored.terms);
}

std::optional<std::int64_t> PersonalTerms::modifiedAt() {
    auto path = file();
    if (!path) return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    // Nanoseconds are cut to whole milliseconds: 12 s and 345'678'901 ns give 12'345. The
    // saturating steps keep an extreme time from overflowing.
    return base::sat_add(base::sat_mul(st.st_mtim.tv_sec, 1000), st.st_mtim.tv_nsec / 1000000);
}

std::vector<std::string> PersonalTerms::forTranscribe() {
    std::vector<std::string> texts;
    // load returns the newest first, so the limit drops the oldest terms.
    for (auto& t : load()) {
        if (texts.size() >= transcribeLimit) break;
        texts.push_back(std::move(t.text));
    }
    return texts;
}

base::Result<PersonalTerms::AddOutcome, PersonalTerms::Error> PersonalTerms::add(std::string_view text,
                                                                                 std::string_view note,
                                                                                 std::int64_t now) {
    auto path = file();
    // Without a container the text is still judged against an empty list, so an empty or overlong
    // one gets its outcome; the error comes when there is something to write.
    Stored stored = path ? read(*path) : Stored{};
    sortNewestFirst(stored.terms);
    Working list(std::move(stored.terms));
    AddOutcome outcome = insert(list, text, note, now);
    // Nothing changed, so the file is not written and an undecodable one is not moved.
    if (outcome != AddOutcome::added) return outcome;
    auto target = file();
    if (!target) return base::failure(noContainer());
    TAVIK_TRY(write(*target, list.terms, undecodableAt(*target, path, stored.undecodable), now));
    return outcome;
}

// Cuts at the first comma or tab, and later ones stay in the note: the line "Foo", bar, baz gives
// the text Foo and the note bar, baz. A line with neither is all text, with an empty note.
std::pair<std::string, std::string> PersonalTerms::splitLine(std::string_view line) {
    std::string_view text = line;
    std::string_view note;
    auto cut = line.find_first_of(",\t");
    if (cut != std::string_view::npos) {
        text = line.substr(0, cut);
        note = line.substr(cut + 1);
    }
    // Spaces go first, so that quotes behind them are at the ends when trimQuotes looks.
    auto clean = [](std::string_view s) { return std::string(term_text::trimQuotes(term_text::trimSpaces(s))); };
    return {clean(text), clean(note)};
}

base::Result<PersonalTerms::ImportSummary, PersonalTerms::Error> PersonalTerms::importLines(std::string_view text,
                                                                                            std::int64_t now) {
    auto path = file();
    Stored stored = path ? read(*path) : Stored{};
    sortNewestFirst(stored.terms);
    Working list(std::move(stored.terms));
    ImportSummary summary;
    auto lines = term_text::splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto [t, note] = splitLine(lines[i]);
        // A first line whose text is one of these words is taken for a column heading and appears
        // in none of the counts. Further down the same word is an ordinary term.
        if (i == 0) {
            std::string lower = term_text::lowercase(t);
            if (lower == "词" || lower == "词语" || lower == "word" || lower == "term") continue;
        }
        // Every line gets its own time, now plus its index, so later lines are newer. With now at
        // 1000, three lines get 1000, 1001 and 1002 and the third ends up in front, matching the
        // order that sorting gives on the next load.
        switch (insert(list, t, note, base::sat_add(now, static_cast<std::int64_t>(i)))) {
            case AddOutcome::added: ++summary.added; break;
            case AddOutcome::duplicate: ++summary.duplicate; break;
            case AddOutcome::tooLong: ++summary.tooLong; break;
            case AddOutcome::full: ++summary.overLimit; break;
            // Blank lines are left out of the summary.
            case AddOutcome::empty: break;
        }
    }
    // An import that adds nothing succeeds without a write, even when there is no container.
    if (summary.added == 0) return summary;
    auto target = file();
    if (!target) return base::failure(noContainer());
    TAVIK_TRY(write(*target, list.terms, undecodableAt(*target, path, stored.undecodable), now));
    return summary;
}

base::Result<void, PersonalTerms::Error> PersonalTerms::delete_(const std::set<std::string>& ids) {
    auto path = file();
    // With no container there is nothing to delete, which counts as success.
    if (!path) return {};
    Stored stored = read(*path);
    sortNewestFirst(stored.terms);
    std::vector<Term> kept;
    kept.reserve(stored.terms.size());
    for (auto& t : stored.terms)
        if (!ids.count(t.id)) kept.push_back(std::move(t));
    // Moving terms out does not change the size of the old list, so equal sizes mean no id
    // matched. An undecodable file reads as empty, so it also ends here and stays untouched.
    if (kept.size() == stored.terms.size()) return {};
    auto target = file();
    if (!target) return base::failure(noContainer());
    // The flag from the first read is false by now, since an undecodable list has returned above;
    // a true result can come only from reading a different target.
    return write(*target, kept, undecodableAt(*target, path, stored.undecodable), wallMs());
}

// Existing terms stay as they are, in their order, even past maxCount or with repeats among them.
// Incoming ones are appended newest first, without sorting the whole again, so the newest of
// several equal texts is kept and the oldest are the first to miss out at the limit.
std::vector<PersonalTerms::Term> PersonalTerms::merge(const std::vector<Term>& existing,
                                                      const std::vector<Term>& incoming) {
    // Repeats are judged by the lower-cased normalized text here, not by the caselessKey that
    // insert uses.
    auto key = [](const Term& t) { return term_text::lowercase(term_text::normalize(t.text)); };
    std::unordered_set<std::string> seen;
    for (const auto& t : existing) seen.insert(key(t));
    std::vector<Term> sorted = incoming;
    sortNewestFirst(sorted);
    std::vector<Term> result = existing;
    for (auto& t : sorted) {
        if (result.size() >= maxCount) break;
        // The key is computed before the term is moved; second is false for a text already seen.
        if (seen.insert(key(t)).second) result.push_back(std::move(t));
    }
    return result;
}

// Returns how many were added. Empty, overlong, repeated and over-limit texts are passed over
// without being reported, unlike in importLines.
base::Result<std::int64_t, PersonalTerms::Error> PersonalTerms::addTexts(const std::vector<std::string>& texts,
                                                                         std::int64_t now) {
    auto path = file();
    Stored stored = path ? read(*path) : Stored{};
    sortNewestFirst(stored.terms);
    Working list(std::move(stored.terms));
    std::int64_t count = 0;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (insert(list, texts[i], "", base::sat_add(now, static_cast<std::int64_t>(i))) == AddOutcome::added) ++count;
    if (count == 0) return count;
    auto target = file();
    if (!target) return base::failure(noContainer());
    TAVIK_TRY(write(*target, list.terms, undecodableAt(*target, path, stored.undecodable), now));
    return count;
}

}  // namespace tavik::platform
