// The C++ view of interface.def shared by both sides: each item becomes a traits struct (its
// family, entry name, result, declared error, parameters with their names and kinds, checksum),
// declared by including items.inc inside the side's namespace (tavik::core or tavik::bind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/interface/abi/tavik_core.h"
#include "core/interface/description/pp.h"

namespace tavik::description {

// How a value crosses the C boundary (see interface.def).
enum class Kind { NONE, BOOL, U16, U32, U64, I32, I64, F32, F64, HANDLE, BUF };
enum class Family { Free, Method, Constructor, Callback };

template <std::size_t N>
struct FixedString {
    char text[N]{};
    constexpr FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A core object, as a parameter or result: its handle crosses.
template <class T>
struct Object {};
// An application callback object handed to the core: the handle of its handle map crosses.
template <class I>
struct Callback {};
// The error column of an item that declares none.
struct NoError {};

template <class T, Kind K>
struct Ret {
    using Type = T;
    static constexpr Kind kind = K;
};

// Ret<T, K> spelled without a comma, so that it can pass through macro arguments.
template <Kind K>
struct RetKind {
    template <class T>
    using Of = Ret<T, K>;
};

template <class T, Kind K, FixedString Name>
struct Param {
    using Type = T;
    static constexpr Kind kind = K;
    static constexpr std::string_view name = Name.view();
};

template <class... P>
struct ParamList {
    static constexpr std::size_t size = sizeof...(P);
};
template <class L>
struct DropFirst;
template <class X, class... P>
struct DropFirst<ParamList<X, P...>> {
    using type = ParamList<P...>;
};

template <class T> struct IsObject : std::false_type {};
template <class T> struct IsObject<Object<T>> : std::true_type {};
template <class T> struct IsCallback : std::false_type {};
template <class T> struct IsCallback<Callback<T>> : std::true_type {};
// An optional core object crosses in a buffer: the byte 0, or 1 and the object's handle.
template <class T> struct IsOptionalObject : std::false_type {};
template <class T> struct IsOptionalObject<std::optional<Object<T>>> : std::true_type { using Object = T; };

// The kind a type must be declared with; checked for every parameter and result.
template <class T>
constexpr Kind kind_of() {
    if constexpr (std::is_void_v<T>) return Kind::NONE;
    else if constexpr (std::is_same_v<T, bool>) return Kind::BOOL;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return Kind::U16;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return Kind::U32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return Kind::U64;
    else if constexpr (std::is_same_v<T, std::int32_t>) return Kind::I32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return Kind::I64;
    else if constexpr (std::is_same_v<T, float>) return Kind::F32;
    else if constexpr (std::is_same_v<T, double>) return Kind::F64;
    else if constexpr (IsObject<T>::value || IsCallback<T>::value) return Kind::HANDLE;
    else return Kind::BUF;
}

template <class... P>
constexpr bool kinds_fit(ParamList<P...>) { return ((kind_of<typename P::Type>() == P::kind) && ...); }

// CRC-16/CCITT-FALSE of an item's declaration text: both sides derive the same value from the
// same line, and any change to the line changes it.
constexpr std::uint16_t checksum(std::string_view text) {
    std::uint16_t crc = 0xFFFF;
    for (char c : text) {
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(c) << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace tavik::description
