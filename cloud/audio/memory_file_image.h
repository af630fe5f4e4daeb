// The growing bytes of an M4A file built in memory, with the four byte operations the muxer
// works through (it writes, seeks back to patch sizes, and may read).
#pragma once

#include <cstdint>
#include <vector>

namespace tavik::cloud {

class MemoryFileImage {
public:
    // Copies up to `count` bytes from `position`; 0 when the position is outside the image.
    std::int64_t read(std::int64_t position, std::int64_t count, std::uint8_t* destination) const;
    // Replaces [position, position + count), zero-filling any gap past the end. −50 for a
    // negative position (nothing changes), else 0.
    std::int32_t write(std::int64_t position, std::int64_t count, const std::uint8_t* source);
    std::int64_t size() const { return std::int64_t(data_.size()); }
    // Truncates or zero-extends to exactly `n` bytes; −50 for a negative n.
    std::int32_t setSize(std::int64_t n);

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t> take() { return std::move(data_); }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace tavik::cloud
