// Shadow model files for tests, written inline: a builder that follows the same rules as
// tools/shadow_model.py (words sorted by bytes after the sentence start "" and end 0x01, entries
// ordered by reading, bigram runs ascending) and a raw writer that lays out whatever it is given,
// for files that break a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tavik::testing::shadow {

// The sections' contents as they will be written; nothing is checked or sorted.
struct RawModel {
    std::vector<std::string> syllables;
    std::vector<std::string> words;
    std::vector<std::uint16_t> unigram;  // per word
    std::vector<std::uint16_t> backoff;  // per word
    std::vector<std::vector<std::uint16_t>> entry_syllables;  // per entry: its reading
    std::vector<std::uint32_t> entry_word;
    std::vector<std::uint16_t> entry_reading;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint16_t>>> bigrams;  // per first word: (next, cost)
};

// The file: the 88-byte header, then the 13 sections in order, each but the last padded with zero
// bytes to a multiple of 8.
std::string write_model(const RawModel& model);

class ModelBuilder {
public:
    ModelBuilder& syllables(const std::vector<std::string>& spellings);  // ids in order of adding
    ModelBuilder& sentence_start(std::uint16_t unigram, std::uint16_t backoff);
    ModelBuilder& sentence_end(std::uint16_t unigram, std::uint16_t backoff);
    ModelBuilder& word(const std::string& text, std::uint16_t unigram, std::uint16_t backoff);
    // An entry reading `syllables` (spellings added before) as `word` (added before) at `cost`.
    ModelBuilder& entry(const std::string& word, std::uint16_t cost, const std::vector<std::string>& syllables);
    // "<s>" and "</s>" name the sentence start and end.
    ModelBuilder& bigram(const std::string& prev, const std::string& next, std::uint16_t cost);

    RawModel raw() const;
    std::string bytes() const { return write_model(raw()); }
    // The id `text` gets in the written file.
    std::uint32_t word_id(const std::string& text) const;

private:
    struct Word {
        std::uint16_t unigram = 0;
        std::uint16_t backoff = 0;
    };
    struct Entry {
        std::string word;
        std::uint16_t cost = 0;
        std::vector<std::string> syllables;
    };
    std::vector<std::string> syllables_;
    Word start_{}, end_{};
    std::map<std::string, Word> words_;  // byte order
    std::vector<Entry> entries_;
    std::vector<std::tuple<std::string, std::string, std::uint16_t>> bigrams_;
};

// Little-endian patching of written files.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value);
void put_u16(std::string& bytes, std::size_t at, std::uint16_t value);
std::uint32_t get_u32(const std::string& bytes, std::size_t at);
// Offset of section k (0 to 12) in the header.
inline std::size_t section_offset_at(std::size_t k) { return 28 + 4 * k; }

// Writes `bytes` to dir/name and returns the path.
std::filesystem::path write_file(const std::filesystem::path& dir, const std::string& name, std::string_view bytes);

}  // namespace tavik::testing::shadow
