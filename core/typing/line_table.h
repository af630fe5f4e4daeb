// The sorted key-and-values text tables behind next-word predictions and emoji hints: the whole
// file kept as read, plus one (line start, first tab) pair of 32-bit offsets per line that has a
// tab. Keys are the bytes before the first tab; the values are the tab-separated fields after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::core {

class LineTable {
public:
    // Offsets are 32-bit, so a file of 4 GiB or more is refused before any byte of it is read.
    static constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 32;

    // None when the path is not a readable regular file below the size limit (a FIFO or a device
    // is refused without waiting on it), or when no line has a tab.
    static std::optional<LineTable> load(const std::string& path);
    // The same over bytes already in memory (none when no line has a tab or they are too long).
    static std::optional<LineTable> from_bytes(std::string bytes);

    // The value of the last line whose key equals `key` byte for byte, found by halving; none
    // when there is no such line (or the keys are not in ascending byte order there).
    std::optional<std::string_view> find(std::string_view key) const;

    // The first `limit` non-empty fields of `key`'s value, decoded leniently as UTF-8.
    std::vector<std::string> values(std::string_view key, std::uint32_t limit) const;

    // The file's length plus 8 bytes per indexed line.
    std::uint64_t memory_bytes() const { return bytes_.size() + 8 * static_cast<std::uint64_t>(index_.size()); }
    std::size_t lines() const { return index_.size(); }

private:
    LineTable(std::string bytes, std::vector<std::pair<std::uint32_t, std::uint32_t>> index)
        : bytes_(std::move(bytes)), index_(std::move(index)) {}
    std::string_view key_at(std::size_t i) const;

    std::string bytes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index_;  // (line start, first tab)
};

}  // namespace tavik::core
