// Fuzzy pinyin: generating the fuzzy variants of the two pinyin schemas and switching to them.
#include "core/engine/fuzzy.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/correction/shadow_model.h"
#include "core/engine/bridge.h"
#include "core/engine/bridge_readers.h"
#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/engine/schemas.h"
#include "os/files/files.h"

namespace tavik::core {
namespace fuzzy {

// Returns the known keys in the order of the group table, without duplicates or unknown names.
// set_fuzzy relies on this to detect an unchanged choice by plain comparison.
std::vector<std::string> normalise(const std::vector<std::string>& groups) {
    std::vector<std::string> selected;
    for (const Group& g : GROUPS)
        for (const std::string& wanted : groups)
            if (wanted == g.key) {
                selected.emplace_back(g.key);
                break;
            }
    return selected;
}

// The line after which the fuzzy rules go. It is compared whole, with indentation, quotes and
// newline, so a change in the schema's formatting makes it unfindable. Any other schema has no
// anchor, and rewrite then fails.
std::string_view schema_rule_anchor(std::string_view base) {
    if (base == kT9Schema) return "    - \"derive/^(.+)$/\\\\U$1/\"\n";
    if (base == kPinyinSchema) return "    - \"erase/^xx$/\"\n";
    return {};
}

// Copies the schema line by line into a variant with its own id and prism name, so that both can
// exist side by side. For a base named b, "  schema_id: b" becomes "  schema_id: b_fuzzy". The
// build information is left out, and the chosen rules follow the anchor.
base::Result<std::string, Missing> rewrite(std::string_view source, std::string_view base,
                                           const std::vector<std::string>& selected) {
    const std::string new_id = std::string(base) + "_fuzzy";
    const std::string id_line = "  schema_id: " + std::string(base) + "\n";
    const std::string prism_line = "  prism: " + std::string(base) + "\n";
    const std::string_view anchor = schema_rule_anchor(base);

    std::string out;
    out.reserve(source.size() + 512);
    bool skip = false, deps = false, inserted = false, id_met = false, prism_met = false;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        // The line keeps its newline, which the exact comparisons below need; a last line without
        // one matches none of them.
        const std::size_t length = end == std::string_view::npos ? source.size() : end + 1;
        const std::string_view line = source.substr(0, length);
        source.remove_prefix(length);

        if (line.size() >= 13 && line.starts_with("__build_info:")) {
            skip = true;
            continue;
        }
        // Drops the indented body of the build information; the first line that is not indented
        // ends it.
        if (skip && line.starts_with("  ")) continue;
        if (line == "  dependencies:\n") {
            out += line;
            deps = true;
            skip = false;
            continue;
        }
        if (deps && line.starts_with("    - ")) {
            skip = false;
            std::string_view trimmed = line;
            // Trimmed just for the suffix test; a dependency that stays is copied unchanged.
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\n' ||
                                        trimmed.back() == '\r' || trimmed.back() == '\v' || trimmed.back() == '\f'))
                trimmed.remove_suffix(1);
            if (!trimmed.ends_with("_fix")) out += line;  // the variant does not depend on a fix schema
            continue;
        }
        // Any line that reaches this point ends both the build information and the dependency
        // list.
        deps = false;
        skip = false;
        if (line == id_line) {
            out += "  schema_id: " + new_id + "\n";
            id_met = true;
        } else if (line == prism_line) {
            out += "  prism: " + new_id + "\n";
            prism_met = true;
        } else {
            out += line;
            // Spelling rules apply in order, so their place matters. Only the first matching line
            // counts, which keeps the rules from being inserted twice.
            if (!inserted && !anchor.empty() && line == anchor) {
                for (const Group& g : GROUPS) {
                    bool chosen = false;
                    for (const std::string& key : selected) chosen = chosen || key == g.key;
                    if (!chosen) continue;
                    for (std::string_view rule : {g.rule1, g.rule2}) {
                        out += "    - \"";
                        out += rule;
                        out += "\"\n";
                    }
                }
                inserted = true;
            }
        }
    }
    // A partial result is never returned: without the new id or prism name the variant would
    // collide with its base schema.
    if (!id_met) return base::failure(Missing::SchemaId);
    if (!prism_met) return base::failure(Missing::Prism);
    if (!inserted) return base::failure(Missing::Anchor);
    return out;
}

}  // namespace fuzzy

