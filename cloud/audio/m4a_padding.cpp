// ISO base media box walk for the padding strip.
#include "cloud/audio/m4a_padding.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::cloud {
namespace {

// Cuts the padding between moov and mdat out of an M4A file and lowers the chunk offsets by the
// same amount. strip splits the file into top-level boxes, checks their order, then lets shift
// descend through moov on a copy and rewrite the offset tables. A length or offset that does not
// fit makes the helpers report failure, and strip then returns the input bytes.
struct Box {
    std::string type;
    std::uint64_t start;
    std::uint64_t length;
    std::uint64_t headerLength;
};

std::uint64_t readBig(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

void writeBig(std::uint8_t* p, int width, std::uint64_t v) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = std::uint8_t(v & 0xff);
        v >>= 8;
    }
}

// The boxes tiling [first, end), or none when they do not.
std::optional<std::vector<Box>> readBoxes(const std::vector<std::uint8_t>& b, std::uint64_t first, std::uint64_t end) {
    std::vector<Box> boxes;
    while (first < end) {
        if (end - first < 8) return std::nullopt;
        const std::uint64_t size = readBig(&b[first], 4);
        std::uint64_t length, header = 8;
        // Size 0 means the box runs to the end of the range; size 1 means the real length is the
        // 64-bit number after the type, which makes the header 16 bytes.
        if (size == 0) {
            length = end - first;
        } else if (size == 1) {
            if (end - first < 16) return std::nullopt;
            length = readBig(&b[first + 8], 8);
            header = 16;
            if (length < 16 || length > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        } else {
            length = size;
        }
        // At least 8 bytes per box keeps the loop moving forward, and the upper bound keeps every
        // box inside its parent.
        if (length < 8 || length > end - first) return std::nullopt;
        boxes.push_back(Box{std::string(reinterpret_cast<const char*>(&b[first + 4]), 4), first, length, header});
        first += length;
    }
    return boxes;
}

bool isContainer(std::string_view t) {
    static constexpr std::array<std::string_view, 8> types = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "udta"};
    for (auto c : types)
        if (t == c) return true;
    return false;
}

// Edits in place and may fail after changing some entries, so callers must pass a copy they can
// throw away.
bool shift(std::vector<std::uint8_t>& b, std::uint64_t first, std::uint64_t end, std::uint64_t u) {
    auto boxes = readBoxes(b, first, end);
    if (!boxes) return false;
    for (const Box& box : *boxes) {
        if (isContainer(box.type)) {
            if (!shift(b, box.start + box.headerLength, box.start + box.length, u)) return false;
        } else if (box.type == "stco" || box.type == "co64") {
            if (box.length < 16) return false;
            const int width = box.type == "stco" ? 4 : 8;
            const std::uint64_t count = readBig(&b[box.start + 12], 4);
            // Entries start after 16 bytes of header, version, flags and count: an stco of 24
            // bytes holds at most two 4-byte offsets.
            if (16 + std::uint64_t(width) * count > box.length) return false;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint8_t* p = &b[box.start + 16 + i * std::uint64_t(width)];
                const std::uint64_t e = readBig(p, width);
                // An offset smaller than the cut would wrap around to a huge number.
                if (e < u) return false;
                writeBig(p, width, e - u);
            }
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> M4APadding::strip(const std::vector<std::uint8_t>& bytes) {
    auto boxes = readBoxes(bytes, 0, bytes.size());
    if (!boxes) return bytes;
    std::optional<std::size_t> m, d;
    for (std::size_t i = 0; i < boxes->size(); ++i) {
        if (!m && (*boxes)[i].type == "moov") m = i;
        if (!d && (*boxes)[i].type == "mdat") d = i;
    }
    if (!m || !d || *d <= *m || *d == *m + 1) return bytes;
    std::uint64_t u = 0;
    for (std::size_t i = *m + 1; i < *d; ++i) {
        const auto& t = (*boxes)[i].type;
        if (t != "free" && t != "skip") return bytes;
        u += (*boxes)[i].length;
    }
    std::vector<std::uint8_t> copy = bytes;
    const Box& moov = (*boxes)[*m];
    if (!shift(copy, moov.start + moov.headerLength, moov.start + moov.length, u)) return bytes;
    // Offsets were overwritten at their old width, so box positions still hold. With 400 bytes of
    // free at 632 and mdat at 1032, a chunk at 1040 moves to 640.
    const std::uint64_t cut = (*boxes)[*m + 1].start;
    copy.erase(copy.begin() + std::ptrdiff_t(cut), copy.begin() + std::ptrdiff_t(cut + u));
    return copy;
}

}  // namespace tavik::cloud
