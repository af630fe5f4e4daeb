// Co-occurrence tables: how often one word follows another within a short window in a corpus,
// read in place from a mapped file. Used to choose between homophones during conversion.
#pragma once

#include "os/files/mapped_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavik::core::ja_conv {

class CoocTable {
public:
    static constexpr std::uint32_t kVersion = 3;
    static constexpr std::uint32_t kWindow = 4;

    // The error text names the file and what is wrong with it.
    static base::Result<CoocTable, std::string> load(const std::filesystem::path& path, double weight, bool primary);

    std::optional<std::uint16_t> word_id(std::string_view text) const;
    std::uint32_t pair_count(std::uint16_t a, std::uint16_t b) const;
    std::uint32_t count(std::uint16_t word) const;

    std::uint32_t words() const { return words_; }
    std::uint32_t pairs() const { return pairs_; }
    double total() const { return total_; }
    double weight() const { return weight_; }
    bool primary() const { return primary_; }

private:
    CoocTable() = default;
    std::uint32_t u32(std::size_t offset) const;  // 0 past the end
    std::string_view word_text(std::uint32_t w) const;

    std::shared_ptr<os::files::MappedFile> map_;
    std::size_t word_table_ = 0, pair_index_ = 0, pair_table_ = 0, text_area_ = 0;
    std::uint32_t words_ = 0, pairs_ = 0;
    double total_ = 0, weight_ = 0;
    bool primary_ = false;
};

// Maps `path` for reading (at least 64 bytes); the open-failure texts of the dictionary files.
base::Result<std::shared_ptr<os::files::MappedFile>, std::string> map_data_file(const std::filesystem::path& path);

}  // namespace tavik::core::ja_conv