namespace {

ImeError failed(std::string text) { return ImeError{ImeError::Failed{std::move(text)}}; }

std::string system_text(int code) { return std::generic_category().message(code); }

// The correction side after the main session moved to `name`: probe the same schema while tuned,
// note whether a fuzzy variant runs, and let the shadow model start when it may. Caller holds
// "纠错状态".
void follow_variant(EngineCore& core, const std::string& name, bool fuzzy_on) {
    FixState& fix = core.fix;
    // Tuning is given up if the probe session cannot follow, since its answers would come from
    // another schema than the main session's.
    if (fix.tuning && rime().probe_select(name.c_str()) != 0) fix.tuning.reset();
    fix.fuzzy_schema = fuzzy_on;
    load_in_background(core, fix);
}

// Gives up the variant: no groups, the main session back on `base` and the correction side with
// it. Caller holds "模糊音" and, when `fix_held`, "纠错状态".
void fall_back(EngineCore& core, const std::string& base, bool fix_held) {
    // With the groups emptied, asking for the same choice again does the work anew instead of
    // returning early as unchanged.
    core.fuzzy.clear();
    std::int64_t ignored = 0;
    (void)rime().select_schema(base.c_str(), &ignored);
    if (fix_held) {
        follow_variant(core, base, false);
        return;
    }
    // Locked here because this caller does not hold the lock yet. The other path has already reset
    // the correction state, so only this one does it.
    std::lock_guard lock(core.fix_lock);
    core.fix.reset();
    follow_variant(core, base, false);
}

}  // namespace

// Generates and deploys the variants, records the choice, then moves the session over. Returns the
// milliseconds taken, or 0 when the choice is unchanged. An empty choice skips generation and goes
// back to the plain schema.
base::Result<std::int64_t, ImeError> ImeEngine::set_fuzzy(const std::vector<std::string>& groups) {
    namespace fs = std::filesystem;
    EngineCore& core = *core_;
    std::lock_guard engine(core.bridge);
    std::vector<std::string> selected = fuzzy::normalise(groups);
    std::lock_guard fuzzy_guard(core.fuzzy_lock);
    if (selected == core.fuzzy) return std::int64_t{0};

    const auto started = std::chrono::steady_clock::now();
    const std::string base = public_schema_id(rime_current_schema());

    if (!selected.empty()) {
        const fs::path user_dir(core.user_dir);
        // Private like the rest of the user directory.
        if (auto made = os::files::ensure_directory(user_dir / "build", 0700); !made)
            return base::failure(failed(system_text(made.error().code)));
        // Both schemas get their variant, whichever one is running. A failure to read, rewrite or
        // write returns before the recorded groups or the session change; only a failed deployment
        // falls back to no groups.
        for (std::string_view b : {kPinyinSchema, kT9Schema}) {
            const std::string id(b);
            auto source = os::files::read_file(fs::path(core.prebuilt_dir) / (id + ".schema.yaml"));
            if (!source) return base::failure(failed("读 " + id + " 方案：" + system_text(source.error().code)));
            auto text = fuzzy::rewrite(*source, b, selected);
            if (!text) return base::failure(failed(id + " 方案认不出拼写运算的位置"));

            const fs::path generated = user_dir / (id + "_fuzzy.schema.yaml");
            // An identical file is not written again, but it is still deployed below.
            auto existing = os::files::read_file(generated);
            if (!existing || *existing != *text) {
                // Replaced whole by rename: an interrupted write never leaves a cut schema to compile.
                if (auto written = os::files::write_atomically(generated, *text, 0600); !written)
                    return base::failure(failed(system_text(written.error().code)));
            }
            const std::string path = generated.string();
            if (path.find('\0') != std::string::npos) return base::failure(failed(std::string(kPathHasNul)));
            std::int64_t ignored = 0;
            if (rime().deploy_schema(path.c_str(), &ignored) != 0) {
                // Copied first, because the bridge calls in fall_back may replace the last error.
                std::string error = rime_last_error();
                fall_back(core, base, false);
                return base::failure(failed(std::move(error)));
            }
        }
    }

    // Recorded even if another schema is running; in that case the session is not switched here.
    core.fuzzy = selected;

    if (base == kPinyinSchema || base == kT9Schema) {
        const std::string name = effective_schema_id(base, !selected.empty());
        // The composition and the correction state belong to the old schema, so both are dropped
        // before the switch.
        rime().clear();
        std::lock_guard fix_guard(core.fix_lock);
        core.fix.reset();
        std::int64_t ignored = 0;
        if (rime().select_schema(name.c_str(), &ignored) != 0) {
            std::string error = rime_last_error();
            // Passes true because the correction lock is already held here; fall_back must not
            // take it again.
            fall_back(core, base, true);
            return base::failure(failed(std::move(error)));
        }
        follow_variant(core, name, !selected.empty());
    }

    const auto taken = std::chrono::steady_clock::now() - started;
    // Whole milliseconds, so a very quick change can also return 0.
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count());
}

}  // namespace tavik::core
