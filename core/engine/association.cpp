// The association list: the words on the candidate bar after a commit in the traditional schemas,
// and the start words of an empty field.
#include <algorithm>
#include <mutex>

#include "core/compose/hant.h"
#include "core/compose/shadow_word_model.h"
#include "core/correction/shadow_model.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/engine/schema_kind.h"

namespace tavik::core {

// Takes only the innermost lock, so a caller may already hold any of the outer ones, but must not
// hold this one.
void EngineCore::clear_association() {
    std::lock_guard guard(association_lock);
    association.clear();
}

// Returns the outcome untouched unless something was committed and nothing is left composing, so
// the followers never replace real candidates. It reads the current schema from the main session,
// so the caller must hold the engine lock.
KeyOutcome ImeEngine::predict_after(KeyOutcome outcome) {
    const InputContext& context = outcome.context;
    if (outcome.commit.empty() || !context.preedit.empty() || !context.candidates.empty()) return outcome;
    const SchemaKind kind = schema_kind(rime_current_schema());
    if (kind == SchemaKind::Other) return outcome;
    std::vector<std::string> followers =
        hant::predict_next(outcome.commit, core_->user_dir, association_form(kind), {published_word_model(), nullptr});
    outcome.context.candidates.clear();
    for (const auto& w : followers) outcome.context.candidates.push_back(Candidate{w, {}});
    outcome.context.more = false;
    // Locked only after the prediction is done, so the lookup does not block readers of the list.
    // The loop above copied each word, which is why the vector can be moved here.
    std::lock_guard association(core_->association_lock);
    core_->association = std::move(followers);
    return outcome;
}

std::vector<std::string> ImeEngine::start_words() {
    std::lock_guard engine(core_->bridge);
    const SchemaKind kind = schema_kind(rime_current_schema());
    if (kind == SchemaKind::Other) return {};
    // Leaves the stored list as it is; only a successful run replaces it.
    if (!rime_context(HEAD_CANDIDATES).preedit.empty()) return {};  // composing
    // Joined by newlines so that one conversion call serves the whole list.
    std::string joined;
    for (std::string_view w : hant::start_words) {
        if (!joined.empty()) joined += '\n';
        joined += w;
    }
    const std::string converted =
        opencc_convert(core_->user_dir, kind == SchemaKind::Zhuyin ? "tavik_s2twp.json" : "s2hk.json", joined);
    std::vector<std::string> words;
    // With two three-byte words, the first ends at the newline at 3, the next starts at 4 and ends
    // at 7, the end of the text. A failed conversion gives an empty text, so the loop does not run
    // and the stored list becomes empty.
    std::size_t start = 0;
    while (start < converted.size()) {
        std::size_t end = converted.find('\n', start);
        if (end == std::string::npos) end = converted.size();
        std::string word = converted.substr(start, end - start);
        // Different words can convert to the same text; the first one keeps its place.
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
        start = end + 1;
    }
    std::lock_guard association(core_->association_lock);
    core_->association = words;
    return words;
}

// Takes the form from the caller instead of the running schema, and leaves the stored association
// list alone.
std::vector<std::string> ImeEngine::predict_next(const std::string& committed, TextForm form) {
    shadow::request_load(core_->prebuilt_dir);
    return hant::predict_next(committed, core_->user_dir, form, {published_word_model(), nullptr});
}

}  // namespace tavik::core
