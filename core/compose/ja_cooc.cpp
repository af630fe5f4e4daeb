/*
 * Reads the co-occurrence tables in place, so a lookup touches only the mapped bytes and copies
 * nothing out. Loading maps the file, checks its header and exact length, and derives the offsets
 * of the four areas that the lookups use. A caller turns text into an id with a binary search over
 * the word table, then asks for that word's count or for the count of an ordered pair. The shared
 * mapping must outlive each view taken from it.
 */
#include "core/compose/ja_cooc.h"

#include "base/bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tavik::core::ja_conv {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

// The path is opened twice: the first open yields the error code for the message and the size, and
// its descriptor is closed at once. The mapping opens the path anew, so its own size is checked
// again before anyone reads the header.
base::Result<std::shared_ptr<os::files::MappedFile>, std::string> map_data_file(const std::filesystem::path& path) {
    // Offsets inside are 32-bit, so nothing past 4 GiB could be addressed anyway.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
    std::uint64_t size = 0;
    auto fd = os::files::open_regular_file(path, kLimit, size);
    if (!fd.ok()) return base::failure("打不开 " + path.string() + "：" + std::strerror(fd.error().code));
    ::close(fd.value());
    if (size < 64) return base::failure(path.string() + " 太短");
    auto mapped = os::files::MappedFile::open(path, kLimit);
    if (!mapped.ok()) return base::failure("映射 " + path.string() + " 失败");
    if (mapped.value().size() < 64) return base::failure(path.string() + " 太短");
    return std::make_shared<os::files::MappedFile>(std::move(mapped.value()));
}

base::Result<CoocTable, std::string> CoocTable::load(const std::filesystem::path& path, double weight, bool primary) {
    auto mapped = map_data_file(path);
    if (!mapped.ok()) return base::failure(mapped.error());
    CoocTable t;
    t.map_ = std::move(mapped.value());
    const unsigned char* p = t.map_->data();
    const std::uint64_t length = t.map_->size();
    const std::string wrong_kind = path.string() + " 不是第 3 版、窗口 4 的共现表";
    const std::string broken = path.string() + " 结构不对";
    if (length < 32 || std::memcmp(p, "TVCO", 4) != 0 || le32(p + 4) != kVersion || le32(p + 28) != kWindow)
        return base::failure(wrong_kind);
    const std::uint64_t d = le32(p + 8), e = le32(p + 12), tail = le32(p + 24);
    std::uint64_t total = 0;
    // The total is a 64-bit little-endian number in bytes 16 to 23, built from its highest byte
    // down.
    for (int i = 7; i >= 0; --i) total = total << 8 | p[16 + i];
    if (d < 1 || d > 65536 || total == 0) return base::failure(broken);
    // The length must match exactly: a 32-byte header, 12 bytes per word, one index slot per word
    // plus a final one, 4 bytes per pair, then the text. With d = 2 and e = 3 the index starts at
    // 56, the pairs at 68 and the text at 80.
    if (length != 36 + 16 * d + 4 * e + tail) return base::failure(broken);
    t.word_table_ = 32;
    t.pair_index_ = 32 + 12 * d;
    t.pair_table_ = 36 + 16 * d;
    t.text_area_ = t.pair_table_ + 4 * e;
    // The extra last slot ends the final word's pair range, so it has to equal the pair count.
    if (le32(p + t.pair_index_ + 4 * d) != e) return base::failure(broken);
    t.words_ = static_cast<std::uint32_t>(d);
    t.pairs_ = static_cast<std::uint32_t>(e);
    t.total_ = static_cast<double>(total);
    t.weight_ = weight;
    t.primary_ = primary;
    return t;
}

std::uint32_t CoocTable::u32(std::size_t offset) const {
    if (offset > map_->size() || map_->size() - offset < 4) return 0;
    return le32(map_->data() + offset);
}

std::string_view CoocTable::word_text(std::uint32_t w) const {
    const std::uint64_t start = text_area_ + std::uint64_t{u32(word_table_ + 12 * std::size_t{w})};
    const std::uint64_t len = u32(word_table_ + 12 * std::size_t{w} + 4);
    if (start > map_->size() || map_->size() - start < len) return {};  // a broken entry matches nothing
    return map_->bytes().substr(start, len);
}

// Finds the first word not less than the text, so the table must be sorted by bytes.
std::optional<std::uint16_t> CoocTable::word_id(std::string_view text) const {
    std::uint32_t low = 0, high = words_;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (word_text(mid) < text)
            low = mid + 1;
        else
            high = mid;
    }
    // Word ids are 16-bit: a table of 65536 words cannot name its last one.
    if (low < words_ && low <= 0xFFFF && word_text(low) == text) return static_cast<std::uint16_t>(low);
    return std::nullopt;
}

std::uint32_t CoocTable::count(std::uint16_t word) const {
    if (word >= words_) return 0;
    return u32(word_table_ + 12 * std::size_t{word} + 8);
}

// Order matters: word a selects the range of pairs, and b is searched among the partners in it,
// which must ascend.
std::uint32_t CoocTable::pair_count(std::uint16_t a, std::uint16_t b) const {
    if (a >= words_) return 0;
    std::uint32_t low = u32(pair_index_ + 4 * std::size_t{a});
    // The cap at the pair count keeps the unchecked reads below inside the pair table, even when
    // an index slot is wrong.
    std::uint32_t high = std::min(u32(pair_index_ + 4 * (std::size_t{a} + 1)), pairs_);
    const auto partner = [&](std::uint32_t i) {
        const std::size_t at = pair_table_ + 4 * std::size_t{i};
        return static_cast<std::uint16_t>(map_->data()[at] | map_->data()[at + 1] << 8);
    };
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (partner(mid) < b)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < std::min(u32(pair_index_ + 4 * (std::size_t{a} + 1)), pairs_) && partner(low) == b) {
        const std::size_t at = pair_table_ + 4 * std::size_t{low} + 2;
        return map_->data()[at] | map_->data()[at + 1] << 8;
    }
    return 0;
}

}  // namespace tavik::core::ja_conv
