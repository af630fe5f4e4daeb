/*
 * Plays the engine's part from prepared scripts. replace_input stores the input and starts
 * composing; later calls look up the script for that input until a commit or clear ends the
 * composition. Every override here takes the engine lock and then logs its call, while the private
 * helpers take no lock and rely on their caller holding it.
 */
#include "testing/compose/fake_t9_engine.h"

#include <mutex>

namespace tavik::testing {

const FakeT9Engine::Script* FakeT9Engine::current() const {
    // Without a composition no script applies, not even the fallback, so selecting or pressing
    // space after a commit is refused.
    if (!composing_) return nullptr;
    // An exact match on the input wins over the fallback. The pointer refers into this object's
    // own storage.
    if (auto it = scripts_.find(input_); it != scripts_.end()) return &it->second;
    return fallback_ ? &*fallback_ : nullptr;
}

InputContext FakeT9Engine::context() const {
    InputContext c;
    if (const Script* s = current()) {
        c.preedit = s->preedit;
        c.candidates = s->candidates;
        c.more = s->more;
    }
    return c;
}

std::vector<std::string> FakeT9Engine::calls_named(const std::string& name) const {
    std::vector<std::string> out;
    // The added space keeps one name from matching a longer one: "teach" finds "teach 64426 x" but
    // not a call whose name merely begins with teach.
    for (const auto& call : calls_)
        if (call == name || call.starts_with(name + " ")) out.push_back(call);
    return out;
}

KeyOutcome FakeT9Engine::replace_input(const std::string& input) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("replace_input " + input);
    input_ = input;
    composing_ = true;
    // The clock moves while the engine lock is held, so the scripted cost counts as time spent
    // inside the engine.
    if (const Script* s = current(); s && clock_ && s->cost_ms) clock_->advance_ms(s->cost_ms);
    KeyOutcome out;
    // Input without a script is accepted too, with an empty context.
    out.accepted = true;
    out.context = context();
    return out;
}

KeyOutcome FakeT9Engine::select_candidate(std::uint32_t index) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("select_candidate " + std::to_string(index));
    KeyOutcome out;
    const Script* s = current();
    // The refused call is already in the log, and the composition is left untouched.
    if (!s || index >= s->candidates.size()) return out;
    out.accepted = true;
    if (auto it = s->commits.find(index); it != s->commits.end())
        out.commit = it->second;
    else
        out.commit = s->candidates[index].text;
    // An empty commit keeps composing. The input does not change, so the context handed back is
    // the same script's again.
    if (out.commit.empty())
        out.context = context();
    else
        composing_ = false;
    return out;
}

KeyOutcome FakeT9Engine::process_key(std::uint32_t key_code, std::uint32_t mask) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("process_key " + std::to_string(key_code) + " " + std::to_string(mask));
    KeyOutcome out;
    const Script* s = current();
    // Only an unmodified space (32) during a composition is handled.
    if (!s || key_code != 32 || mask != 0) return out;
    out.accepted = true;
    if (space_commit_)
        out.commit = *space_commit_;
    else if (!s->candidates.empty())
        out.commit = s->candidates.front().text;
    // Space ends the composition even when there is nothing to commit, unlike select_candidate.
    composing_ = false;
    return out;
}

CandidatePage FakeT9Engine::candidates(std::uint32_t limit) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("candidates " + std::to_string(limit));
    CandidatePage page;
    const Script* s = current();
    if (!s) return page;
    const auto& all = s->all.empty() ? s->candidates : s->all;
    // With 8 entries, a limit of 5 gives 5 and sets more; a limit of 8 or above gives all 8 and
    // leaves it false.
    const std::size_t n = std::min<std::size_t>(limit, all.size());
    page.candidates.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    page.more = all.size() > n;
    return page;
}

void FakeT9Engine::clear() {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("clear");
    composing_ = false;
    input_.clear();
}

InputContext FakeT9Engine::snapshot() {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("snapshot");
    return context();
}

std::optional<KeyOutcome> FakeT9Engine::settle() {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("settle");
    // A prepared outcome is handed out once; the next call finds none.
    return std::exchange(settle_, std::nullopt);
}

bool FakeT9Engine::teach(const std::string& input, const std::string& text) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("teach " + input + " " + text);
    return teach_ok_;
}

std::string FakeT9Engine::t9_reading(const std::string& text, const std::string& digits) {
    std::lock_guard guard(engine_lock_);
    calls_.push_back("t9_reading " + text + " " + digits);
    auto it = readings_.find({text, digits});
    return it == readings_.end() ? std::string() : it->second;
}

void FakeT9Engine::set_t9_continues(bool continues) {
    // The engine lock is taken before the fix lock, here and in first_pending_fix. Keep that order
    // in both, since opposite orders could deadlock.
    std::lock_guard engine(engine_lock_);
    std::lock_guard fix(fix_lock_);
    calls_.push_back(continues ? "set_t9_continues 1" : "set_t9_continues 0");
    continues_ = continues;
}

std::optional<T9PendingFix> FakeT9Engine::first_pending_fix() {
    std::lock_guard engine(engine_lock_);
    std::lock_guard fix(fix_lock_);
    calls_.push_back("first_pending_fix");
    return fix_;
}

}  // namespace tavik::testing
