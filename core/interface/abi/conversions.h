// How core values take their C form and back: the C type of each described type, lowering a
// value into it (results of entries, arguments of callbacks) and lifting one out of it (arguments
// of entries, answers of callbacks) with the strict reader and its failure texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/utf8.h"
#include "core/interface/abi/core_buffer.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/description/c_types.h"
#include "core/interface/description/items.h"
#include "core/interface/records.h"

namespace tavik::core::abi {

namespace d = ::tavik::description;

template <class T> using CType = ::tavik::description::CType<T>;

// The core value of a described type: the type itself, or a shared reference for objects and
// callback objects.
template <class T> struct ValueOf { using type = T; };
template <class T> struct ValueOf<d::Object<T>> { using type = std::shared_ptr<T>; };
template <class I> struct ValueOf<d::Callback<I>> { using type = std::shared_ptr<I>; };
template <class T> using Value = typename ValueOf<T>::type;

template <class T>
constexpr bool is_buffer = std::is_same_v<CType<T>, CoreBuffer>;

// The C form of a value. A String crosses as its bare UTF-8; a text or list too long for a
// 32-bit count cannot be lowered and ends the process.
template <class T, class V>
CType<T> lower_value(V&& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::int8_t>(v ? 1 : 0);
    } else if constexpr (d::IsObject<T>::value) {
        return handle_of(Value<T>(std::forward<V>(v)));
    } else if constexpr (d::IsOptionalObject<T>::value) {
        // A null object is the none form.
        std::optional<wire::Handle> handle;
        if (v) handle = wire::Handle{handle_of(std::shared_ptr<typename d::IsOptionalObject<T>::Object>(v))};
        auto bytes = wire::encode_whole(handle);
        if (!bytes) core_fatal(bytes.error().message);
        return make_buffer(std::span<const std::uint8_t>(bytes.value()));
    } else if constexpr (std::is_same_v<T, std::string>) {
        const std::string_view text(v);
        if (text.size() > 2147483647u) core_fatal("text too long to cross the boundary");
        return make_buffer(text);
    } else if constexpr (is_buffer<T>) {
        const T& value = v;
        auto bytes = wire::encode_whole(value);
        if (!bytes) core_fatal(bytes.error().message);
        return make_buffer(std::span<const std::uint8_t>(bytes.value()));
    } else {
        return static_cast<CType<T>>(v);
    }
}

// Reads a value from its bytes (strict): a String must be valid UTF-8 when `check_text` (texts
// from the application's answers; argument texts are taken as they are).
template <class T>
bool lift_bytes(std::span<const std::uint8_t> bytes, T& out, std::string& why, bool check_text) {
    if constexpr (std::is_same_v<T, std::string>) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (check_text && !base::is_valid_utf8(text)) {
            why = "invalid utf-8 in text";
            return false;
        }
        out.assign(text);
        return true;
    } else {
        auto v = decode_value<T>(bytes);
        if (!v) {
            why = std::move(v.error().message);
            return false;
        }
        out = std::move(v).value();
        return true;
    }
}

// A Boolean byte: 0 or 1 only.
inline bool lift_bool(std::int8_t byte, bool& out, std::string& why) {
    if (byte != 0 && byte != 1) {
        why = "unexpected byte for Boolean";
        return false;
    }
    out = byte == 1;
    return true;
}

// Lets an operation that takes its bytes as a view (a streamed body chunk) receive a byte string.
struct BytesArg {
    const std::vector<std::uint8_t>& bytes;
    operator const std::vector<std::uint8_t>&() const { return bytes; }
    operator std::string_view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
    operator std::span<const std::uint8_t>() const { return bytes; }
};

template <class T>
decltype(auto) as_arg(T& v) {
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) return BytesArg{v};
    else return std::move(v);
}

}  // namespace tavik::core::abi
