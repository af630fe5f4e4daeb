// Ordering of floating-point scores. Sorting with `<` breaks strict weak ordering as soon as a NaN
// shows up (undefined behaviour in std::sort and std::stable_sort), so every score sort in the
// correction layer compares total-order keys instead: -NaN < -inf < ... < -0 < +0 < ... < +inf < NaN.
#pragma once

#include <algorithm>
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

// The float's total order as an unsigned number, for the high half of a packed 64-bit sort key.
constexpr std::uint32_t unsigned_order_key(float value) {
    return static_cast<std::uint32_t>(total_order_key(value)) ^ 0x80000000u;
}
std::uint32_t unsigned_order_key(double) = delete;  // would cut a double's key to 32 bits

// True when `a` comes before `b` in a highest-first ranking.
template <class F>
constexpr bool higher_first(F a, F b) {
    return total_order_key(a) > total_order_key(b);
}

// Puts the smallest `middle - first` items under `less` at the front in order, as std::partial_sort
// does, in linear time plus the sort of those few. `less` must order totally (no two items equal),
// so which items come first and their order are the same as partial_sort's.
template <class It, class Less>
void sort_first(It first, It middle, It last, Less less) {
    if (middle != last) std::nth_element(first, middle, last, less);
    std::sort(first, middle, less);
}

}  // namespace tavik::core::assist
