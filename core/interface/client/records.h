// The application's records, enumerations and errors of the interface (tavik::bind), expanded
// from core/interface/records/*.def, with the application side of the wire codec: the lenient
// reader, the writer, whole-buffer encode and decode, and the description rendering.
#pragma once

#include "base/result.h"
#include "base/wire/codec.h"
#include "base/wire/hash.h"
#include "base/wire/reflect.h"
#include "base/wire/render.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/client/bridge_error.h"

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

namespace tavik::bind {

#include "core/interface/records/field_types.inc"

#define TAVIK_PICK(core_name, app_name) app_name
#include "core/interface/records/expand_types.inc"
#include "core/interface/records/expand_info.inc"
#undef TAVIK_PICK

}  // namespace tavik::bind

#define TAVIK_PICK(core_name, app_name) app_name
#define TAVIK_NS ::tavik::bind
#include "core/interface/records/expand_hash.inc"
#undef TAVIK_NS
#undef TAVIK_PICK

namespace tavik::bind {

// The module name that qualifies type names in descriptions.
inline constexpr std::string_view moduleName = "TavikImeCore";

// Appends one value in the wire format.
template <class T>
void writeValue(wire::Writer& w, const T& v) { wire::write(w, v); }

// Reads one value at the reader's cursor; on failure the reader holds the failure.
template <class T>
[[nodiscard]] bool readValue(wire::LenientReader& r, T& out) { return wire::read(r, out); }

// The bytes of a whole buffer holding `v` (a String alone is its bare UTF-8). A string, byte
// string or sequence longer than 2,147,483,647 cannot be written with a correct count: the
// process ends, as for any other broken invariant of the bridge.
template <class T>
std::vector<std::uint8_t> encodeValue(const T& v) {
    auto bytes = wire::encode_whole(v);
    if (!bytes) bridgeFatal(bytes.error().message);
    return std::move(bytes).value();
}

// Reads the one value that fills the buffer `data`/`size` (a null `data` is an empty buffer);
// leftover bytes fail with incompleteData.
template <class T>
[[nodiscard]] base::Result<T, BridgeError> decodeValue(const std::uint8_t* data, std::size_t size) {
    auto v = wire::decode_whole_lenient<T>(data, size);
    if (!v) return base::failure(bridgeErrorOf(v.error()));
    return std::move(v).value();
}

template <class T>
[[nodiscard]] base::Result<T, BridgeError> decodeValue(std::span<const std::uint8_t> bytes) {
    return decodeValue<T>(bytes.data(), bytes.size());
}

// Reads the buffer's bytes in place; the buffer stays the caller's to hand back.
template <class T>
[[nodiscard]] base::Result<T, BridgeError> decodeValue(const CoreBuffer& buffer) {
    return decodeValue<T>(buffer.data, static_cast<std::size_t>(buffer.length));
}

// The application's description of a value:
// `TavikImeCore.ServiceError.RateLimited(retryAfterSeconds: 30)`.
template <class T>
std::string description(const T& v) { return wire::description(v, moduleName); }

}  // namespace tavik::bind
