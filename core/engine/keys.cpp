// Key processing and candidate selection on the main session, with the correction step after.
#include <algorithm>
#include <mutex>

#include "base/unicode.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/engine/schema_kind.h"

namespace tavik::core {
namespace {

constexpr std::int32_t kSpace = 0x20;
constexpr std::int32_t kBackSpace = 0xFF08;
constexpr std::int32_t kReturn = 0xFF0D;
constexpr std::int32_t kDown = 0xFF54;

// The order matters: zhuyin_key turns the mark at index i into letter i of "PQRST".
constexpr char32_t kToneMarks[] = {U'\u02C9', U'\u02CA', U'\u02C7', U'\u02CB', U'\u02D9'};

KeyOutcome send(std::int32_t code, std::int32_t mask) {
    std::int64_t elapsed = 0;
    const int result = rime().process_key(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(mask), &elapsed);
    return outcome_from_bridge(result != 0, elapsed);
}

// index counts the engine's own candidates; a position in the shown list goes through keys_before
// first.
KeyOutcome pick(std::size_t index) {
    std::int64_t elapsed = 0;
    const int result = rime().select_candidate(static_cast<std::uint32_t>(index), &elapsed);
    return outcome_from_bridge(result != 0, elapsed);
}

// An answer the facade gives itself, nothing sent.
KeyOutcome answered(InputContext context, std::string commit = {}) {
    KeyOutcome out;
    out.accepted = true;
    out.commit = std::move(commit);
    out.context = std::move(context);
    return out;
}

bool ends_with_tone(std::string_view preedit) {
    auto last = base::scalar_before(preedit, preedit.size());
    return last && std::find(std::begin(kToneMarks), std::end(kToneMarks), last->value) != std::end(kToneMarks);
}

}  // namespace

// Maps bopomofo to the letters sent to the engine: 26 symbols from U+3105 become a to z, the next
// 11 become A to K, the five tone marks P to T. So U+3107 gives 'c', U+3120 gives 'B' and U+02C7
// gives 'R'. Other codes come back unchanged.
std::int32_t zhuyin_key(std::int32_t code) {
    if (code >= 0x3105 && code <= 0x311E) return 'a' + (code - 0x3105);
    if (code >= 0x311F && code <= 0x3129) return 'A' + (code - 0x311F);
    for (int i = 0; i < 5; ++i)
        if (static_cast<char32_t>(code) == kToneMarks[i]) return "PQRST"[i];
    return code;
}

void ImeEngine::with_fix_state(const std::function<void(FixState&)>& fn) {
    std::lock_guard engine(core_->bridge);
    std::lock_guard fix(core_->fix_lock);
    fn(core_->fix);
}

// Touches core_->fix without locking, so the caller must already hold both the bridge and the fix
// lock. The correction step runs first and the association step sees its result.
KeyOutcome ImeEngine::finish(KeyOutcome outcome) { return predict_after(core_->fix.step(std::move(outcome))); }

KeyOutcome ImeEngine::process_key(std::int32_t keycode, std::int32_t mask) {
    std::lock_guard engine(core_->bridge);
    core_->clear_association();
    std::lock_guard fix_guard(core_->fix_lock);
    FixState& fix = core_->fix;

    // A capital without modifier reaches the engine in lower case; the step records the capital.
    const bool capital = mask == 0 && keycode >= 'A' && keycode <= 'Z';
    const std::int32_t key = capital ? keycode + 32 : keycode;
    // Written for capitals and other keys alike, so a capital does not mark the key after it.
    fix.shift_letter = capital;
    const std::string schema = rime_current_schema();
    const SchemaKind kind = schema_kind(schema);

    if (kind == SchemaKind::Zhuyin && mask == 0 && key == kSpace) {
        InputContext context = rime_context(HEAD_CANDIDATES);
        if (!context.preedit.empty()) {
            KeyOutcome out;
            if (ends_with_tone(context.preedit)) {
                // The syllable is complete: space walks the head page.
                const auto last = static_cast<std::int32_t>(std::min<std::size_t>(context.candidates.size(), HEAD_CANDIDATES)) - 1;
                // With 5 candidates last is 4: a highlight at 3 moves down, one at 4 stays and
                // nothing is sent. Without candidates last is -1, so a highlight of 0 stays too.
                out = context.highlighted < last ? send(kDown, 0) : answered(std::move(context));
            } else {
                out = send('P', 0);  // the first tone
            }
            return fix.step(std::move(out));
        }
    }
    if (mask == 0 && key == kBackSpace) {
        InputContext context = rime_context(HEAD_CANDIDATES);
        // Nothing stands before the caret to delete. With no input at all the key goes on to the
        // engine.
        if (context.input_length != 0 && context.caret == 0) return answered(std::move(context));
        return finish(send(key, mask));
    }
    if (mask == 0 && key == kSpace)
        if (auto taken = fix.take_extra(0)) return std::move(*taken);
    // Key '3' means shown slot 2: a correction if one sits there, otherwise the engine candidate
    // that keys_before works out. Without corrections, or under the nine-key schemas where digits
    // are input, the digit goes to the engine as typed.
    if (mask == 0 && key >= '1' && key <= '5' && !fix.extras.empty() && !schema.starts_with("tavik_t9")) {
        const auto slot = static_cast<std::size_t>(key - '1');
        if (auto taken = fix.take_extra(slot)) return std::move(*taken);
        if (fix.hide_rule && fix.hide_rule->kind == HideRule::Kind::All) return outcome_from_bridge(false, 0);
        return finish(pick(fix.keys_before(slot)));
    }
    if (mask == 0 && key == kReturn && kind != SchemaKind::Other) {
        InputContext context = rime_context(HEAD_CANDIDATES);
        if (kind == SchemaKind::Zhuyin && context.input_length != 0 && !context.candidates.empty())
            return finish(pick(static_cast<std::size_t>(std::max(context.highlighted, 0))));
        if (context.input_length != 0) {
            // Return keeps the codes as shown (bopomofo or radicals).
            rime().clear();
            // context was read before the clear, so its preedit still holds the codes; the second
            // read shows the emptied composition.
            return answered(rime_context(HEAD_CANDIDATES), std::move(context.preedit));
        }
    }
    // Mapping comes after capitals were lowered, so U+311F still reaches the engine as 'A'.
    const std::int32_t code = kind == SchemaKind::Zhuyin && key >= 0 ? zhuyin_key(key) : key;
    return finish(send(code, mask));
}

KeyOutcome ImeEngine::select_candidate(std::uint32_t index) {
    std::lock_guard engine(core_->bridge);
    std::vector<std::string> words;
    {
        std::lock_guard association(core_->association_lock);
        // The list is emptied even when index turns out too large, and its lock is released before
        // the fix lock is taken.
        words = std::exchange(core_->association, {});
    }
    if (!words.empty()) {
        if (index >= words.size()) return outcome_from_bridge(false, 0);
        return predict_after(answered(rime_context(HEAD_CANDIDATES), std::move(words[index])));
    }
    std::lock_guard fix_guard(core_->fix_lock);
    FixState& fix = core_->fix;
    if (auto taken = fix.take_extra(index)) return std::move(*taken);
    if (fix.hide_rule && fix.hide_rule->kind == HideRule::Kind::All) return outcome_from_bridge(false, 0);
    return finish(pick(fix.keys_before(index)));
}

}  // namespace tavik::core
