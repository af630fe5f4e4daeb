// Buffers of the core's C entries in tests: arguments from hex fixtures, results read and released.
#pragma once

#include "core/interface/abi/core_buffer.h"
#include "testing/hex.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core::abi {

inline std::vector<std::uint8_t> bytes_and_free(CoreBuffer b) {
    std::vector<std::uint8_t> out(b.data, b.data + b.length);
    free_buffer(b);
    return out;
}

inline std::string text_and_free(CoreBuffer b) {
    std::string out(reinterpret_cast<const char*>(b.data), b.length);
    free_buffer(b);
    return out;
}

inline CoreBuffer buf(std::string_view h) { return make_buffer(std::span<const std::uint8_t>(tavik::testing::hex(h))); }

}  // namespace tavik::core::abi
