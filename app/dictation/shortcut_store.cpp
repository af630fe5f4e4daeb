/*
 * Turns shortcut bindings into the JSON kept in the settings and back, filling gaps from a table
 * of defaults. Loading reads the stored data, decodes it as a whole and then merges the result
 * with the defaults action by action; saving encodes all actions and writes one data value. Both
 * directions walk the same list of actions, and nothing is cached between calls, so each load
 * reflects what is stored at that moment.
 */
#include "app/dictation/shortcut_store.h"

namespace tavik::app {

const ShortcutBindings& ShortcutStore::defaultBindings() {
    static const ShortcutBindings bindings = {
        {VoiceAction::dictate, Shortcut{61, 0}},
        {VoiceAction::compose, Shortcut{54, 0}},
        {VoiceAction::rewrite, Shortcut{14, Shortcut::control | Shortcut::option}},
        {VoiceAction::translate, Shortcut{17, Shortcut::control | Shortcut::option}},
    };
    return bindings;
}

base::Result<ShortcutStore::Stored, base::JsonError> ShortcutStore::decode(std::string_view json) {
    base::Json document = TAVIK_TRY(base::parse_json_strict(json));
    auto root = TAVIK_TRY(base::JsonObjectReader::of(document));
    auto keys = TAVIK_TRY(root.get_object("keys"));
    Stored stored;
    for (VoiceAction action : VoiceAction::allCases) {
        // A null pointer means the member is absent, which is not the same as a member holding
        // JSON null; load treats the two differently.
        const base::Json* member = keys.opt_any(action.rawValue());
        if (!member) continue;
        if (member->is_null()) {
            stored.keys.emplace(action, std::nullopt);
        } else {
            // One malformed shortcut fails the whole decode, so load then uses the defaults for
            // every action, not just the bad one.
            stored.keys.emplace(action, TAVIK_TRY(Shortcut::fromJson(*member, keys.path_of(action.rawValue()))));
        }
    }
    return stored;
}

base::Result<std::string, base::JsonError> ShortcutStore::encode(const ShortcutBindings& bindings) {
    base::OrderedJson keys = base::OrderedJson::object();
    for (VoiceAction action : VoiceAction::allCases) {
        auto it = bindings.find(action);
        // Unbound is written as null, because an omitted member would come back as the default on
        // the next load.
        keys[std::string(action.rawValue())] = it == bindings.end() ? base::OrderedJson(nullptr) : it->second.toJson();
    }
    base::OrderedJson document = base::OrderedJson::object();
    document["keys"] = std::move(keys);
    return base::to_json_ordered(document);
}

ShortcutBindings ShortcutStore::load(const std::shared_ptr<os::defaults::Defaults>& defaults) {
    std::optional<Stored> stored;
    if (defaults) {
        if (auto data = defaults->data(defaultsKey)) {
            if (auto decoded = decode(data->bytes)) stored = std::move(decoded).value();
        }
    }
    ShortcutBindings bindings;
    for (VoiceAction action : VoiceAction::allCases) {
        if (stored) {
            if (auto it = stored->keys.find(action); it != stored->keys.end()) {
                if (it->second) bindings.emplace(action, *it->second);
                continue;
            }
        }
        // at() throws for an action without a default, so a new action needs an entry in
        // defaultBindings too.
        bindings.emplace(action, defaultBindings().at(action));
    }
    return bindings;
}

base::Result<void, os::defaults::DefaultsError> ShortcutStore::save(
    const std::shared_ptr<os::defaults::Defaults>& defaults, const ShortcutBindings& bindings) {
    if (!defaults) return base::failure(os::defaults::DefaultsError{"no settings domain to save the shortcuts in"});
    auto json = encode(bindings);
    if (!json) return base::failure(os::defaults::DefaultsError{"shortcuts not encoded: " + json.error().message()});
    return defaults->set(defaultsKey, os::defaults::Data{std::move(json).value()});
}

}  // namespace tavik::app
