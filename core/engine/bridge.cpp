/*
 * Chooses, on each call, which table of function pointers the core uses to reach the engine. Two
 * atomics decide it: a pointer to the installed table and a stopped flag that overrides it. While
 * the flag is set, callers get a fixed table that fails or does nothing but still fills its output
 * parameters, so they need no check of their own. The underlying table stays reachable for a
 * restart and for the descriptive texts.
 */
#include "core/engine/bridge.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tavik::core {
namespace {

const RimeBridge kLinked{};
// Stored with release and loaded with acquire, so a thread that sees a new pointer also sees the
// table contents written before it.
std::atomic<const RimeBridge*> g_bridge{&kLinked};
std::atomic<bool> g_stopped{false};

// One zeroed byte, which is an empty C string. It comes from calloc because the stopped table's
// free_string hands it to std::free; a string literal would break there.
char* empty_string() { return static_cast<char*>(std::calloc(1, 1)); }

// What a stopped engine answers: the stub's answers, with the texts that describe the engine
// (its last error, version and start-up time) still read from the table underneath.
const RimeBridge kStopped{
    .startup = [](const char*, const char*, const char*, void** slot) -> int {
        // Outputs are optional throughout this table: each pointer is tested, then set to a
        // defined value, so a caller that ignores the return code reads no leftovers.
        if (slot) *slot = nullptr;
        return -1;
    },
    .shutdown = [] {},
    .last_error = [] { return live_rime().last_error(); },
    .version = [] { return live_rime().version(); },
    .startup_ms = [] { return live_rime().startup_ms(); },
    .schema_list = [](TavikRimeSchema** list, std::int32_t* count) -> int {
        if (list) *list = nullptr;
        if (count) *count = 0;
        return -1;
    },
    .schema_list_free = [](TavikRimeSchema*, std::int32_t) {},
    .select_schema = [](const char*, std::int64_t*) -> int { return -1; },
    .set_option = [](const char*, std::uint8_t) {},
    .current_schema = [](char*, std::uint32_t) -> int { return -1; },
    .deploy_schema = [](const char*, std::int64_t*) -> int { return -1; },
    .process_key = [](std::uint32_t, std::uint32_t, std::int64_t*) -> int { return 0; },
    .select_candidate = [](std::uint32_t, std::int64_t*) -> int { return 0; },
    .commit_text = [] { return empty_string(); },
    .context = [](TavikRimeContext* context, std::uint32_t) -> int {
        // A zeroed record owns nothing, which is why context_free below can be empty.
        if (context) std::memset(context, 0, sizeof *context);
        return -1;
    },
    .context_free = [](TavikRimeContext*) {},
    .set_input = [](const char*, std::int64_t*) -> int { return 0; },
    .clear = [] {},
    .set_caret = [](std::uint32_t) {},
    .main_top = [](char** text, double* weight, std::int32_t* whole, std::int32_t* count) -> int {
        if (text) *text = nullptr;
        // Far below any ordinary weight, so an absent candidate loses a comparison.
        if (weight) *weight = -1e300;
        if (whole) *whole = 0;
        if (count) *count = 0;
        return -1;
    },
    .main_top_is_user = [] { return 0; },
    .input = [] { return empty_string(); },
    .fix_select = [](const char*, std::int64_t, double, double) -> int { return -1; },
    .fix_suggest = [](char** text, char** comment, std::int64_t*) -> int {
        if (text) *text = nullptr;
        if (comment) *comment = nullptr;
        return 0;
    },
    .fix_commit = [] { return empty_string(); },
    .fix_weight = [] { return 0.0; },
    .probe_select = [](const char*) -> int { return -1; },
    .probe = [](const char*, char** text, char** comment, double* weight, std::int32_t* whole,
                std::int32_t* count) -> int {
        if (text) *text = nullptr;
        if (comment) *comment = nullptr;
        if (weight) *weight = -1e300;
        if (whole) *whole = 0;
        if (count) *count = 0;
        return -1;
    },
    .probe_commit = [](const char*) { return empty_string(); },
    .free_string = [](char* text) { std::free(text); },
    .opencc_convert = [](const char*, const char*) { return empty_string(); },
};

}  // namespace

// The flag is tested first, so it wins over whichever table is installed.
const RimeBridge& rime() {
    if (g_stopped.load(std::memory_order_acquire)) return kStopped;
    return *g_bridge.load(std::memory_order_acquire);
}

// Ignores the flag. The stopped table's text entries depend on that: going through rime() they
// would call themselves without end.
const RimeBridge& live_rime() { return *g_bridge.load(std::memory_order_acquire); }

void mark_bridge_stopped(bool stopped) { g_stopped.store(stopped, std::memory_order_release); }

bool bridge_stopped() { return g_stopped.load(std::memory_order_acquire); }

void install_bridge_for_testing(const RimeBridge* bridge) {
    // The table and the flag are two separate stores, so a concurrent reader could see the new
    // table with the old flag; hence the rule that no engine call may be running.
    g_bridge.store(bridge ? bridge : &kLinked, std::memory_order_release);
    g_stopped.store(false, std::memory_order_release);
}

}  // namespace tavik::core
