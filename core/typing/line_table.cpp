#include "core/typing/line_table.h"

#include "base/utf8.h"
#include "os/files/mapped_file.h"

#include <algorithm>
#include <cstring>

namespace tavik::core {

std::optional<LineTable> LineTable::load(const std::string& path) {
    auto bytes = os::files::read_regular_file(path, kSizeLimit);
    if (!bytes) return std::nullopt;
    return from_bytes(std::move(bytes).value());
}

std::optional<LineTable> LineTable::from_bytes(std::string bytes) {
    if (bytes.size() >= kSizeLimit) return std::nullopt;
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    // At most one entry per line: room for all of them at once, so the index is never moved.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
    index.reserve(static_cast<std::size_t>(std::count(data, data + size, '\n')) + 1);
    os::files::advise_huge_pages(index.data(), index.capacity() * sizeof(index[0]));
    std::size_t start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', size - start);
        const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
        if (const void* tab = std::memchr(data + start, '\t', end - start))
            index.emplace_back(static_cast<std::uint32_t>(start),
                               static_cast<std::uint32_t>(static_cast<const char*>(tab) - data));
        start = end + 1;
    }
    if (index.empty()) return std::nullopt;
    return LineTable(std::move(bytes), std::move(index));
}

std::string_view LineTable::key_at(std::size_t i) const {
    return std::string_view(bytes_).substr(index_[i].first, index_[i].second - index_[i].first);
}

std::optional<std::string_view> LineTable::find(std::string_view key) const {
    // Halving: the base only moves onto entries not greater than the key, so among equal keys the
    // last one wins.
    std::size_t base = 0;
    std::size_t size = index_.size();
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t rest = size - half;
        // Whichever way this step goes, the next one reads one of these two entries: fetch both
        // while this key is compared (large tables are bound by memory latency here).
        __builtin_prefetch(&index_[base + rest / 2]);
        __builtin_prefetch(&index_[base + half + rest / 2]);
        if (key_at(base + half) <= key) base += half;
        size = rest;
    }
    if (index_.empty() || key_at(base) != key) return std::nullopt;
    const std::size_t value_start = index_[base].second + 1;
    const std::size_t lf = bytes_.find('\n', value_start);
    const std::size_t value_end = lf == std::string::npos ? bytes_.size() : lf;
    return std::string_view(bytes_).substr(value_start, value_end - value_start);
}

std::vector<std::string> LineTable::values(std::string_view key, std::uint32_t limit) const {
    std::vector<std::string> out;
    if (limit == 0) return out;
    auto value = find(key);
    if (!value) return out;
    const std::string text = base::repair_utf8(*value);
    std::size_t at = 0;
    while (at <= text.size() && out.size() < limit) {
        std::size_t tab = text.find('\t', at);
        if (tab == std::string::npos) tab = text.size();
        if (tab > at) out.emplace_back(text, at, tab - at);
        at = tab + 1;
    }
    return out;
}

}  // namespace tavik::core
