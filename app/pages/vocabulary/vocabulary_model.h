// The "我的词" page's rules, without a toolkit: the list as last read from the personal-terms
// store, the draft and its add verdict, the search filter, and deletes. Every change goes to the
// store at once and the list is read back. Main thread only; store calls are short and synchronous.
#pragma once

#include "base/result.h"
#include "os/dispatch/clock.h"
#include "os/observe/signal.h"
#include "platform/terms/personal_terms.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class VocabularyModel {
public:
    using Term = platform::PersonalTerms::Term;
    using AddOutcome = platform::PersonalTerms::AddOutcome;
    using Error = platform::PersonalTerms::Error;

    // The store the page works on; `personalTerms()` is the current account partition's.
    struct Store {
        std::function<std::vector<Term>()> load;
        std::function<base::Result<AddOutcome, Error>(std::string_view text, std::string_view note, std::int64_t now)> add;
        std::function<base::Result<void, Error>(const std::set<std::string>& ids)> remove;
    };
    static Store personalTerms();

    static constexpr std::size_t searchThreshold = 8;  // a search field above this many terms
    static constexpr const char* failedNote = "没改成，请稍后重试";

    enum class ListState { none, noMatch, terms };

    explicit VocabularyModel(Store store = personalTerms(), os::dispatch::Clock& clock = os::dispatch::system_clock());

    // Reads the list again (each appearance).
    void load();

    const std::vector<Term>& terms() const { return terms_; }
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft);
    const std::optional<std::string>& note() const { return note_; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query);

    // Something but blanks was typed.
    bool canAdd() const;
    // Adds the draft as typed (the store normalises it); does nothing for blanks.
    void add();
    // Deletes one term; note and draft stay unless the write fails.
    void remove(const std::string& id);

    // Indices into terms() of the terms the search lets through, in list order.
    std::vector<std::size_t> shown() const;
    ListState listState() const;
    bool showsSearch() const { return terms_.size() > searchThreshold; }
    // "共 n 个，最多 1000 个" over all stored terms.
    std::string countText() const;

    // The note for an add outcome; none for `added`.
    static std::optional<std::string> noteFor(AddOutcome outcome);

    os::observe::Signal<>& changed() { return changed_; }

private:
    Store store_;
    os::dispatch::Clock& clock_;
    std::vector<Term> terms_;
    std::string draft_;
    std::optional<std::string> note_;
    std::string query_;
    os::observe::Signal<> changed_;
};

}  // namespace tavik::app
