/*
 * Turns a small hand-written language model into the bytes of a binary model file. ModelBuilder
 * collects syllables, words, entries and bigrams by their text; raw() resolves the names to ids
 * and sorts the tables into a RawModel, and write_model() lays that out as a header and 13
 * sections. write_model() does not check its input, and the put and get helpers patch finished
 * bytes, so a test can also produce broken files. Mistakes in the builder's names abort the
 * process.
 */
#include "testing/shadow/model_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavik::testing::shadow {
namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "model_writer: %s\n", what.c_str());
    std::abort();
}

// Writes the lowest byte first whatever the machine's own byte order: 0x0102 becomes 02 01 00 00.
void append_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void append_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

// Offsets table and the texts back to back.
std::pair<std::string, std::string> texts(const std::vector<std::string>& items) {
    // Yields one offset more than there are items, so item i spans offsets i to i+1 and the last
    // needs no special case: {"a", "bc"} gives 0, 1, 3 and "abc".
    std::string offsets, text;
    append_u32(offsets, 0);
    for (const auto& item : items) {
        text += item;
        append_u32(offsets, static_cast<std::uint32_t>(text.size()));
    }
    return {offsets, text};
}

}  // namespace

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    // Overwrites in place and never grows the string; at() throws if the position lies outside it.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& bytes, std::size_t at, std::uint16_t v) {
    bytes.at(at) = static_cast<char>(v & 0xff);
    bytes.at(at + 1) = static_cast<char>(v >> 8);
}
std::uint32_t get_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The step through unsigned char matters: where char is signed, a byte such as 0xff would
    // otherwise widen to 0xffffffff and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return v;
}

std::string write_model(const RawModel& m) {
    std::vector<std::string> sections(13);
    auto [s0, s1] = texts(m.syllables);
    auto [s2, s3] = texts(m.words);
    sections[0] = s0;
    sections[1] = s1;
    sections[2] = s2;
    sections[3] = s3;
    for (auto c : m.unigram) append_u16(sections[4], c);
    for (auto c : m.backoff) append_u16(sections[5], c);
    // Counts syllables, not bytes: readings of two and one syllables give 0, 2, 3, though each id
    // takes two bytes in section 7.
    std::uint32_t elements = 0;
    append_u32(sections[6], 0);
    for (const auto& reading : m.entry_syllables) {
        for (auto s : reading) append_u16(sections[7], s);
        elements += static_cast<std::uint32_t>(reading.size());
        append_u32(sections[6], elements);
    }
    for (auto w : m.entry_word) append_u32(sections[8], w);
    for (auto c : m.entry_reading) append_u16(sections[9], c);
    std::uint32_t bigrams = 0;
    append_u32(sections[10], 0);
    // Walks the words, not the bigram lists, so section 10 gets one number per word plus the
    // leading 0 even if m.bigrams is shorter; the words beyond it get empty runs.
    for (std::size_t w = 0; w < m.words.size(); ++w) {
        if (w < m.bigrams.size()) {
            for (auto [next, cost] : m.bigrams[w]) {
                append_u32(sections[11], next);
                append_u16(sections[12], cost);
                ++bigrams;
            }
        }
        append_u32(sections[10], bigrams);
    }
    std::string body;
    std::uint32_t offsets[13];
    for (std::size_t k = 0; k < 13; ++k) {
        // 88 is the header size: 8 bytes of magic, five 4-byte numbers, 13 offsets of 4 bytes, the
        // file size and a closing 0 (8 + 20 + 52 + 8). Adding a header field means changing it
        // here and in the size below.
        offsets[k] = static_cast<std::uint32_t>(88 + body.size());
        body += sections[k];
        // Pads to a multiple of 8, so a body of 13 bytes gets 3 more. As 88 is itself a multiple
        // of 8, each section also starts aligned in the file. The last is not padded, so the file
        // ends with its data.
        if (k < 12) body.append((8 - body.size() % 8) % 8, '\0');
    }
    // The length is given explicitly because the magic contains a NUL, at which a plain C string
    // would end.
    std::string out("TVSHDW\0\1", 8);
    append_u32(out, 2);
    append_u32(out, static_cast<std::uint32_t>(m.syllables.size()));
    append_u32(out, static_cast<std::uint32_t>(m.words.size()));
    append_u32(out, static_cast<std::uint32_t>(m.entry_word.size()));
    append_u32(out, bigrams);
    for (auto o : offsets) append_u32(out, o);
    append_u32(out, static_cast<std::uint32_t>(88 + body.size()));
    append_u32(out, 0);
    return out + body;
}

