// Bigram lookups over the shadow model's mapped tables: small enough for the lattice's header,
// which scores paths with them inline.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik::core::shadow {

// Score of a stored cost: -c/1000 in 32-bit floating point.
inline float cost_score(std::uint16_t cost) { return -static_cast<float>(cost) / 1000.0f; }

// Raw views of the bigram tables, for lookups in a loop; valid as long as their model.
struct Bigrams {
    const std::uint32_t* offsets = nullptr;  // B + 1
    const std::uint32_t* ids = nullptr;      // D
    const std::uint16_t* costs = nullptr;    // D
    const std::uint16_t* backoff = nullptr;  // B
    const std::uint16_t* unigram = nullptr;  // B

    // Model::bigram.
    float score(std::uint32_t prev, std::uint32_t next) const {
        const std::uint32_t from = offsets[prev];
        const std::size_t n = offsets[prev + 1] - from;
        if (n != 0) {
            const std::uint32_t* run = ids + from;
            std::size_t base = 0, size = n;
            while (size > 1) {
                const std::size_t half = size / 2;
                if (run[base + half] <= next) base += half;
                size -= half;
            }
            if (run[base] == next) return cost_score(costs[from + base]);
        }
        return cost_score(backoff[prev]) + cost_score(unigram[next]);
    }
};

}  // namespace tavik::core::shadow
