// Removes padding boxes ("free", "skip") between "moov" and "mdat" of an M4A file in memory and
// moves the chunk offsets back to match. Anything not exactly of that shape comes back unchanged.
#pragma once

#include <cstdint>
#include <vector>

namespace tavik::cloud {

struct M4APadding {
    static std::vector<std::uint8_t> strip(const std::vector<std::uint8_t>& bytes);
};

}  // namespace tavik::cloud
