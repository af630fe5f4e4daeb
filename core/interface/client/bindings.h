// The application's bindings of the core's free functions, expanded from the interface
// description: historyEntryActions(entry), voiceIdleMinutes(stored) ... Each is a blocking call
// on the caller's thread; none declares an error, so any failure of the boundary ends the process.
#pragma once

#include "core/interface/client/bridge.h"
#include "core/interface/client/objects.h"  // free functions that return a core object's wrapper

namespace tavik::bind {

#define TAVIK_PARAM_TYPE(t) ParamType<t>
#define RET(k, t) t
#define NOTHING void
#define ERR(t) t
#define NOERR
#define P(n, k, t) (n, k, t)
#define OBJECT(O, o)
#define METHOD(...)
#define CONSTRUCTOR(...)
#define CALLBACK(...)
#define FREE(name, app, R, E, PARAMS)                                              \
    inline auto app(TAVIK_CXX_PARAMS(TAVIK_ID PARAMS)) {                            \
        return callFree<item::name>(nullptr TAVIK_ARG_NAMES(TAVIK_ID PARAMS));      \
    }
#include "core/interface/description/interface.def"
#include "core/interface/description/undef_forms.inc"
#undef TAVIK_PARAM_TYPE

}  // namespace tavik::bind
