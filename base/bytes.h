// Big-endian byte helpers for the record wire format and other binary layouts: appending fixed-size
// integers and IEEE floats to a byte buffer, and reading them back with bounds checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavik::base {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

template <class Buf>
concept ByteBuffer = std::is_same_v<Buf, Bytes> || std::is_same_v<Buf, std::string>;

inline ByteSpan as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(ByteSpan b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Appends the low `n` bytes of `v`, most significant first.
template <ByteBuffer Buf>
inline void append_be(Buf& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<typename Buf::value_type>((v >> (8 * i)) & 0xFF));
}

template <ByteBuffer Buf> inline void append_u8(Buf& out, std::uint8_t v) { append_be(out, v, 1); }
template <ByteBuffer Buf> inline void append_u16(Buf& out, std::uint16_t v) { append_be(out, v, 2); }
template <ByteBuffer Buf> inline void append_u32(Buf& out, std::uint32_t v) { append_be(out, v, 4); }
template <ByteBuffer Buf> inline void append_i32(Buf& out, std::int32_t v) {
    append_be(out, static_cast<std::uint32_t>(v), 4);
}
template <ByteBuffer Buf> inline void append_u64(Buf& out, std::uint64_t v) { append_be(out, v, 8); }
template <ByteBuffer Buf> inline void append_i64(Buf& out, std::int64_t v) {
    append_be(out, static_cast<std::uint64_t>(v), 8);
}
// Floats travel as their IEEE bit pattern, so NaN payloads and -0.0 survive.
template <ByteBuffer Buf> inline void append_f32(Buf& out, float v) {
    append_be(out, std::bit_cast<std::uint32_t>(v), 4);
}
template <ByteBuffer Buf> inline void append_f64(Buf& out, double v) {
    append_be(out, std::bit_cast<std::uint64_t>(v), 8);
}
template <ByteBuffer Buf> inline void append_raw(Buf& out, ByteSpan data) {
    out.insert(out.end(), data.begin(), data.end());
}
template <ByteBuffer Buf> inline void append_raw(Buf& out, std::string_view data) {
    out.insert(out.end(), data.begin(), data.end());
}

// Reads big-endian values from a span. A read that would pass the end yields nullopt and leaves
// the cursor where it was.
class ByteReader {
public:
    explicit ByteReader(ByteSpan data) : data_(data) {}
    explicit ByteReader(std::string_view data) : data_(as_bytes(data)) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }

    std::optional<std::uint8_t> read_u8() { return read_uint<std::uint8_t>(1); }
    std::optional<std::uint16_t> read_u16() { return read_uint<std::uint16_t>(2); }
    std::optional<std::uint32_t> read_u32() { return read_uint<std::uint32_t>(4); }
    std::optional<std::uint64_t> read_u64() { return read_uint<std::uint64_t>(8); }
    std::optional<std::int32_t> read_i32() {
        auto v = read_u32();
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    std::optional<std::int64_t> read_i64() {
        auto v = read_u64();
        if (!v) return std::nullopt;
        return static_cast<std::int64_t>(*v);
    }
    std::optional<float> read_f32() {
        auto v = read_u32();
        if (!v) return std::nullopt;
        return std::bit_cast<float>(*v);
    }
    std::optional<double> read_f64() {
        auto v = read_u64();
        if (!v) return std::nullopt;
        return std::bit_cast<double>(*v);
    }
    // The next `n` bytes as a view into the underlying data.
    std::optional<ByteSpan> read_span(std::size_t n) {
        if (n > remaining()) return std::nullopt;
        ByteSpan s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    template <class T>
    std::optional<T> read_uint(std::size_t n) {
        if (n > remaining()) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
        pos_ += n;
        return static_cast<T>(v);
    }

    ByteSpan data_;
    std::size_t pos_ = 0;
};

}  // namespace tavik::base
