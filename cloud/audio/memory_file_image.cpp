// Byte operations of the in-memory M4A image.
#include "cloud/audio/memory_file_image.h"

#include "cloud/audio/audio_error.h"

#include <algorithm>
#include <cstring>

namespace tavik::cloud {

// Gives bounds-checked random access to one growing byte vector. Reads are cut at the end, so 20
// bytes asked at 90 of 100 yield 10, and negative arguments to write or setSize change nothing.
std::int64_t MemoryFileImage::read(std::int64_t position, std::int64_t count, std::uint8_t* destination) const {
    if (position < 0 || position >= size() || count <= 0) return 0;
    const std::int64_t n = std::min(size() - position, count);
    std::memcpy(destination, data_.data() + position, std::size_t(n));
    return n;
}

std::int32_t MemoryFileImage::write(std::int64_t position, std::int64_t count, const std::uint8_t* source) {
    if (position < 0 || count < 0) return kParameterError;
    // Grows but never shrinks: 4 bytes written at 12 into a 10-byte image make it 16 long.
    if (position + count > size()) data_.resize(std::size_t(position + count), 0);
    if (count > 0) std::memcpy(data_.data() + position, source, std::size_t(count));
    return 0;
}

std::int32_t MemoryFileImage::setSize(std::int64_t n) {
    if (n < 0) return kParameterError;
    data_.resize(std::size_t(n), 0);
    return 0;
}

}  // namespace tavik::cloud
