/*
 * Checks each count before anything is appended; the first refusal leaves an error message that
 * turns later appends into no-ops and that finish returns in place of the bytes.
 */
#include "base/wire/writer.h"

#include <fmt/format.h>

namespace tavik::wire {

bool Writer::put_count(std::size_t n) {
    if (!ok()) return false;
    if (n > max_count) {
        error_.message = fmt::format("value too long for the wire format ({} > 2147483647)", n);
        return false;
    }
    put_i32(static_cast<std::int32_t>(n));
    return true;
}

void Writer::put_raw(const void* data, std::size_t n) {
    // Leaving on n == 0 also keeps an empty view's null pointer out of the insert.
    if (!ok() || n == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
}

bool Writer::put_counted(const void* data, std::size_t n) {
    if (!put_count(n)) return false;
    put_raw(data, n);
    return true;
}

base::Result<std::vector<std::uint8_t>, WireError> Writer::finish() && {
    if (!ok()) return base::failure(std::move(error_));
    return std::move(bytes_);
}

}  // namespace tavik::wire
