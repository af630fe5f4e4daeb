// The keyboard's real key geometry and the touch point of the next key, for touch correction.
#include <mutex>

#include "base/unicode.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"

namespace tavik::core {
namespace {

// The one character of `label`, capitals lowered; none for any other length.
std::optional<char32_t> single_label(std::string_view label) {
    const std::u32string chars = base::decode_lossy(label);
    if (chars.size() != 1) return std::nullopt;
    char32_t c = chars[0];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return c;
}

}  // namespace

std::optional<std::vector<assist::KeyRect>> key_centres(const std::vector<KeyFrame>& keys, std::string_view layout) {
    const bool nine_key = layout == "t9";
    std::vector<assist::KeyRect> out;
    for (const auto& frame : keys) {
        const auto c = single_label(frame.label);
        if (!c) continue;
        const bool ours = nine_key ? (*c >= '2' && *c <= '9') : (layout == "qwerty" && *c >= 'a' && *c <= 'z');
        // Written so that a NaN size fails.
        if (!ours || !(frame.width > 0) || !(frame.height > 0)) continue;
        out.push_back({frame.x + frame.width * 0.5, frame.y + frame.height * 0.5, frame.width, frame.height, *c});
    }
    if (out.empty()) return std::nullopt;
    return out;
}

void ImeEngine::set_key_layout(const std::string& layout, const std::vector<KeyFrame>& keys) {
    std::lock_guard engine(core_->bridge);
    if (layout != "qwerty" && layout != "t9") return;
    const bool nine_key = layout == "t9";
    auto rects = key_centres(keys, layout);
    std::lock_guard fix_guard(core_->fix_lock);
    FixState& fix = core_->fix;
    auto& slot = nine_key ? fix.t9_keys : fix.letter_keys;
    if (slot.has_value() == rects.has_value() && (!slot || assist::same_keys(*slot, *rects))) return;
    slot = std::move(rects);
    // Touch points of the current input were measured on the old keys.
    if (fix.tuning && (fix.tuning->kind == 1) == nine_key) {
        for (auto& key : fix.typed_keys) key.second.reset();
        fix.pending_label.reset();
    }
}

void ImeEngine::note_touch(double x, double y, const std::string& label) {
    std::lock_guard engine(core_->bridge);
    const auto c = single_label(label);
    if (!c) return;
    std::lock_guard fix_guard(core_->fix_lock);
    core_->fix.pending_touch = {x, y};
    core_->fix.pending_label = *c;
}

}  // namespace tavik::core
