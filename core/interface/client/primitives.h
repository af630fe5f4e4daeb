// The application side's reader and writer primitives by their bridge names, over the lenient
// reader and the wire writer: each read checks the remaining bytes first and fails with
// bufferOverflow without moving the cursor.
#pragma once

#include "base/result.h"
#include "base/wire/reader.h"
#include "base/wire/writer.h"
#include "core/interface/client/bridge_error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavik::bind {

using Reader = wire::LenientReader;
using Writer = wire::Writer;

namespace detail {
template <class T, class F>
base::Result<T, BridgeError> readWith(Reader& r, F&& f) {
    T v{};
    if (!f(r, v)) return base::failure(bridgeErrorOf(r.error()));
    return v;
}
}  // namespace detail

// One byte (booleans, option tags).
inline base::Result<std::uint8_t, BridgeError> readUInt8(Reader& r) {
    return detail::readWith<std::uint8_t>(r, [](Reader& rr, std::uint8_t& v) { return rr.read_u8(v); });
}
// Four bytes, big-endian (also unsigned 32-bit values and the bits of 32-bit floats).
inline base::Result<std::int32_t, BridgeError> readInt32(Reader& r) {
    return detail::readWith<std::int32_t>(r, [](Reader& rr, std::int32_t& v) { return rr.read_i32(v); });
}
// Eight bytes, big-endian (also unsigned 64-bit values and the bits of 64-bit floats).
inline base::Result<std::int64_t, BridgeError> readInt64(Reader& r) {
    return detail::readWith<std::int64_t>(r, [](Reader& rr, std::int64_t& v) { return rr.read_i64(v); });
}
// `count` bytes as a new array; a count of 0 gives an empty one.
inline base::Result<std::vector<std::uint8_t>, BridgeError> readBytes(Reader& r, std::size_t count) {
    const std::uint8_t* p = nullptr;
    if (!r.take(count, p)) return base::failure(bridgeErrorOf(r.error()));
    return std::vector<std::uint8_t>(p, p + count);
}

// Raw bytes, with no length.
inline void appendBytes(Writer& w, const void* data, std::size_t n) { w.put_raw(data, n); }
// The UTF-8 bytes of a string, with no length.
inline void appendUTF8(Writer& w, std::string_view text) { w.put_raw(text.data(), text.size()); }
// The bytes of a byte string, with no length.
inline void appendDataBytes(Writer& w, const std::vector<std::uint8_t>& bytes) { w.put_raw(bytes.data(), bytes.size()); }

}  // namespace tavik::bind
