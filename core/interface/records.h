// The core's records, enumerations and errors of the interface (tavik::core), expanded from
// core/interface/records/*.def, with the core side of the wire codec: the strict reader, the
// writer, whole-buffer encode and decode, and the core's debug rendering used in detail texts.
#pragma once

#include "base/result.h"
#include "base/wire/codec.h"
#include "base/wire/hash.h"
#include "base/wire/reflect.h"
#include "base/wire/render.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavik::core {

#include "core/interface/records/field_types.inc"

#define TAVIK_PICK(core_name, app_name) core_name
#include "core/interface/records/expand_types.inc"
#include "core/interface/records/expand_info.inc"
#undef TAVIK_PICK

}  // namespace tavik::core

#define TAVIK_PICK(core_name, app_name) core_name
#define TAVIK_NS ::tavik::core
#include "core/interface/records/expand_hash.inc"
#undef TAVIK_NS
#undef TAVIK_PICK

namespace tavik::core {

using WireError = wire::WireError;

// Appends one value in the wire format.
template <class T>
void write_value(wire::Writer& w, const T& v) { wire::write(w, v); }

// Reads one value at the reader's cursor; on failure the reader holds the error text.
template <class T>
[[nodiscard]] bool read_value(wire::StrictReader& r, T& out) { return wire::read(r, out); }

// The bytes of a whole buffer holding `v` (a String alone is its bare UTF-8). Fails only for a
// string, byte string or sequence longer than 2,147,483,647, which is never written.
template <class T>
[[nodiscard]] base::Result<std::vector<std::uint8_t>, WireError> encode_value(const T& v) {
    return wire::encode_whole(v);
}

// Reads the one value that fills `bytes`; leftover bytes fail with the "junk data" text.
template <class T>
[[nodiscard]] base::Result<T, WireError> decode_value(std::span<const std::uint8_t> bytes) {
    return wire::decode_whole_strict<T>(bytes.data(), bytes.size());
}

// "Invalid <name> enum value: " uses this name.
template <class T>
constexpr std::string_view type_name() { return wire::type_name<T>(); }

// The core's rendering of a value: `Rejected { detail: "x" }`, `KeyboardAssist`.
template <class T>
std::string debug_text(const T& v) { return wire::debug_text(v); }

// The core's own rendering of an engine error: its message alone.
inline const std::string& display_text(const ImeError& e) { return std::get<ImeError::Failed>(e.value).message; }

}  // namespace tavik::core
