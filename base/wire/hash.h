// Hashing of wire values in declaration order, consistent with their ==: a record combines its
// fields in order, an enumeration its tag and then the case's fields, an optional its presence,
// a sequence its length and elements. Floats hash +0 and -0 alike (they compare equal).
#pragma once

#include "base/hash.h"
#include "base/wire/codec.h"
#include "base/wire/reflect.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::wire {

template <class T>
std::size_t hash_of(const T& v);

namespace detail {
template <class T>
void mix(std::size_t& seed, const T& v) { base::hash_combine(seed, hash_of(v)); }
}  // namespace detail

template <class T>
std::size_t hash_of(const T& v) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        return base::hash_value(v);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    } else if constexpr (std::is_same_v<T, Handle>) {
        return std::hash<std::uint64_t>{}(v.value);
    } else if constexpr (Record<T>) {
        std::size_t seed = 0;
        for_each_field(v, [&](std::string_view, const auto& f) { detail::mix(seed, f); return true; });
        return seed;
    } else if constexpr (DataEnum<T>) {
        std::size_t seed = 0;
        base::hash_combine(seed, v.value.index() + 1);
        std::visit([&](const auto& c) { base::hash_combine(seed, hash_of(c)); }, v.value);
        return seed;
    } else if constexpr (PlainEnum<T>) {
        return std::hash<std::int32_t>{}(static_cast<std::int32_t>(v));
    } else if constexpr (requires { typename T::value_type; v.has_value(); }) {
        std::size_t seed = v.has_value() ? 1 : 0;
        if (v) detail::mix(seed, *v);
        return seed;
    } else if constexpr (requires { v.size(); v.begin(); }) {
        std::size_t seed = v.size();
        for (const auto& e : v) detail::mix(seed, e);
        return seed;
    } else {
        return std::hash<T>{}(v);
    }
}

// Base of the std::hash specialisations of the declared types.
template <class T>
struct Hasher {
    std::size_t operator()(const T& v) const { return hash_of(v); }
};

}  // namespace tavik::wire
