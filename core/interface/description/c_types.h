// The C type by which each described type crosses the boundary: scalars as themselves, objects
// and callback objects as 64-bit handles, everything else as a CoreBuffer. Both sides use this
// one table, so they cannot disagree on a signature.
#pragma once

#include <cstdint>

#include "core/interface/abi/tavik_core.h"
#include "core/interface/description/items.h"

namespace tavik::description {

template <class T> struct CTypeOf { using type = CoreBuffer; };
template <> struct CTypeOf<void> { using type = void; };
template <> struct CTypeOf<bool> { using type = std::int8_t; };
template <> struct CTypeOf<std::uint16_t> { using type = std::uint16_t; };
template <> struct CTypeOf<std::uint32_t> { using type = std::uint32_t; };
template <> struct CTypeOf<std::uint64_t> { using type = std::uint64_t; };
template <> struct CTypeOf<std::int32_t> { using type = std::int32_t; };
template <> struct CTypeOf<std::int64_t> { using type = std::int64_t; };
template <> struct CTypeOf<float> { using type = float; };
template <> struct CTypeOf<double> { using type = double; };
template <class T> struct CTypeOf<Object<T>> { using type = std::uint64_t; };
template <class I> struct CTypeOf<Callback<I>> { using type = std::uint64_t; };
template <class T> using CType = typename CTypeOf<T>::type;

}  // namespace tavik::description