// Appends, so repeated calls add up. A syllable's id is its position in the order given; nothing
// sorts them.
ModelBuilder& ModelBuilder::syllables(const std::vector<std::string>& spellings) {
    syllables_.insert(syllables_.end(), spellings.begin(), spellings.end());
    return *this;
}
ModelBuilder& ModelBuilder::sentence_start(std::uint16_t unigram, std::uint16_t backoff) {
    start_ = {unigram, backoff};
    return *this;
}
ModelBuilder& ModelBuilder::sentence_end(std::uint16_t unigram, std::uint16_t backoff) {
    end_ = {unigram, backoff};
    return *this;
}
ModelBuilder& ModelBuilder::word(const std::string& text, std::uint16_t unigram, std::uint16_t backoff) {
    // The empty text and "\x01" are the sentence start and end with ids 0 and 1, so a word that is
    // empty or begins with a byte of 0 or 1 would clash with them or their order.
    if (text.empty() || static_cast<unsigned char>(text[0]) <= 1) fail("a word must sort after the sentence end: " + text);
    words_[text] = {unigram, backoff};
    return *this;
}
ModelBuilder& ModelBuilder::entry(const std::string& word, std::uint16_t cost, const std::vector<std::string>& syllables) {
    // Keeps names, not ids. They are looked up only in raw(), so entries and bigrams may be added
    // before the words and syllables they use.
    entries_.push_back({word, cost, syllables});
    return *this;
}
ModelBuilder& ModelBuilder::bigram(const std::string& prev, const std::string& next, std::uint16_t cost) {
    bigrams_.emplace_back(prev, next, cost);
    return *this;
}

// Ordinary words are numbered from 2 in the order of words_: with only "a" and "b", they are 2 and
// 3. Adding a word can shift the ids after it, so an id holds only until the next word().
std::uint32_t ModelBuilder::word_id(const std::string& text) const {
    if (text == "<s>") return 0;
    if (text == "</s>") return 1;
    auto it = words_.find(text);
    if (it == words_.end()) fail("no word " + text);
    return static_cast<std::uint32_t>(2 + std::distance(words_.begin(), it));
}

RawModel ModelBuilder::raw() const {
    RawModel m;
    m.syllables = syllables_;
    m.words = {"", "\x01"};
    m.unigram = {start_.unigram, end_.unigram};
    m.backoff = {start_.backoff, end_.backoff};
    for (const auto& [text, w] : words_) {
        m.words.push_back(text);
        m.unigram.push_back(w.unigram);
        m.backoff.push_back(w.backoff);
    }
    auto syllable_id = [&](const std::string& s) {
        auto it = std::find(syllables_.begin(), syllables_.end(), s);
        if (it == syllables_.end()) fail("no syllable " + s);
        return static_cast<std::uint16_t>(it - syllables_.begin());
    };
    std::vector<std::pair<std::vector<std::uint16_t>, const Entry*>> entries;
    for (const auto& e : entries_) {
        std::vector<std::uint16_t> reading;
        for (const auto& s : e.syllables) reading.push_back(syllable_id(s));
        // Points into entries_, which this const method leaves unchanged, so the pointers stay
        // valid through the sort.
        entries.emplace_back(std::move(reading), &e);
    }
    // Orders readings by syllable ids, a prefix before its extensions: [0], [0, 1], [1]. Entries
    // with equal readings stay in the order they were added, as the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [reading, e] : entries) {
        m.entry_syllables.push_back(reading);
        m.entry_word.push_back(word_id(e->word));
        m.entry_reading.push_back(e->cost);
    }
    m.bigrams.resize(m.words.size());
    // Resized to the word count first, so each id from word_id() is a valid index. Each run is
    // then sorted by the next word's id; a pair added twice is kept twice.
    for (const auto& [prev, next, cost] : bigrams_) m.bigrams[word_id(prev)].emplace_back(word_id(next), cost);
    for (auto& run : m.bigrams)
        std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return m;
}

// The directory must exist, since ofstream creates none: the open fails, the write does nothing
// and the check aborts. An existing file of that name is replaced.
std::filesystem::path write_file(const std::filesystem::path& dir, const std::string& name, std::string_view bytes) {
    auto path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path.string());
    return path;
}

}  // namespace tavik::testing::shadow
