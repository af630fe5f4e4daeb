/* The C boundary of the core library: the byte buffer that carries encoded values, the per-call
 * status record, and (as they are added) the exported entry points. Plain C: it compiles as C
 * and as C++, and is all the application side sees of the core besides the record declarations. */
#ifndef TAVIK_CORE_H
#define TAVIK_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TAVIK_EXPORT
#define TAVIK_EXPORT __attribute__((visibility("default")))
#endif

/* Bytes that cross the boundary, always allocated and released by the core. `length` never
 * exceeds `capacity`; `data` is null only when both are 0 (the empty error buffer of a fresh
 * status). A buffer passed as an argument belongs to the core from the call on; one the core
 * returns belongs to the caller until it hands it back to be released. */
typedef struct CoreBuffer {
    uint64_t capacity;
    uint64_t length;
    uint8_t* data;
} CoreBuffer;

/* Outcome of one call, filled by the callee. The caller makes a fresh one (code 0, empty
 * buffer) for every call and passes its address last. */
typedef struct CallStatus {
    int8_t code;            /* one of the TAVIK_CALL_* codes */
    CoreBuffer errorBuffer; /* code 1: the encoded error; code 2: a UTF-8 message; else empty */
} CallStatus;

enum {
    TAVIK_CALL_SUCCESS = 0,          /* the returned value is valid */
    TAVIK_CALL_ERROR = 1,            /* the operation's declared error, encoded in errorBuffer */
    TAVIK_CALL_UNEXPECTED_ERROR = 2, /* unexpected failure, message in errorBuffer (may be empty) */
    TAVIK_CALL_CANCELLED = 3         /* the call was cancelled */
};

#ifdef __cplusplus
}
#endif

#endif /* TAVIK_CORE_H */
