// The writer of the record wire format: a growable byte vector to which values are appended
// big-endian, with no padding. Counts and lengths are signed 32-bit; a longer string, byte string
// or sequence is refused (the writer fails and stays failed) rather than written with a wrong count.
#pragma once

#include "base/result.h"
#include "base/wire/error.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::wire {

inline constexpr std::size_t max_count = 2147483647;  // the largest signed 32-bit count

class Writer {
public:
    Writer() = default;
    explicit Writer(std::size_t reserve) { bytes_.reserve(reserve); }
    // Writes into `reuse` (emptied first), keeping its capacity.
    explicit Writer(std::vector<std::uint8_t>&& reuse) : bytes_(std::move(reuse)) { bytes_.clear(); }

    void put_u8(std::uint8_t v) { if (ok()) bytes_.push_back(v); }
    void put_bool(bool v) { put_u8(v ? 1 : 0); }
    void put_u16(std::uint16_t v) { put_be(v); }
    void put_u32(std::uint32_t v) { put_be(v); }
    void put_i32(std::int32_t v) { put_be(static_cast<std::uint32_t>(v)); }
    void put_u64(std::uint64_t v) { put_be(v); }
    void put_i64(std::int64_t v) { put_be(static_cast<std::uint64_t>(v)); }
    void put_f32(float v) { put_be(std::bit_cast<std::uint32_t>(v)); }
    void put_f64(double v) { put_be(std::bit_cast<std::uint64_t>(v)); }

    // Appends `n` as a signed 32-bit count; refuses (and fails the writer) above max_count.
    bool put_count(std::size_t n);
    // Appends raw bytes with no length.
    void put_raw(const void* data, std::size_t n);
    // A string or byte string: its count, then its bytes. Refused above max_count bytes.
    bool put_string(std::string_view s) { return put_counted(s.data(), s.size()); }
    bool put_bytes(const std::vector<std::uint8_t>& b) { return put_counted(b.data(), b.size()); }
    bool put_counted(const void* data, std::size_t n);

    bool ok() const { return error_.message.empty(); }
    const WireError& error() const { return error_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // The written bytes, or the reason the value could not be written.
    base::Result<std::vector<std::uint8_t>, WireError> finish() &&;
    // The byte vector back, whatever was written (for reuse after a failure too).
    std::vector<std::uint8_t> take() && { return std::move(bytes_); }

private:
    template <class U>
    void put_be(U v) {
        if (!ok()) return;
        if constexpr (std::endian::native == std::endian::little) v = byteswap(v);
        const auto at = bytes_.size();
        bytes_.resize(at + sizeof(U));
        std::memcpy(bytes_.data() + at, &v, sizeof(U));
    }
    template <class U>
    static U byteswap(U v) {
        if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(v));
        else if constexpr (sizeof(U) == 4) return static_cast<U>(__builtin_bswap32(v));
        else return static_cast<U>(__builtin_bswap64(v));
    }

    std::vector<std::uint8_t> bytes_;
    WireError error_;
};

}  // namespace tavik::wire
