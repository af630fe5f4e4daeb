// Reading and writing every value of the record wire format, built from the primitives of the
// writer and the readers by the format's composition rules:
//   optional  - tag byte 0, or 1 then the value
//   sequence  - signed 32-bit count, then the elements
//   record    - its fields in declaration order, no prefix
//   enumeration (plain or with payload) - signed 32-bit tag (1-based), then the case's fields
// Byte strings are std::vector<std::uint8_t>; no other sequence of bytes occurs in the format.
//
// Whole-buffer rules: a string that crosses alone is its bare UTF-8 bytes; everything else,
// byte strings included, is its normal encoding; a buffer holds exactly one value.
#pragma once

#include "base/result.h"
#include "base/wire/error.h"
#include "base/wire/reader.h"
#include "base/wire/reflect.h"
#include "base/wire/writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavik::wire {

// A core object inside a buffer: its 64-bit handle, 8 bytes big-endian.
struct Handle {
    std::uint64_t value = 0;
    bool operator==(const Handle&) const = default;
};

template <class T>
struct Codec;

template <class T>
void write(Writer& w, const T& v) { Codec<T>::write(w, v); }

template <class T, class R>
bool read(R& r, T& out) { return Codec<T>::read(r, out); }

// The fewest bytes one encoded value can take; bounds what a count may reserve.
template <class T>
constexpr std::size_t min_size() { return Codec<T>::min_size; }

#define TAVIK_WIRE_SCALAR(T, put, get, n)                                  \
    template <>                                                            \
    struct Codec<T> {                                                      \
        static constexpr std::size_t min_size = n;                         \
        static void write(Writer& w, T v) { w.put(v); }                    \
        template <class R> static bool read(R& r, T& v) { return r.get(v); } \
    };
TAVIK_WIRE_SCALAR(bool, put_bool, read_bool, 1)
TAVIK_WIRE_SCALAR(std::uint16_t, put_u16, read_u16, 2)
TAVIK_WIRE_SCALAR(std::uint32_t, put_u32, read_u32, 4)
TAVIK_WIRE_SCALAR(std::int32_t, put_i32, read_i32, 4)
TAVIK_WIRE_SCALAR(std::uint64_t, put_u64, read_u64, 8)
TAVIK_WIRE_SCALAR(std::int64_t, put_i64, read_i64, 8)
TAVIK_WIRE_SCALAR(float, put_f32, read_f32, 4)
TAVIK_WIRE_SCALAR(double, put_f64, read_f64, 8)
#undef TAVIK_WIRE_SCALAR

template <>
struct Codec<std::string> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::string& v) { w.put_string(v); }
    template <class R> static bool read(R& r, std::string& v) { return r.read_string(v); }
};

template <>
struct Codec<std::vector<std::uint8_t>> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::vector<std::uint8_t>& v) { w.put_bytes(v); }
    template <class R> static bool read(R& r, std::vector<std::uint8_t>& v) { return r.read_bytes(v); }
};

template <>
struct Codec<Handle> {
    static constexpr std::size_t min_size = 8;
    static void write(Writer& w, Handle h) { w.put_u64(h.value); }
    template <class R> static bool read(R& r, Handle& h) { return r.read_u64(h.value); }
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::size_t min_size = 1;
    static void write(Writer& w, const std::optional<T>& v) {
        if (!v) return w.put_u8(0);
        w.put_u8(1);
        wire::write(w, *v);
    }
    template <class R>
    static bool read(R& r, std::optional<T>& v) {
        bool present = false;
        if (!r.read_option_tag(present)) return false;
        if (!present) { v.reset(); return true; }
        return wire::read(r, v.emplace());
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::vector<T>& v) {
        if (!w.put_count(v.size())) return;
        for (const auto& e : v) wire::write(w, e);
    }
    template <class R>
    static bool read(R& r, std::vector<T>& v) {
        std::size_t n = 0;
        if (!r.read_count(n)) return false;
        v.clear();
        // Never trust the count for memory: reserve only what the remaining bytes could hold.
        v.reserve(std::min(n, r.remaining() / std::max<std::size_t>(1, wire::min_size<T>())));
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<T, bool>) {
                bool b = false;
                if (!wire::read(r, b)) return false;
                v.push_back(b);
            } else if (!wire::read(r, v.emplace_back())) {
                return false;
            }
        }
        return true;
    }
};

