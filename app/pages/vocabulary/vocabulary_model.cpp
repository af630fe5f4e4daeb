/*
 * Keeps the state behind a word list: the stored terms, the draft, the note and the query. Adds
 * and deletes go to a store of three functions, and the whole list is then read back, so terms_ is
 * replaced and never edited in place. Each change ends in changed_, after the state is complete;
 * listeners then ask for shown(), listState() and countText(), which are worked out anew on each
 * call.
 */
#include "app/pages/vocabulary/vocabulary_model.h"

#include "platform/terms/term_text.h"

#include <fmt/format.h>

namespace tavik::app {

using platform::PersonalTerms;
namespace term_text = platform::term_text;

VocabularyModel::Store VocabularyModel::personalTerms() {
    return {
        .load = [] { return PersonalTerms::load(); },
        .add = [](std::string_view text, std::string_view note, std::int64_t now) {
            return PersonalTerms::add(text, note, now);
        },
        .remove = [](const std::set<std::string>& ids) { return PersonalTerms::delete_(ids); },
    };
}

VocabularyModel::VocabularyModel(Store store, os::dispatch::Clock& clock) : store_(std::move(store)), clock_(clock) {}

void VocabularyModel::load() {
    terms_ = store_.load();
    changed_.emit();
}

void VocabularyModel::setDraft(std::string draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    changed_.emit();
}

void VocabularyModel::setQuery(std::string query) {
    // The page's search field reports text set from code as well, so an equal query must end here
    // without a signal.
    if (query == query_) return;
    query_ = std::move(query);
    changed_.emit();
}

bool VocabularyModel::canAdd() const { return !term_text::trimSpaces(draft_).empty(); }

std::optional<std::string> VocabularyModel::noteFor(AddOutcome outcome) {
    switch (outcome) {
        case AddOutcome::added: return std::nullopt;
        case AddOutcome::empty: return "先写一个词";
        case AddOutcome::tooLong: return fmt::format("超过 {} 字了，短一点", PersonalTerms::maxLength);
        case AddOutcome::duplicate: return "这个词已经有了";
        case AddOutcome::full: return fmt::format("最多 {} 个词，先删掉一些", PersonalTerms::maxCount);
    }
    return std::nullopt;
}

void VocabularyModel::add() {
    if (!canAdd()) return;
    auto outcome = store_.add(draft_, "", clock_.wall_ms());
    if (!outcome.ok()) {
        // The term was not stored: keep what was typed and say so.
        note_ = failedNote;
    } else {
        // noteFor() gives none for `added`, so a success also clears an older note.
        note_ = noteFor(*outcome);
        if (*outcome == AddOutcome::added) draft_.clear();
    }
    // Read back after a failure too, so the list shows what the store holds now.
    terms_ = store_.load();
    changed_.emit();
}

void VocabularyModel::remove(const std::string& id) {
    // A delete that succeeds leaves an earlier note standing.
    if (!store_.remove({id}).ok()) note_ = failedNote;
    terms_ = store_.load();
    changed_.emit();
}

std::vector<std::size_t> VocabularyModel::shown() const {
    std::vector<std::size_t> out;
    const std::string_view trimmed = term_text::trimSpaces(query_);
    // Both sides are folded the same way, so "RUST" finds "rustacean". An empty key lets every
    // term through.
    const std::string key = trimmed.empty() ? std::string() : term_text::caselessKey(trimmed);
    for (std::size_t i = 0; i < terms_.size(); ++i) {
        if (key.empty() || term_text::caselessKey(terms_[i].text).find(key) != std::string::npos) out.push_back(i);
    }
    return out;
}

VocabularyModel::ListState VocabularyModel::listState() const {
    if (terms_.empty()) return ListState::none;
    return shown().empty() ? ListState::noMatch : ListState::terms;
}

std::string VocabularyModel::countText() const {
    return fmt::format("共 {} 个，最多 {} 个", terms_.size(), PersonalTerms::maxCount);
}

}  // namespace tavik::app
