// The core's side of the byte buffers that cross the boundary: the core alone allocates and
// releases them. Also the core's way of ending the process on a broken invariant of the bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/interface/abi/tavik_core.h"

namespace tavik::core::abi {

// One line on stderr, then the process ends; nothing unwinds across the C boundary.
[[noreturn]] void core_fatal(std::string_view message);

// A new buffer holding a copy of `bytes`; its data pointer is never null, an empty value included.
CoreBuffer make_buffer(std::span<const std::uint8_t> bytes);
CoreBuffer make_buffer(std::string_view text);
// Releases a buffer made by make_buffer; the empty buffer (no data) is accepted and ignored.
void free_buffer(CoreBuffer buffer);

// Ends the process on a malformed descriptor: length above capacity, or no data with a nonzero
// capacity or length.
void check_descriptor(const CoreBuffer& buffer);

// Buffers made and not yet released, for tests of ownership on every path.
std::int64_t live_buffer_count();

// The bytes of a buffer, viewed in place.
inline std::span<const std::uint8_t> bytes_of(const CoreBuffer& b) {
    return b.data ? std::span<const std::uint8_t>(b.data, static_cast<std::size_t>(b.length))
                  : std::span<const std::uint8_t>();
}

// An argument buffer the core has taken over: released when this goes, whatever happened.
class OwnedBuffer {
public:
    explicit OwnedBuffer(CoreBuffer b) : buffer_(b) { check_descriptor(b); }
    OwnedBuffer(OwnedBuffer&& o) noexcept : buffer_(std::exchange(o.buffer_, CoreBuffer{})) {}
    OwnedBuffer& operator=(OwnedBuffer&&) = delete;
    ~OwnedBuffer() { free_buffer(buffer_); }

    const CoreBuffer& get() const { return buffer_; }
    std::span<const std::uint8_t> bytes() const { return bytes_of(buffer_); }

private:
    CoreBuffer buffer_;
};

}  // namespace tavik::core::abi