template <Record T>
struct Codec<T> {
    static constexpr std::size_t min_size = [] {
        std::size_t n = 0;
        if constexpr (T::tavik_field_count_ > 0) [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((n += wire::min_size<std::remove_cvref_t<decltype(std::declval<T&>().*(decltype(T::tavik_field_(Idx<static_cast<int>(I)>{}))::member))>>()), ...);
        }(std::make_index_sequence<static_cast<std::size_t>(T::tavik_field_count_)>{});
        return n;
    }();
    static void write(Writer& w, const T& v) {
        for_each_field(v, [&](std::string_view, const auto& f) { wire::write(w, f); return true; });
    }
    template <class R>
    static bool read(R& r, T& v) {
        return for_each_field(v, [&](std::string_view, auto& f) { return wire::read(r, f); });
    }
};

template <PlainEnum E>
struct Codec<E> {
    static_assert(tags_dense<E>(), "enumeration tags must be 1..N in order");
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, E v) { w.put_i32(static_cast<std::int32_t>(v)); }
    template <class R>
    static bool read(R& r, E& v) {
        std::int32_t tag = 0;
        if (!r.read_i32(tag)) return false;
        if (tag < 1 || tag > case_count<E>()) return r.bad_case(type_name<E>(), tag);
        v = static_cast<E>(tag);
        return true;
    }
};

template <DataEnum E>
struct Codec<E> {
    static_assert(variant_tags_dense<E>(), "enumeration tags must be 1..N in order");
    using V = typename E::Variant;
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const E& v) {
        w.put_i32(static_cast<std::int32_t>(v.value.index() + 1));
        std::visit([&](const auto& c) { wire::write(w, c); }, v.value);
    }
    template <class R>
    static bool read(R& r, E& v) {
        std::int32_t tag = 0;
        if (!r.read_i32(tag)) return false;
        if (tag < 1 || tag > static_cast<std::int32_t>(std::variant_size_v<V>)) return r.bad_case(E::tavik_name_, tag);
        return readers<R>(std::make_index_sequence<std::variant_size_v<V>>{})[tag - 1](r, v);
    }

private:
    template <class R, std::size_t... I>
    static constexpr auto readers(std::index_sequence<I...>) {
        using Fn = bool (*)(R&, E&);
        // Emplaced from a value-initialised case: std::variant may not see the nested case
        // structs as default-constructible (their member initialisers came late).
        return std::array<Fn, sizeof...(I)>{+[](R& r, E& v) {
            return wire::read(r, v.value.template emplace<I>(std::variant_alternative_t<I, V>{}));
        }...};
    }
};

// The exact number of bytes `v` encodes to, so that a buffer is allocated once.
template <class T>
std::size_t encoded_size(const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::uint8_t>>) {
        return 4 + v.size();
    } else if constexpr (Record<T>) {
        std::size_t n = 0;
        for_each_field(v, [&](std::string_view, const auto& f) { n += encoded_size(f); return true; });
        return n;
    } else if constexpr (DataEnum<T>) {
        return 4 + std::visit([](const auto& c) { return encoded_size(c); }, v.value);
    } else if constexpr (requires { v.has_value(); *v; }) {
        return v ? 1 + encoded_size(*v) : 1;
    } else if constexpr (requires { v.size(); v.begin(); }) {
        if constexpr (std::is_arithmetic_v<typename T::value_type>) return 4 + v.size() * Codec<typename T::value_type>::min_size;
        std::size_t n = 4;
        for (const auto& e : v) n += encoded_size(e);
        return n;
    } else {
        return Codec<T>::min_size;  // fixed width: scalars, tags, handles
    }
}

// Encodes one value as a whole buffer. A string is its bare bytes; anything else its encoding.
template <class T>
base::Result<std::vector<std::uint8_t>, WireError> encode_whole(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        Writer w(v.size());
        w.put_raw(v.data(), v.size());
        return std::move(w).finish();
    }
    Writer w(encoded_size(v));
    wire::write(w, v);
    return std::move(w).finish();
}

namespace detail {
template <class T, class R>
base::Result<T, typename R::Error> decode_whole(const std::uint8_t* data, std::size_t size) {
    R r(data, size);
    T v{};
    if (!wire::read(r, v) || !r.expect_end()) return base::failure(r.take_error());
    return v;
}
}  // namespace detail

// Reads one value that fills the whole buffer, core side. A whole string is taken as its bytes.
template <class T>
base::Result<T, WireError> decode_whole_strict(const std::uint8_t* data, std::size_t size) {
    if constexpr (std::is_same_v<T, std::string>)
        return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    else return detail::decode_whole<T, StrictReader>(data, size);
}

// Reads one value that fills the whole buffer, application side. A whole string is repaired like
// any other; a null data reads as the empty string.
std::string repair_whole_string(const std::uint8_t* data, std::size_t size);

template <class T>
base::Result<T, LenientFailure> decode_whole_lenient(const std::uint8_t* data, std::size_t size) {
    if constexpr (std::is_same_v<T, std::string>) return repair_whole_string(data, size);
    else return detail::decode_whole<T, LenientReader>(data, size);
}

}  // namespace tavik::wire
