// The shown candidate list: later pages rewritten like the first, and the commit of a chosen extra.
#include <algorithm>

#include "core/correction/fix_state.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/interface/records.h"

namespace tavik::core {

void FixState::merge_candidates(std::vector<Candidate>& list) const {
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        if (*it < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
    for (const auto& e : extras) {
        const std::size_t at = std::min(e.pos, list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Candidate{e.text, e.comment});
    }
}

KeyOutcome FixState::on_commit(assist::Extra extra) {
    const std::int64_t start_ns = clock().monotonic_ns();
    clear_keys();
    KeyOutcome out;
    const auto& source = extra.source.value;
    if (std::holds_alternative<assist::Source::FixSession>(source) ||
        std::holds_alternative<assist::Source::Probe>(source)) {
        // Committed through a session, which learns the choice; the composition's records end.
        typed_keys.clear();
        pending_label.reset();
        probe_cache.borrow_mut()->clear();
        carried.borrow_mut()->reset();
        std::string text;
        if (const auto* probe = std::get_if<assist::Source::Probe>(&source)) {
            // A NUL cannot cross the bridge: such an input commits the extra's own text.
            if (probe->input.find('\0') == std::string::npos)
                text = take_rime_string(rime().probe_commit(probe->input.c_str()));
        } else {
            text = take_rime_string(rime().fix_commit());
        }
        out.commit = text.empty() ? extra.text : std::move(text);
        out.elapsed_us = elapsed_us_between(start_ns, clock().monotonic_ns());
    } else if (!std::holds_alternative<assist::Source::T9Prefix>(source)) {
        // Committed as text: the engine's input goes too.
        typed_keys.clear();
        pending_label.reset();
        carried.borrow_mut()->reset();
        cased.clear();
        rime().clear();
        const auto* literal = std::get_if<assist::Source::Literal>(&source);
        out.commit = literal ? literal->text : extra.text;
    }
    out.context = rime_context(HEAD_CANDIDATES);
    out.accepted = true;
    return out;
}

std::optional<KeyOutcome> FixState::take_extra(std::size_t slot) {
    auto it = std::find_if(extras.begin(), extras.end(), [&](const assist::Extra& e) { return e.pos == slot; });
    if (it == extras.end()) return std::nullopt;
    assist::Extra taken = std::move(*it);
    if (it != extras.end() - 1) *it = std::move(extras.back());  // the last extra takes its place
    extras.pop_back();
    clear_keys();
    return on_commit(std::move(taken));
}

}  // namespace tavik::core
