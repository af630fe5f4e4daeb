// Schema selection and the schema readers of the engine object.
#include "core/engine/schemas.h"

#include <limits>
#include <mutex>

#include "base/utf8.h"
#include "core/correction/shadow_model.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/engine/prefetch.h"

namespace tavik::core {
namespace {

constexpr std::string_view kFuzzySuffix = "_fuzzy";

struct FixRow {
    const char* schema;
    std::int64_t tuning;
    double a;
    double b;
};

// Picks the fix schema and its three parameters from the base id, not from a fuzzy variant. A base
// without a fix schema gets an empty name, which follow_schema reads as "no fix session". The
// pointers refer to literals, so a row may be copied freely.
FixRow fix_row(std::string_view base) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (base == kT9Schema) return {"tavik_t9_fix", 40, 10.0, -30.0};
    if (base == kPinyinSchema) return {"tavik_pinyin_fix", -1, 3.0, kInf};
    return {"", -1, 0.0, kInf};
}

// The schemas whose association words come from the shadow model.
bool needs_shadow_model(std::string_view base) {
    return base == "tavik_quick" || base == "tavik_cangjie" || base == "tavik_zhuyin";
}

std::string decoded(const char* text) { return text ? base::repair_utf8(text) : std::string(); }

}  // namespace

// Compares whole ids rather than the ending. For "tavik_t9_fuzzy" it keeps 14 - 6 = 8 characters,
// "tavik_t9".
std::string public_schema_id(std::string_view id) {
    if (id == "tavik_pinyin_fuzzy" || id == "tavik_t9_fuzzy") return std::string(id.substr(0, id.size() - kFuzzySuffix.size()));
    return std::string(id);
}

// Expects a base id: "tavik_t9" with groups set gives "tavik_t9_fuzzy", while an id that already
// has the suffix comes back unchanged.
std::string effective_schema_id(std::string_view base, bool groups_set) {
    std::string id(base);
    if (groups_set && (base == kPinyinSchema || base == kT9Schema)) id += kFuzzySuffix;
    return id;
}

void follow_schema(EngineCore& core, std::string_view base, const std::string& name) {
    std::lock_guard lock(core.fix_lock);
    FixState& fix = core.fix;

    const FixRow row = fix_row(base);
    // fix_select is called for an empty name too, so the session hears of each switch, but only a
    // named schema can make the fix ready.
    fix.fix_ready = rime().fix_select(row.schema, row.tuning, row.a, row.b) == 0 && *row.schema != '\0';

    fix.tuning.reset();
    if (base == kPinyinSchema || base == kT9Schema) {
        fix.tuning = base == kPinyinSchema ? kLettersTuning : kT9Tuning;
        // The probe session runs the effective id, the same variant as the main session. If it
        // refuses, the tuning is dropped again.
        if (rime().probe_select(name.c_str()) != 0) fix.tuning.reset();
    }
    fix.fuzzy_schema = name != base;
    load_in_background(core, fix);
    core.clear_association();
    if (needs_shadow_model(base)) shadow::request_load(core.prebuilt_dir);
    // Reached by schemas without tuning and after a refused probe_select; both leave the probe
    // session on the empty id.
    if (!fix.tuning) (void)rime().probe_select("");
    fix.reset();
}

// Holds the engine lock from the id lookup to the end of follow_schema, so no other holder sees
// the main session switched and the correction side not. Locks are taken engine first, then
// fix_lock, as in replace_input.
base::Result<std::int64_t, ImeError> ImeEngine::select_schema(const std::string& schema_id) {
    EngineCore& core = *core_;
    std::lock_guard engine(core.bridge);
    const std::string base = public_schema_id(schema_id);
    bool groups_set = false;
    {
        std::lock_guard fuzzy(core.fuzzy_lock);
        groups_set = !core.fuzzy.empty();
    }
    const std::string name = effective_schema_id(base, groups_set);
    // c_str() would end at the first NUL, so "tavik_t9" followed by NUL and more text would select
    // tavik_t9.
    if (name.find('\0') != std::string::npos) return base::failure(ImeError{ImeError::Failed{std::string(kPathHasNul)}});

    std::int64_t elapsed_ms = 0;
    // Returning here leaves the correction state untouched, still matching the schema selected
    // before.
    if (rime().select_schema(name.c_str(), &elapsed_ms) != 0)
        return base::failure(ImeError{ImeError::Failed{rime_last_error()}});

    std::string fix_id = base == kPinyinSchema ? "tavik_pinyin_fix" : base == kT9Schema ? "tavik_t9_fix" : "";
    schemas_in_background({name, std::move(fix_id)}, core.prebuilt_dir);

    follow_schema(core, base, name);
    return elapsed_ms;
}

std::string ImeEngine::current_schema() {
    std::lock_guard engine(core_->bridge);
    return public_schema_id(rime_current_schema());
}

std::vector<SchemaInfo> ImeEngine::schemas() {
    std::lock_guard engine(core_->bridge);
    TavikRimeSchema* list = nullptr;
    std::int32_t count = 0;
    std::vector<SchemaInfo> out;
    // On failure or a null list there is nothing to release, and the caller gets an empty vector.
    if (rime().schema_list(&list, &count) != 0 || !list) return out;
    // decoded copies both texts, which must happen before schema_list_free releases the entries.
    for (std::int32_t i = 0; i < count; ++i) out.push_back(SchemaInfo{decoded(list[i].schema_id), decoded(list[i].name)});
    rime().schema_list_free(list, count);
    return out;
}

std::string ImeEngine::version() const { return decoded(rime().version()); }

}  // namespace tavik::core
