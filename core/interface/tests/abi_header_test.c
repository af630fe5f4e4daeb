/* Compiled as C: the boundary header must stay plain C. Reports its layout to the C++ test. */
#include "core/interface/abi/tavik_core.h"

#include <stddef.h>

size_t tavik_test_c_core_buffer_size(void) { return sizeof(CoreBuffer); }
size_t tavik_test_c_core_buffer_data_offset(void) { return offsetof(CoreBuffer, data); }
size_t tavik_test_c_call_status_size(void) { return sizeof(CallStatus); }
size_t tavik_test_c_call_status_buffer_offset(void) { return offsetof(CallStatus, errorBuffer); }

CallStatus tavik_test_c_fresh_status(void) {
    CallStatus s = {TAVIK_CALL_SUCCESS, {0, 0, NULL}};
    return s;
}
