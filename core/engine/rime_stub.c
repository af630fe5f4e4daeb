/* The bridge of a build without the external engine: start-up fails with a fixed text and every
 * other entry answers "nothing", so the facade behaves as for a missing engine. */
#include "core/engine/rime_bridge.h"

#include <stdlib.h>
#include <string.h>

/* One zeroed byte is a heap-held, NUL-terminated empty string. Each call allocates a new one,
   which the caller must release with tavik_rime_free_string. If calloc fails the answer is null,
   which the contract also reads as empty. */
static char* empty_string(void) { return calloc(1, 1); }

int tavik_rime_startup(const char* shared_dir, const char* user_dir, const char* prebuilt_dir, void** slot) {
    (void)shared_dir;
    (void)user_dir;
    (void)prebuilt_dir;
    if (slot) *slot = NULL;
    return -1;
}

void tavik_rime_shutdown(void) {}

/* A static literal: the contract has the caller never free this text, unlike the strings from
   empty_string. */
const char* tavik_rime_last_error(void) { return "本平台没有编入 librime"; }

const char* tavik_rime_version(void) { return ""; }

int64_t tavik_rime_startup_ms(void) { return 0; }

int tavik_rime_schema_list(TavikRimeSchema** list, int32_t* count) {
    /* Both out-values are set even though the call fails, so a loop over count runs zero times. */
    if (list) *list = NULL;
    if (count) *count = 0;
    return -1;
}

void tavik_rime_schema_list_free(TavikRimeSchema* list, int32_t count) {
    (void)list;
    (void)count;
}

int tavik_rime_select_schema(const char* schema_id, int64_t* elapsed_ms) {
    (void)schema_id;
    (void)elapsed_ms;
    return -1;
}

void tavik_rime_set_option(const char* name, uint8_t value) {
    (void)name;
    (void)value;
}

int tavik_rime_current_schema(char* buffer, uint32_t size) {
    (void)buffer;
    (void)size;
    /* The buffer stays unwritten, so a caller may read it only after checking for status 0. */
    return -1;
}

int tavik_rime_deploy_schema(const char* schema_path, int64_t* elapsed) {
    (void)schema_path;
    (void)elapsed;
    return -1;
}

int tavik_rime_process_key(uint32_t code, uint32_t mask, int64_t* elapsed_us) {
    (void)code;
    (void)mask;
    (void)elapsed_us;
    /* Here 0 means the key was not handled; in the status functions 0 is success and -1 the
       failure. */
    return 0;
}

int tavik_rime_select_candidate(uint32_t index, int64_t* elapsed_us) {
    (void)index;
    (void)elapsed_us;
    return 0;
}

char* tavik_rime_commit_text(void) { return empty_string(); }

int tavik_rime_context(TavikRimeContext* context, uint32_t max_candidates) {
    (void)max_candidates;
    /* Zeroing leaves no stale pointers in the record, but the -1 still tells the caller not to
       release it. */
    if (context) memset(context, 0, sizeof *context);
    return -1;
}

/* Only the two texts are freed, because tavik_rime_context here never allocates a candidate array.
   The final memset nulls the pointers, so a second call on the same record reaches free(NULL),
   which does nothing. */
void tavik_rime_context_free(TavikRimeContext* context) {
    if (!context) return;
    free(context->preedit);
    free(context->commit_preview);
    memset(context, 0, sizeof *context);
}

int tavik_rime_set_input(const char* input, int64_t* elapsed_us) {
    (void)input;
    (void)elapsed_us;
    return 0;
}

void tavik_rime_clear(void) {}

void tavik_rime_set_caret(uint32_t caret) { (void)caret; }

int tavik_rime_main_top(char** text, double* weight, int32_t* whole, int32_t* count) {
    if (text) *text = NULL;
    /* A finite weight far below ordinary ones: a missing top read as a number loses a comparison
       by weight. */
    if (weight) *weight = -1e300;
    if (whole) *whole = 0;
    if (count) *count = 0;
    return -1;
}

int tavik_rime_main_top_is_user(void) { return 0; }

char* tavik_rime_input(void) { return empty_string(); }

int tavik_rime_fix_select(const char* schema_id, int64_t tuning, double a, double b) {
    (void)schema_id;
    (void)tuning;
    (void)a;
    (void)b;
    return -1;
}

int tavik_rime_fix_suggest(char** text, char** comment, int64_t* elapsed_us) {
    (void)elapsed_us;
    if (text) *text = NULL;
    if (comment) *comment = NULL;
    /* 0 means no suggestion, and both texts are null, so nothing is left to release. */
    return 0;
}

char* tavik_rime_fix_commit(void) { return empty_string(); }

double tavik_rime_fix_weight(void) { return 0.0; }

int tavik_rime_probe_select(const char* schema_id) {
    (void)schema_id;
    return -1;
}

int tavik_rime_probe(const char* input, char** text, char** comment, double* weight, int32_t* whole,
                     int32_t* count) {
    (void)input;
    if (text) *text = NULL;
    if (comment) *comment = NULL;
    if (weight) *weight = -1e300;
    if (whole) *whole = 0;
    if (count) *count = 0;
    /* The probe answers 0 when it found something, so "nothing found" has to be non-zero. */
    return -1;
}

char* tavik_rime_probe_commit(const char* text) {
    (void)text;
    return empty_string();
}

/* Pairs with the calloc in empty_string; free accepts null, so a null text needs no check. */
void tavik_rime_free_string(char* text) { free(text); }

char* tavik_opencc_convert(const char* config_path, const char* text) {
    (void)config_path;
    (void)text;
    return empty_string();
}
