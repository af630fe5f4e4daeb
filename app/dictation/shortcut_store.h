// The bindings of the four voice actions, kept in the standard defaults under "mac.shortcuts": a
// data value holding UTF-8 JSON {"keys": {"dictate": {"keyCode": 61, "modifiers": 0}, ...}}.
// Other processes and tools read this format, so it does not change.
#pragma once

#include "app/dictation/shortcut.h"
#include "app/dictation/voice_action.h"
#include "base/json.h"
#include "base/result.h"
#include "os/defaults/defaults.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

// At most one shortcut per action; an unbound action has no entry.
using ShortcutBindings = std::map<VoiceAction, Shortcut>;

class ShortcutStore {
public:
    static constexpr std::string_view defaultsKey = "mac.shortcuts";

    // What the stored JSON says per action: a member holding a shortcut binds it, a member holding
    // null leaves the action unbound, and no member means the default binding.
    struct Stored {
        std::map<VoiceAction, std::optional<Shortcut>> keys;
        bool operator==(const Stored&) const = default;
    };

    // dictate: right Option alone; compose: right Command alone; rewrite: Control+Option+E;
    // translate: Control+Option+T.
    static const ShortcutBindings& defaultBindings();

    // The stored bindings. No value, a value that is not data, or data that does not decode
    // (invalid JSON, duplicate members, a key code beyond 16 bits ...) all read as no stored data:
    // the four defaults.
    static ShortcutBindings load(const std::shared_ptr<os::defaults::Defaults>& defaults);
    // Writes all four members, null for an unbound action. A failed write is the caller's to report.
    [[nodiscard]] static base::Result<void, os::defaults::DefaultsError> save(
        const std::shared_ptr<os::defaults::Defaults>& defaults, const ShortcutBindings& bindings);

    // The JSON coding (member names that are not actions are ignored, whatever they hold).
    [[nodiscard]] static base::Result<Stored, base::JsonError> decode(std::string_view json);
    [[nodiscard]] static base::Result<std::string, base::JsonError> encode(const ShortcutBindings& bindings);
};

}  // namespace tavik::app
