/*
 * Allocates the boundary's byte buffers with malloc, releases them with free and counts the live
 * ones. The two exported entries go through the same make_buffer and free_buffer as the core's own
 * code, so one count covers both. Input they refuse ends in core_fatal, so neither entry ever
 * writes to its status.
 */
#include "core/interface/abi/core_buffer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavik::core::abi {

namespace {
std::atomic<std::int64_t> g_live{0};
}

void core_fatal(std::string_view message) {
    std::fprintf(stderr, "TavikImeCore fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

CoreBuffer make_buffer(std::span<const std::uint8_t> bytes) {
    // malloc(0) may return null, which would look like running out of memory; an empty value gets
    // one byte, with length and capacity still 0.
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data) core_fatal("out of memory for a buffer");
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    g_live.fetch_add(1, std::memory_order_relaxed);
    return CoreBuffer{bytes.size(), bytes.size(), data};
}

CoreBuffer make_buffer(std::string_view text) {
    return make_buffer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void free_buffer(CoreBuffer buffer) {
    check_descriptor(buffer);
    // A buffer without data was never counted, so it must leave before the count goes down.
    if (!buffer.data) return;
    std::free(buffer.data);
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

void check_descriptor(const CoreBuffer& b) {
    if (b.length > b.capacity) core_fatal("buffer length exceeds its capacity");
    if (!b.data && (b.capacity != 0 || b.length != 0)) core_fatal("buffer without data has a size");
}

std::int64_t live_buffer_count() { return g_live.load(std::memory_order_relaxed); }

}  // namespace tavik::core::abi

using tavik::core::abi::core_fatal;

extern "C" {

TAVIK_EXPORT CoreBuffer tavik_core_buffer_from_bytes(int32_t length, const uint8_t* data, CallStatus* status) {
    if (!status) core_fatal("call without a status");
    // A negative length has to stop here, since the cast to size_t would make it huge; null data
    // passes with length 0.
    if (length < 0 || (length > 0 && !data)) core_fatal("invalid byte run for a buffer");
    return tavik::core::abi::make_buffer(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
}

TAVIK_EXPORT void tavik_core_buffer_free(CoreBuffer buffer, CallStatus* status) {
    if (!status) core_fatal("call without a status");
    tavik::core::abi::free_buffer(buffer);
}

}  // extern "C"
