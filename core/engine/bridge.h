// The one way the core reaches the external engine: a table of the bridge's entries. By default
// it holds the linked C symbols; tests install a table of their own (testing/rime) before use.
#pragma once

#include "core/engine/rime_bridge.h"

namespace tavik::core {

struct RimeBridge {
    decltype(&::tavik_rime_startup) startup = &::tavik_rime_startup;
    decltype(&::tavik_rime_shutdown) shutdown = &::tavik_rime_shutdown;
    decltype(&::tavik_rime_last_error) last_error = &::tavik_rime_last_error;
    decltype(&::tavik_rime_version) version = &::tavik_rime_version;
    decltype(&::tavik_rime_startup_ms) startup_ms = &::tavik_rime_startup_ms;
    decltype(&::tavik_rime_schema_list) schema_list = &::tavik_rime_schema_list;
    decltype(&::tavik_rime_schema_list_free) schema_list_free = &::tavik_rime_schema_list_free;
    decltype(&::tavik_rime_select_schema) select_schema = &::tavik_rime_select_schema;
    decltype(&::tavik_rime_set_option) set_option = &::tavik_rime_set_option;
    decltype(&::tavik_rime_current_schema) current_schema = &::tavik_rime_current_schema;
    decltype(&::tavik_rime_deploy_schema) deploy_schema = &::tavik_rime_deploy_schema;
    decltype(&::tavik_rime_process_key) process_key = &::tavik_rime_process_key;
    decltype(&::tavik_rime_select_candidate) select_candidate = &::tavik_rime_select_candidate;
    decltype(&::tavik_rime_commit_text) commit_text = &::tavik_rime_commit_text;
    decltype(&::tavik_rime_context) context = &::tavik_rime_context;
    decltype(&::tavik_rime_context_free) context_free = &::tavik_rime_context_free;
    decltype(&::tavik_rime_set_input) set_input = &::tavik_rime_set_input;
    decltype(&::tavik_rime_clear) clear = &::tavik_rime_clear;
    decltype(&::tavik_rime_set_caret) set_caret = &::tavik_rime_set_caret;
    decltype(&::tavik_rime_main_top) main_top = &::tavik_rime_main_top;
    decltype(&::tavik_rime_main_top_is_user) main_top_is_user = &::tavik_rime_main_top_is_user;
    decltype(&::tavik_rime_input) input = &::tavik_rime_input;
    decltype(&::tavik_rime_fix_select) fix_select = &::tavik_rime_fix_select;
    decltype(&::tavik_rime_fix_suggest) fix_suggest = &::tavik_rime_fix_suggest;
    decltype(&::tavik_rime_fix_commit) fix_commit = &::tavik_rime_fix_commit;
    decltype(&::tavik_rime_fix_weight) fix_weight = &::tavik_rime_fix_weight;
    decltype(&::tavik_rime_probe_select) probe_select = &::tavik_rime_probe_select;
    decltype(&::tavik_rime_probe) probe = &::tavik_rime_probe;
    decltype(&::tavik_rime_probe_commit) probe_commit = &::tavik_rime_probe_commit;
    decltype(&::tavik_rime_free_string) free_string = &::tavik_rime_free_string;
    decltype(&::tavik_opencc_convert) opencc_convert = &::tavik_opencc_convert;
};

// The table in force.
const RimeBridge& rime();

// After a failed restart the process engine is stopped while handles still live. Marked stopped,
// rime() answers every session entry as the stub does (nothing reaches the stopped engine and the
// last drop does not shut it down again); live_rime() is the table underneath, for the next start.
void mark_bridge_stopped(bool stopped);
bool bridge_stopped();
const RimeBridge& live_rime();

// Puts `bridge` in force (it must outlive its use); null puts the linked symbols back. Only
// between tests: no engine call may be running.
void install_bridge_for_testing(const RimeBridge* bridge);

}  // namespace tavik::core
