// Caret moves, settle, clear and warm: the composition controls besides keys and selections.
#include <algorithm>
#include <mutex>

#include "core/correction/shadow_model.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {
namespace {

// Fills in the context alone; the commit, the accepted flag and the time keep their default
// values.
KeyOutcome not_accepted(InputContext context) {
    KeyOutcome out;
    out.context = std::move(context);
    return out;
}

}  // namespace

KeyOutcome ImeEngine::move_caret(std::int32_t offset) {
    std::lock_guard engine(core_->bridge);
    InputContext context = rime_context(HEAD_CANDIDATES);
    if (offset == 0 || context.input_length == 0) return not_accepted(std::move(context));
    // Computed in 64 bits so that adding the offset cannot overflow. With 6 input units, caret 5
    // and offset 3 give 8, cut to 6; caret 2 and offset -5 give -3, raised to 0.
    const std::int64_t target = std::clamp<std::int64_t>(static_cast<std::int64_t>(context.caret) + offset, 0,
                                                         static_cast<std::int64_t>(context.input_length));
    // Already at that end: the keyboard stops moving this way.
    if (target == static_cast<std::int64_t>(context.caret)) return not_accepted(std::move(context));
    return set_caret_locked(static_cast<std::uint32_t>(target));
}

KeyOutcome ImeEngine::move_caret_to_preedit(std::uint32_t at) {
    std::lock_guard engine(core_->bridge);
    InputContext context = rime_context(HEAD_CANDIDATES);
    const auto caret = preedit_to_caret(context.preedit, at, context.input_length);
    // A position that cannot be mapped, or one that is already current, returns the context as it
    // is and does not disturb the engine.
    if (!caret || *caret == context.caret) return not_accepted(std::move(context));
    return set_caret_locked(*caret);
}

// The caller holds the engine lock; the correction lock is taken here. The position is in raw
// input, not in the preedit, and the reported time covers the set_caret call alone.
KeyOutcome ImeEngine::set_caret_locked(std::uint32_t pos) {
    const base::Clock& clock = core_->fix.clock();
    const std::int64_t start_ns = clock.monotonic_ns();
    rime().set_caret(pos);
    const std::int64_t elapsed = elapsed_us_between(start_ns, clock.monotonic_ns());
    std::lock_guard fix_guard(core_->fix_lock);
    return core_->fix.step(outcome_from_bridge(true, elapsed));
}

// Repeats the correction step for the current composition without a new key. It does nothing
// unless the last step was deferred, or waits for the model and shadow() now yields one.
std::optional<KeyOutcome> ImeEngine::settle() {
    std::lock_guard engine(core_->bridge);
    std::lock_guard fix_guard(core_->fix_lock);
    FixState& fix = core_->fix;
    if (!fix.deferred && !(fix.awaiting_model && fix.shadow())) return std::nullopt;
    KeyOutcome out = outcome_from_bridge(true, 0);
    // The step starts again from the state the last key started from.
    *fix.carried.borrow_mut() = fix.carried_before;
    // Raised around this single step; both writes happen under the correction lock.
    fix.settling = true;
    out = fix.step(std::move(out));
    fix.settling = false;
    return out;
}

void ImeEngine::clear() {
    std::lock_guard engine(core_->bridge);
    // This takes and releases the association lock on its own, before the correction lock below is
    // taken. Holding it any longer would reverse the lock order.
    core_->clear_association();
    {
        std::lock_guard fix_guard(core_->fix_lock);
        core_->fix.reset();
    }
    rime().clear();
}

// Runs each input through the main session and throws the result away. Returns how many were run;
// inputs with a NUL byte are skipped and not counted.
std::uint32_t ImeEngine::warm(const std::vector<std::string>& inputs) {
    std::uint32_t count = 0;
    for (const auto& input : inputs) {
        if (input.find('\0') != std::string::npos) continue;
        // One input at a time: a key waits for one input at most.
        std::lock_guard engine(core_->bridge);
        // Stops altogether, because running another input would overwrite what the user is typing.
        if (rime_context(HEAD_CANDIDATES).input_length != 0) break;  // the user is composing
        std::int64_t elapsed = 0;
        (void)rime().set_input(input.c_str(), &elapsed);
        (void)rime_context(HEAD_CANDIDATES);
        // Cleared while the lock is still held, so the next key does not find the warming input in
        // the session.
        rime().clear();
        ++count;
    }
    return count;
}

}  // namespace tavik::core
