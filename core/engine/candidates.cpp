// Candidate pages and snapshots: the engine's list rewritten as the correction step showed it, or
// the association words when nothing is composing.
#include <algorithm>
#include <mutex>

#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {
namespace {

// Upper bound for one request to the engine, and the point where paging ends.
constexpr std::uint32_t MAX_CANDIDATES = 300;

std::vector<Candidate> as_candidates(const std::vector<std::string>& words) {
    std::vector<Candidate> out;
    out.reserve(words.size());
    for (const auto& w : words) out.push_back(Candidate{w, {}});
    return out;
}

}  // namespace

// The size asked for stays between 24 and 300: a limit of 10 reads 24, 100 reads 100 and 1000
// reads 300. The page can therefore be longer than the limit.
CandidatePage ImeEngine::candidates(std::uint32_t limit) {
    std::lock_guard engine(core_->bridge);
    std::lock_guard fix_guard(core_->fix_lock);
    FixState& fix = core_->fix;
    const std::uint32_t size = std::min(std::max(limit, HEAD_CANDIDATES), MAX_CANDIDATES);
    InputContext context = rime_context(size);

    // A longer page may hide more of the engine's candidates than the head page did.
    if (fix.hide_rule) {
        fix.hidden = hidden_by_rule(*fix.hide_rule, context.candidates);
    } else if (!fix.hidden_texts.empty()) {
        // The hidden entries are indexes into one particular list, so they are worked out again by
        // text for the list just read. This must happen before the merge, which works on that same
        // list.
        fix.hidden.clear();
        for (std::size_t i = 0; i < context.candidates.size(); ++i)
            if (std::find(fix.hidden_texts.begin(), fix.hidden_texts.end(), context.candidates[i].text) !=
                fix.hidden_texts.end())
                fix.hidden.push_back(i);
    }
    fix.merge_candidates(context.candidates);

    // When the rule hides all of the engine's candidates, a longer page would bring nothing new.
    const bool all_hidden = fix.hide_rule && fix.hide_rule->kind == HideRule::Kind::All;
    const bool more = limit < MAX_CANDIDATES && context.more && !all_hidden;
    std::lock_guard association(core_->association_lock);
    // A running composition wins over association words, even if old ones are still stored.
    if (!context.preedit.empty() || !context.candidates.empty()) return {std::move(context.candidates), more};
    if (!core_->association.empty()) return {as_candidates(core_->association), false};
    return {{}, more};
}

// Unlike candidates(), reads just the head page and merges with the hidden indexes as they stand.
InputContext ImeEngine::snapshot() {
    std::lock_guard engine(core_->bridge);
    std::lock_guard fix_guard(core_->fix_lock);
    InputContext context = rime_context(HEAD_CANDIDATES);
    core_->fix.merge_candidates(context.candidates);
    std::lock_guard association(core_->association_lock);
    if (context.preedit.empty() && context.candidates.empty() && !core_->association.empty())
        context.candidates = as_candidates(core_->association);
    return context;
}

}  // namespace tavik::core
