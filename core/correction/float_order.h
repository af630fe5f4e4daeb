// Ordering of floating-point scores. Sorting with `<` breaks strict weak ordering as soon as a NaN
// shows up (undefined behaviour in std::sort and std::stable_sort), so every score sort in the
// correction layer compares total-order keys instead: -NaN < -inf < ... < -0 < +0 < ... < +inf < NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace tavik::core::assist {

constexpr std::int64_t total_order_key(double value) {
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

constexpr std::int32_t total_order_key(float value) {
    auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// True when `a` comes before `b` in a highest-first ranking.
template <class F>
constexpr bool higher_first(F a, F b) {
    return total_order_key(a) > total_order_key(b);
}

}  // namespace tavik::core::assist
