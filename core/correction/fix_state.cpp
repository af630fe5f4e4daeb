/*
 * Keeps the correction layer's records of the shown candidate list, the typed capitals and the
 * probe answers usable from one key to the next. Each step empties the shown-list records and
 * refills them, so an index is translated against the extras and hidden indices of the same list.
 * Probe answers pass through a cache that fills on demand. The built-in key geometries serve until
 * a reported one replaces them. Changing the shadow level takes the lock itself; the other
 * functions here take none.
 */
#include "core/correction/fix_state.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/correction/shadow_model.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"

namespace tavik::core {
namespace {

constexpr double kKeyWidth = 1.0;
constexpr double kKeyHeight = 1.35;

double row_y(int row) { return 0.675 + row * 1.35; }

}  // namespace

// The pointer aims into this Source, so it ends with the Source or when `value` takes another
// alternative.
const std::string* assist::Source::payload() const {
    if (auto* p = std::get_if<Probe>(&value)) return &p->input;
    if (auto* p = std::get_if<T9Prefix>(&value)) return &p->text;
    if (auto* p = std::get_if<Literal>(&value)) return &p->text;
    return nullptr;
}

const std::vector<assist::KeyRect>& QWERTY_GRID() {
    static const std::vector<assist::KeyRect> keys = [] {
        std::vector<assist::KeyRect> out;
        // The number is the x of the row's first key and each further key adds 1.0: q is at 0.5, p
        // at 9.5.
        const std::pair<std::string_view, double> rows[] = {{"qwertyuiop", 0.5}, {"asdfghjkl", 1.0}, {"zxcvbnm", 2.0}};
        for (int r = 0; r < 3; ++r)
            for (std::size_t i = 0; i < rows[r].first.size(); ++i)
                out.push_back({rows[r].second + static_cast<double>(i), row_y(r), kKeyWidth, kKeyHeight,
                               static_cast<char32_t>(rows[r].first[i])});
        return out;
    }();
    return keys;
}

const std::vector<assist::KeyRect>& PHONE_KEYPAD() {
    static const std::vector<assist::KeyRect> keys = [] {
        std::vector<assist::KeyRect> out;
        const std::tuple<char, double, int> places[] = {{'2', 1.5, 0}, {'3', 2.5, 0}, {'4', 0.5, 1}, {'5', 1.5, 1},
                                                        {'6', 2.5, 1}, {'7', 0.5, 2}, {'8', 1.5, 2}, {'9', 2.5, 2}};
        for (auto [label, x, row] : places) out.push_back({x, row_y(row), kKeyWidth, kKeyHeight, static_cast<char32_t>(label)});
        return out;
    }();
    return keys;
}

void FixState::clear_keys() {
    hide_rule.reset();
    extras.clear();
    hidden.clear();
    hidden_texts.clear();
}

void FixState::reset() {
    clear_keys();
    cased.clear();
    typed_keys.clear();
    deferred = false;
    awaiting_model = false;
    pending_label.reset();
    lattice_session.borrow_mut()->reset();
    probe_cache.borrow_mut()->clear();
    carried.borrow_mut()->reset();
    decoder_paused = false;
}

std::size_t FixState::keys_before(std::size_t index) const {
    std::size_t v = index - static_cast<std::size_t>(std::count_if(extras.begin(), extras.end(),
                                                                     [&](const assist::Extra& e) { return e.pos < index; }));
    // Hidden indices must be ascending, since each one passed shifts the result before the next
    // comparison. With an extra at 0 and engine index 1 hidden, shown entry 2 becomes 1, then 2.
    for (std::size_t h : hidden)
        if (v >= h) ++v;
    return v;
}

std::optional<assist::Top> FixState::probe(std::string_view input) const {
    {
        // The inner scope ends this borrow before the mutable one that stores the answer.
        auto cache = probe_cache.borrow();
        if (auto it = cache->find(input); it != cache->end()) return it->second;
    }
    std::optional<assist::Top> answer;
    // A NUL cannot cross the bridge: such an input has no answer.
    if (input.find('\0') == std::string_view::npos) {
        const std::string text(input);
        char* out_text = nullptr;
        char* out_comment = nullptr;
        double weight = -std::numeric_limits<double>::infinity();
        std::int32_t whole = 0;
        std::int32_t count = 0;
        const int result = rime().probe(text.c_str(), &out_text, &out_comment, &weight, &whole, &count);
        // Both strings are taken whatever the result; only result 0 turns them into an answer.
        std::string top_text = take_rime_string(out_text);
        std::string top_comment = take_rime_string(out_comment);
        if (result == 0) answer = assist::Top{std::move(top_text), std::move(top_comment), weight, count, whole != 0};
    }
    probe_cache.borrow_mut()->emplace(std::string(input), answer);
    return answer;
}

const assist::Extra* FixState::first_offered_fix() const {
    for (const auto& e : extras)
        if (e.pos == 0 && (e.source.tag() == 1 || e.source.tag() == 2)) return &e;
    return nullptr;
}

assist::Layout FixState::layout(bool nine_key) const {
    const auto& reported = nine_key ? t9_keys : letter_keys;
    // Tests whether a geometry was reported, not its size: a reported empty list still replaces
    // the default.
    if (reported) return {*reported, true};
    return {nine_key ? PHONE_KEYPAD() : QWERTY_GRID(), false};
}

void FixState::set_shadow_level(EngineCore& core, std::uint8_t level) {
    std::lock_guard lock(core.fix_lock);  // "纠错状态" alone: quick enough for the main thread
    FixState& fix = core.fix;
    if (level == fix.shadow_level) return;
    fix.shadow_level = level;
    // The session goes; the model stays mapped.
    if (level == kShadowLevelOff) fix.lattice_session.borrow_mut()->reset();
    load_in_background(core, fix);
}

namespace cased {

// Typing on keeps the old capitals, deleting cuts them: "Ni" to "nih" with shift gives "NiH", and
// back to "ni" gives "Ni". When the letters disagree it starts again from an empty `previous`,
// which matches any input, so the recursion goes one level deep.
std::string carry(std::string_view previous, std::string_view input, bool capital) {
    std::string lower(previous);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (previous.size() < input.size()) {
        if (!input.starts_with(lower)) return carry({}, input, capital);
        std::string out(previous);
        std::string_view rest = input.substr(previous.size());
        out += rest;
        // The shift flag describes one key, so it applies only when exactly one character was
        // added.
        if (capital && rest.size() == 1 && out.back() >= 'a' && out.back() <= 'z')
            out.back() = static_cast<char>(out.back() - 'a' + 'A');
        return out;
    }
    if (!std::string_view(lower).starts_with(input)) return carry({}, input, capital);
    return std::string(previous.substr(0, input.size()));
}

}  // namespace cased

}  // namespace tavik::core
