// The two readers of the record wire format, over a byte view that they never own.
//
// StrictReader is the core's: a boolean byte other than 0 or 1, an option tag other than 0 or 1
// and ill-formed UTF-8 inside a string all fail, each with its fixed text. LenientReader is the
// application's: any nonzero boolean byte is true and ill-formed UTF-8 is repaired (each maximal
// subpart becomes U+FFFD). On both, a read that would pass the end fails without moving the
// cursor, and a negative count fails without reading anything.
//
// Readers record their first failure and report success as a bool, so that composite readers
// stay cheap; the codec turns that into a Result at the top.
#pragma once

#include "base/wire/error.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::wire {

// Byte view plus cursor; the fixed-width reads shared by both readers.
template <class Derived>
class ReaderBase {
public:
    ReaderBase(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }

    // Points `out` at the next `n` bytes and moves past them.
    bool take(std::size_t n, const std::uint8_t*& out) {
        if (remaining() < n) return self().overflow(n);
        out = data_ + pos_;
        pos_ += n;
        return true;
    }

    bool read_u8(std::uint8_t& v) { return read_be(v); }
    bool read_u16(std::uint16_t& v) { return read_be(v); }
    bool read_u32(std::uint32_t& v) { return read_be(v); }
    bool read_u64(std::uint64_t& v) { return read_be(v); }
    bool read_i32(std::int32_t& v) { std::uint32_t u; if (!read_be(u)) return false; v = static_cast<std::int32_t>(u); return true; }
    bool read_i64(std::int64_t& v) { std::uint64_t u; if (!read_be(u)) return false; v = static_cast<std::int64_t>(u); return true; }
    bool read_f32(float& v) { std::uint32_t u; if (!read_be(u)) return false; v = std::bit_cast<float>(u); return true; }
    bool read_f64(double& v) { std::uint64_t u; if (!read_be(u)) return false; v = std::bit_cast<double>(u); return true; }

    // A signed 32-bit count or length; a negative one fails and leaves the cursor before it.
    bool read_count(std::size_t& n) {
        const auto at = pos_;
        std::int32_t c = 0;
        if (!read_i32(c)) return false;
        if (c < 0) {
            pos_ = at;
            return self().negative_count(c);
        }
        n = static_cast<std::size_t>(c);
        return true;
    }

    bool read_bytes(std::vector<std::uint8_t>& out) {
        const auto at = pos_;
        std::size_t n = 0;
        if (!read_count(n)) return false;
        const std::uint8_t* p = nullptr;
        if (!take(n, p)) { pos_ = at; return false; }
        out.assign(p, p + n);
        return true;
    }

protected:
    template <class U>
    bool read_be(U& v) {
        const std::uint8_t* p = nullptr;
        if (!take(sizeof(U), p)) return false;
        std::memcpy(&v, p, sizeof(U));
        if constexpr (std::endian::native == std::endian::little) {
            if constexpr (sizeof(U) == 2) v = static_cast<U>(__builtin_bswap16(v));
            else if constexpr (sizeof(U) == 4) v = static_cast<U>(__builtin_bswap32(v));
            else if constexpr (sizeof(U) == 8) v = static_cast<U>(__builtin_bswap64(v));
        }
        return true;
    }

    Derived& self() { return static_cast<Derived&>(*this); }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The core side's reader.
class StrictReader : public ReaderBase<StrictReader> {
public:
    using Error = WireError;
    using ReaderBase::ReaderBase;

    bool read_bool(bool& v);
    bool read_option_tag(bool& present);
    bool read_string(std::string& out);
    // Fails with "Invalid <type_name> enum value: <tag>".
    bool bad_case(std::string_view type_name, std::int32_t tag);
    // Fails with the "junk data" text when bytes remain.
    bool expect_end();

    bool failed() const { return error_.has_value(); }
    const WireError& error() const { return *error_; }
    WireError take_error() { return std::move(*error_); }

    bool overflow(std::size_t needed);
    bool negative_count(std::int32_t count);

private:
    bool fail(std::string message);
    std::optional<WireError> error_;
};

// The application side's reader.
class LenientReader : public ReaderBase<LenientReader> {
public:
    using Error = LenientFailure;
    using ReaderBase::ReaderBase;

    bool read_bool(bool& v);
    bool read_option_tag(bool& present);
    bool read_string(std::string& out);
    bool bad_case(std::string_view type_name, std::int32_t tag);
    bool expect_end();

    bool failed() const { return error_.has_value(); }
    LenientFailure error() const { return *error_; }
    LenientFailure take_error() { return *error_; }

    bool overflow(std::size_t needed);
    bool negative_count(std::int32_t count);

private:
    bool fail(LenientFailure f) { if (!error_) error_ = f; return false; }
    std::optional<LenientFailure> error_;
};

}  // namespace tavik::wire
