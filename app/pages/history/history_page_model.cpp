// The history page's model: store reads replace the entries and trim the selection; the search
// folds case with ICU.
#include "app/pages/history/history_page_model.h"

#include "app/shell/account_model_interface.h"
#include "os/locale/calendar.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tavik::app {
namespace {

// Holds the loaded entries, the search and the selection, and filters by comparing case-folded
// text. A reload only asks the store; the result arrives later in `land()`, which swaps the
// snapshot and drops picked ids that are gone. Filtering happens when the page asks for it, so a
// new query needs no read. Saving and deleting clear the state that led to them before the work
// begins, and state changes are announced through `changed`.
bool trimmed(UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The query, and where it starts and ends once trimmed.
icu::UnicodeString trimBounds(std::string_view query, int32_t& begin, int32_t& end) {
    // ICU strings are UTF-16, so `begin` and `end` count UTF-16 units of this string, not bytes of
    // the query. They are only valid with the returned string.
    icu::UnicodeString q = icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<int32_t>(query.size())));
    begin = 0;
    end = q.length();
    while (begin < end && trimmed(q.char32At(begin))) begin = q.moveIndex32(begin, 1);
    // Steps back by whole code points, so a surrogate pair is never split. A query of space, "a",
    // space gives begin 1 and end 2; one of two spaces gives 2 and 2, which callers read as empty.
    while (end > begin) {
        int32_t prev = q.moveIndex32(end, -1);
        if (!trimmed(q.char32At(prev))) break;
        end = prev;
    }
    return q;
}

// Full folding may change the length: "Straße" becomes "strasse", so "STRASSE" finds it. Positions
// in the folded text therefore do not fit the original, and only whether a match exists is used.
icu::UnicodeString fold(const std::string& text, uint32_t options) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.foldCase(options);
    return s;
}

}  // namespace

std::vector<platform::InputHistory::Entry> filterHistory(const std::vector<platform::InputHistory::Entry>& entries,
                                                         std::string_view query,
                                                         const std::optional<std::string>& localeId) {
    int32_t begin = 0, end = 0;
    const icu::UnicodeString q = trimBounds(query, begin, end);
    if (begin == end) return entries;
    const std::string locale = localeId ? *localeId : os::locale::current_locale_id();
    // Keeps the language alone: "tr_TR" gives "tr". With no separator, `find_first_of` returns
    // npos and the whole id is kept.
    const std::string lang = locale.substr(0, locale.find_first_of("_-."));
    // With the special option "I" folds to the dotless i and "İ" to the plain one. The needle and
    // the texts must be folded with the same option, or equal words would not match.
    const uint32_t options = (lang == "tr" || lang == "az") ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    // The third argument is a length, not an end position.
    icu::UnicodeString needle(q, begin, end - begin);
    needle.foldCase(options);
    std::vector<platform::InputHistory::Entry> out;
    for (const auto& e : entries) {
        if (fold(e.result, options).indexOf(needle) >= 0 || fold(e.source, options).indexOf(needle) >= 0) {
            out.push_back(e);
        }
    }
    return out;
}

// Uses the same trimming as `filterHistory`, so both agree on which queries count as empty;
// `sharedFiltered()` depends on that.
bool searchKeepsAll(std::string_view query) {
    int32_t begin = 0, end = 0;
    trimBounds(query, begin, end);
    return begin == end;
}

HistoryPageModel::HistoryPageModel(HistoryUsageStoreInterface& store, AccountModelInterface& account,
                                   HistorySaveModelInterface& saves, RemoveAll removeAll)
    : store_(store), account_(account), saves_(saves), removeAll_(std::move(removeAll)) {
    if (account_.account().get()) userId_ = account_.account().get()->userId;
    snapshot_ = store_.snapshot().observe([this](const auto& s) { land(s); });
    accountSub_ = account_.account().subscribe([this](const std::optional<bind::AccountInfo>& info) {
        accountChanged(info ? std::optional<std::string>(info->userId) : std::nullopt);
    });
    savingSub_ = saves_.saving().subscribe([this](bool) { changed.emit(); });
}

void HistoryPageModel::reload() { store_.reload(); }

std::shared_ptr<const std::vector<HistoryPageModel::Entry>> HistoryPageModel::sharedFiltered() const {
    if (searchKeepsAll(query_)) {
        if (!landed_) return std::make_shared<const std::vector<Entry>>();
        // Points at the history inside the snapshot while sharing ownership of the whole snapshot.
        // A feed holding it keeps its rows valid even after a later read replaces `landed_`.
        return std::shared_ptr<const std::vector<Entry>>(landed_, &landed_->history);
    }
    return std::make_shared<const std::vector<Entry>>(filtered());
}

// The snapshot is replaced first because `entries()` reads from it. With "a" and "b" picked and a
// read that holds "b" and "c", only "b" stays picked. Select mode itself is not ended, even if
// nothing is left.
void HistoryPageModel::land(const std::shared_ptr<const HistoryUsageStoreInterface::Snapshot>& snapshot) {
    landed_ = snapshot;
    std::set<std::string> kept;
    for (const auto& e : entries()) {
        if (selection_.count(e.id)) kept.insert(e.id);
    }
    selection_ = std::move(kept);
    changed.emit();
}

// Before the first read this refers to a static empty list, so the reference is valid either way.
// Once a read has landed, it may dangle after the next one: do not keep it.
const std::vector<HistoryPageModel::Entry>& HistoryPageModel::entries() const {
    static const std::vector<Entry> none;
    return landed_ ? landed_->history : none;
}

void HistoryPageModel::accountChanged(const std::optional<std::string>& userId) {
    if (userId == userId_) return;  // a new session of the same user
    userId_ = userId;
    selecting_ = false;
    selection_.clear();
    // A confirmation asked under the old account must not erase the new one's history.
    confirmClear_ = false;
    // Signalled before the reload so the page leaves select mode and closes its dialog at once,
    // without waiting for the new read.
    changed.emit();
    reload();
}

void HistoryPageModel::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    changed.emit();
}

void HistoryPageModel::setSelecting(bool on) {
    selecting_ = on;
    if (!on) selection_.clear();
    changed.emit();
}

void HistoryPageModel::setSelection(std::set<std::string> ids) {
    selection_ = std::move(ids);
    changed.emit();
}

bool HistoryPageModel::canSave() const { return !selection_.empty() && !saves_.saving().get(); }

// The entries are copied out before the selection is cleared, and the mode ends before the save
// starts, so the page never shows a running save over the old selection.
void HistoryPageModel::saveSelected() {
    std::vector<Entry> picked;
    for (const auto& e : entries()) {
        if (selection_.count(e.id)) picked.push_back(e);
    }
    selecting_ = false;
    selection_.clear();
    changed.emit();
    if (!picked.empty()) saves_.start(std::move(picked), account_);
}

// Only raises the flag. The page opens its dialog on the signal, and nothing is deleted until
// `clearAll()` finds the flag still up.
void HistoryPageModel::askClearAll() {
    confirmClear_ = true;
    changed.emit();
}

void HistoryPageModel::dismissClear() {
    if (!confirmClear_) return;
    confirmClear_ = false;
    changed.emit();
}

void HistoryPageModel::clearAll() {
    if (!confirmClear_) return;  // the dialog was closed (an account change) before the answer
    confirmClear_ = false;
    // Runs before the reload so that the read is requested only after the removal call has
    // returned. The flag is already down, so a second answer would delete nothing.
    removeAll_();
    changed.emit();
    reload();
}

}  // namespace tavik::app
