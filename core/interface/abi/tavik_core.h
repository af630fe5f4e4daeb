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

/* The version of the boundary's conventions (buffers, status, handles, callback tables) as a
 * whole. The application compares it, then every item's checksum, before its first call. */
#define TAVIK_CONTRACT_VERSION 30u

TAVIK_EXPORT uint32_t tavik_contract_version(void);

/* A new buffer holding a copy of `length` bytes at `data`. */
TAVIK_EXPORT CoreBuffer tavik_core_buffer_from_bytes(int32_t length, const uint8_t* data, CallStatus* tavik_status);
/* Releases a buffer that the core made. */
TAVIK_EXPORT void tavik_core_buffer_free(CoreBuffer buffer, CallStatus* tavik_status);

#include "core/interface/description/pp.h"

/* The callback tables through which the core calls the application's objects. Slot 0 releases
 * a handle, slot 1 clones it; the interface's methods follow in slot order. A method slot takes
 * the handle, its arguments, where to write the answer (present, and not written, when it
 * answers nothing) and a fresh status. */
#define RET(k, t) TAVIK_CT_##k*
#define NOTHING void*
#define P(n, k, t) TAVIK_CT_##k n,
#define TAVIK_TABLE_SLOT_(I, Want, name, R, PARAMS) \
    TAVIK_WHEN(TAVIK_SAME(I, Want), void (*name)(uint64_t tavik_handle, TAVIK_ID PARAMS R answer, CallStatus* tavik_status);)
#define OBJECT(O, o)
#define FREE(name, app, R, E, PARAMS)
#define METHOD(O, o, name, app, R, E, PARAMS)
#define CONSTRUCTOR(O, o, name, app, E, PARAMS)

#define TAVIK_TABLE_(Iface)                                                 \
    typedef struct Tavik##Iface##Table {                                    \
        void (*release)(uint64_t tavik_handle);                             \
        uint64_t (*clone)(uint64_t tavik_handle);
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) TAVIK_TABLE_SLOT_(I, HttpTransport, name, R, PARAMS)
TAVIK_TABLE_(HttpTransport)
#include "core/interface/description/interface.def"
} TavikHttpTransportTable;
#undef CALLBACK
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) TAVIK_TABLE_SLOT_(I, SessionStore, name, R, PARAMS)
TAVIK_TABLE_(SessionStore)
#include "core/interface/description/interface.def"
} TavikSessionStoreTable;
#undef CALLBACK
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) TAVIK_TABLE_SLOT_(I, TranscriptListener, name, R, PARAMS)
TAVIK_TABLE_(TranscriptListener)
#include "core/interface/description/interface.def"
} TavikTranscriptListenerTable;
#undef CALLBACK
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) TAVIK_TABLE_SLOT_(I, VoiceSegmentListener, name, R, PARAMS)
TAVIK_TABLE_(VoiceSegmentListener)
#include "core/interface/description/interface.def"
} TavikVoiceSegmentListenerTable;
#undef CALLBACK
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_TABLE_
#undef TAVIK_TABLE_SLOT_

/* Registration of the tables: the core keeps the address and calls through it from then on. */
TAVIK_EXPORT void tavik_init_callback_vtable_httptransport(const TavikHttpTransportTable* table);
TAVIK_EXPORT void tavik_init_callback_vtable_sessionstore(const TavikSessionStoreTable* table);
TAVIK_EXPORT void tavik_init_callback_vtable_transcriptlistener(const TavikTranscriptListenerTable* table);
TAVIK_EXPORT void tavik_init_callback_vtable_voicesegmentlistener(const TavikVoiceSegmentListenerTable* table);

/* Every entry of the interface: free functions tavik_<name>, methods and constructors
 * tavik_<object>_<name> (a method takes the receiver's handle first), and per object its clone
 * and free entries. Each item also has tavik_checksum_<...> (no status, cannot fail). */
#define RET(k, t) TAVIK_CT_##k
#define NOTHING void
#define P(n, k, t) TAVIK_CT_##k n,
#define OBJECT(O, o)                                                                         \
    TAVIK_EXPORT uint64_t tavik_clone_##o(uint64_t tavik_handle, CallStatus* tavik_status); \
    TAVIK_EXPORT void tavik_free_##o(uint64_t tavik_handle, CallStatus* tavik_status);
#define FREE(name, app, R, E, PARAMS)                                          \
    TAVIK_EXPORT R tavik_##name(TAVIK_ID PARAMS CallStatus* tavik_status);     \
    TAVIK_EXPORT uint16_t tavik_checksum_##name(void);
#define METHOD(O, o, name, app, R, E, PARAMS)                                                        \
    TAVIK_EXPORT R tavik_##o##_##name(uint64_t tavik_handle, TAVIK_ID PARAMS CallStatus* tavik_status); \
    TAVIK_EXPORT uint16_t tavik_checksum_##o##_##name(void);
#define CONSTRUCTOR(O, o, name, app, E, PARAMS)                                    \
    TAVIK_EXPORT uint64_t tavik_##o##_##name(TAVIK_ID PARAMS CallStatus* tavik_status); \
    TAVIK_EXPORT uint16_t tavik_checksum_##o##_##name(void);
#define CALLBACK(I, i, slot, name, app, R, E, PARAMS) TAVIK_EXPORT uint16_t tavik_checksum_##i##_##name(void);
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"

#ifdef __cplusplus
}
#endif

#endif /* TAVIK_CORE_H */
