/* The C contract of the external schema engine bridge. The core drives three engine sessions
 * through it (main, fix, probe) and converts text with one OpenCC entry. Plain C: a bridge built
 * over the real engine and the stub this build links both implement exactly these symbols.
 *
 * Conventions: status results are 0 for success; strings passed in are NUL-terminated UTF-8
 * owned by the caller; strings handed out are NUL-terminated UTF-8 allocated by the bridge and
 * released with tavik_rime_free_string (null means empty); tavik_rime_last_error and
 * tavik_rime_version return bridge-owned text the caller never frees. Elapsed-time out-values are
 * microseconds that the caller presets to 0. Key codes are X11 keysyms. */
#ifndef TAVIK_RIME_BRIDGE_H
#define TAVIK_RIME_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TAVIK_EXPORT
#define TAVIK_EXPORT __attribute__((visibility("default")))
#endif

/* One candidate of the main session; either text may be null (empty). */
typedef struct TavikRimeCandidate {
    char* text;
    char* comment;
} TavikRimeCandidate;

/* One installed schema; either text may be null. */
typedef struct TavikRimeSchema {
    char* schema_id;
    char* name;
} TavikRimeSchema;

/* The main session's composition. Before tavik_rime_context the caller zero-fills it and writes
 * -1 into preedit_caret, which a bridge that does not report it leaves alone. Released with
 * tavik_rime_context_free, only after a successful tavik_rime_context. */
typedef struct TavikRimeContext {
    char* preedit;                  /* text shown, null = empty */
    char* commit_preview;           /* what a commit would produce now, null = empty */
    int32_t highlighted;            /* index of the highlighted candidate */
    int32_t input_length;           /* raw input bytes not yet committed */
    int32_t num_candidates;         /* entries at candidates */
    int32_t padding0;
    TavikRimeCandidate* candidates; /* null = none */
    int32_t more;                   /* non-zero: the engine holds candidates beyond these */
    int32_t caret;                  /* byte position of the caret in the raw input */
    int32_t preedit_caret;          /* byte offset of the caret in preedit, or -1 */
    int32_t padding1;
} TavikRimeContext;

#ifdef __cplusplus
#define TAVIK_RIME_ASSERT_(cond, text) static_assert(cond, text)
#else
#define TAVIK_RIME_ASSERT_(cond, text) _Static_assert(cond, text)
#endif
TAVIK_RIME_ASSERT_(sizeof(TavikRimeCandidate) == 16, "candidate entry is 16 bytes");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeCandidate, comment) == 8, "candidate comment at 8");
TAVIK_RIME_ASSERT_(sizeof(TavikRimeSchema) == 16, "schema entry is 16 bytes");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeSchema, name) == 8, "schema name at 8");
TAVIK_RIME_ASSERT_(sizeof(TavikRimeContext) == 56, "context record is 56 bytes");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, commit_preview) == 8, "commit_preview at 8");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, highlighted) == 16, "highlighted at 16");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, input_length) == 20, "input_length at 20");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, num_candidates) == 24, "num_candidates at 24");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, candidates) == 32, "candidates at 32");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, more) == 40, "more at 40");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, caret) == 44, "caret at 44");
TAVIK_RIME_ASSERT_(offsetof(TavikRimeContext, preedit_caret) == 48, "preedit_caret at 48");
#undef TAVIK_RIME_ASSERT_

/* Engine life. `slot` points at a pointer-sized value the caller sets to null and never reads. */
TAVIK_EXPORT int tavik_rime_startup(const char* shared_dir, const char* user_dir, const char* prebuilt_dir,
                                    void** slot);
TAVIK_EXPORT void tavik_rime_shutdown(void);
TAVIK_EXPORT const char* tavik_rime_last_error(void);
TAVIK_EXPORT const char* tavik_rime_version(void);
TAVIK_EXPORT int64_t tavik_rime_startup_ms(void);

/* Schemas of the main session. select_schema writes the switch's time in milliseconds. */
TAVIK_EXPORT int tavik_rime_schema_list(TavikRimeSchema** list, int32_t* count);
TAVIK_EXPORT void tavik_rime_schema_list_free(TavikRimeSchema* list, int32_t count);
TAVIK_EXPORT int tavik_rime_select_schema(const char* schema_id, int64_t* elapsed_ms);
TAVIK_EXPORT void tavik_rime_set_option(const char* name, uint8_t value);
TAVIK_EXPORT int tavik_rime_current_schema(char* buffer, uint32_t size);
TAVIK_EXPORT int tavik_rime_deploy_schema(const char* schema_path, int64_t* elapsed);

/* The main session. process_key, select_candidate and set_input answer non-zero when done. */
TAVIK_EXPORT int tavik_rime_process_key(uint32_t code, uint32_t mask, int64_t* elapsed_us);
TAVIK_EXPORT int tavik_rime_select_candidate(uint32_t index, int64_t* elapsed_us);
TAVIK_EXPORT char* tavik_rime_commit_text(void);
TAVIK_EXPORT int tavik_rime_context(TavikRimeContext* context, uint32_t max_candidates);
TAVIK_EXPORT void tavik_rime_context_free(TavikRimeContext* context);
TAVIK_EXPORT int tavik_rime_set_input(const char* input, int64_t* elapsed_us);
TAVIK_EXPORT void tavik_rime_clear(void);
TAVIK_EXPORT void tavik_rime_set_caret(uint32_t caret);
TAVIK_EXPORT int tavik_rime_main_top(char** text, double* weight, int32_t* whole, int32_t* count);
TAVIK_EXPORT int tavik_rime_main_top_is_user(void);
TAVIK_EXPORT char* tavik_rime_input(void);

/* The fix session. fix_suggest answers 1 when a suggestion exists. */
TAVIK_EXPORT int tavik_rime_fix_select(const char* schema_id, int64_t tuning, double a, double b);
TAVIK_EXPORT int tavik_rime_fix_suggest(char** text, char** comment, int64_t* elapsed_us);
TAVIK_EXPORT char* tavik_rime_fix_commit(void);
TAVIK_EXPORT double tavik_rime_fix_weight(void);

/* The probe session. probe answers 0 when it found a top candidate. */
TAVIK_EXPORT int tavik_rime_probe_select(const char* schema_id);
TAVIK_EXPORT int tavik_rime_probe(const char* input, char** text, char** comment, double* weight, int32_t* whole,
                                  int32_t* count);
TAVIK_EXPORT char* tavik_rime_probe_commit(const char* text);

TAVIK_EXPORT void tavik_rime_free_string(char* text);

/* Text converted by the OpenCC configuration file at `config_path`; empty on failure. */
TAVIK_EXPORT char* tavik_opencc_convert(const char* config_path, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* TAVIK_RIME_BRIDGE_H */
