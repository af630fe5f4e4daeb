// A stand-in for the core's buffer entries in tests: makes and releases CoreBuffers the way the
// core does (it alone allocates them), so decoders can be exercised on real buffers.
#pragma once

#include "core/interface/abi/tavik_core.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavik::testing {

inline CoreBuffer fake_make_core_buffer(const std::vector<std::uint8_t>& bytes) {
    CoreBuffer b{};
    b.capacity = bytes.size();
    b.length = bytes.size();
    b.data = new std::uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(b.data, bytes.data(), bytes.size());
    return b;
}

inline void fake_free_core_buffer(CoreBuffer b) { delete[] b.data; }

}  // namespace tavik::testing
