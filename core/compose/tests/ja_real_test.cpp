// Conversion over the dictionary made from IPADIC: what every conversion of everyday readings guarantees.
#include "core/compose/ja_conv.h"

#include "base/unicode.h"
#include "os/files/files.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace tavik::core::ja_conv {
namespace {

// The texts a dictionary node can have over the reading's characters [from, from + len): the
// surfaces of the key's usable entries, or the character itself where no one-character key exists.
std::set<std::string> node_texts(const JaDict& dict, std::u32string_view reading, std::size_t from, std::size_t len) {
    std::set<std::string> out;
    const std::u32string_view part = reading.substr(from, len);
    std::string key;
    for (char32_t c : part) key.push_back(static_cast<char>(key_byte(c)));
    const bool keyable = key.find('\0') == std::string::npos;
    const KeySearch found = keyable ? dict.find_key(key) : KeySearch{};
    if (found.found) {
        const std::string piece = base::encode_utf8(part);
        const auto [first, last] = dict.key_entries(found.index);
        for (std::uint32_t e = first; e < last; ++e) {
            const auto entry = dict.entry(e);
            if (!entry || !dict.class_ok(entry->left_class) || !dict.class_ok(entry->right_class)) continue;
            if (auto text = dict.surface(*entry, piece)) out.insert(*text);
        }
    }
    if (len == 1 && !found.found) out.insert(base::encode_utf8(part));
    return out;
}

// Whether `text` is the reading cut into nodes of the lattice, one after the other.
bool lattice_has(const JaDict& dict, std::u32string_view reading, const std::string& text) {
    // reachable[i]: the text offsets reached after the first i characters of the reading.
    std::vector<std::set<std::size_t>> reachable(reading.size() + 1);
    reachable[0].insert(0);
    for (std::size_t v = 0; v < reading.size(); ++v)
        for (std::size_t len = 1; v + len <= reading.size() && len <= 24 && !reachable[v].empty(); ++len)
            for (const std::string& node : node_texts(dict, reading, v, len))
                for (std::size_t at : reachable[v])
                    if (text.compare(at, node.size(), node) == 0) reachable[v + len].insert(at + node.size());
    return reachable.back().contains(text.size());
}

// What every conversion guarantees, on everyday sentences over the real dictionary: the pieces
// are lattice nodes covering the reading once, the first candidate is the first piece, at most
// two alternative sentences that differ from it and from each other, the same answer every
// time; and each sentence's expected text is a path of the lattice (the dictionary knows the
// words). Which path ranks first is the statistics' call, so it is reported, not asserted.
TEST(JaRealDictionary, EverydayReadings) {
    auto shared = open("", TAVIK_JADIC_DIR);
    ASSERT_TRUE(shared) << open_checked("", TAVIK_JADIC_DIR).error();
    const JaDict& dict = shared->dict;
    const std::string table = os::files::read_file(TAVIK_COMPOSE_TEST_DATA "/ja_everyday.tsv").value();
    std::istringstream lines(table);
    int total = 0, first = 0;
    std::string report;
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string reading_text = line.substr(0, tab), expected = line.substr(tab + 1);
        const std::u32string reading = base::decode_lossy(reading_text);
        SCOPED_TRACE(reading_text);
        const Conversion c = convert(dict, shared->learn, reading, std::nullopt);

        ASSERT_FALSE(c.pieces.empty());
        std::string text;
        std::size_t at = 0;
        for (const Piece& p : c.pieces) {
            ASSERT_GT(p.reading_len, 0u);
            ASSERT_LE(at + p.reading_len, reading.size());
            EXPECT_TRUE(node_texts(dict, reading, at, p.reading_len).contains(p.text)) << p.text;
            at += p.reading_len;
            text += p.text;
        }
        EXPECT_EQ(at, reading.size());
        ASSERT_FALSE(c.candidates.empty());
        EXPECT_EQ(c.candidates.front().text, c.pieces.front().text);
        EXPECT_EQ(c.candidates.front().reading_len, c.pieces.front().reading_len);
        for (const Candidate& k : c.candidates)
            EXPECT_TRUE(node_texts(dict, reading, 0, k.reading_len).contains(k.text)) << k.text;
        EXPECT_LE(c.sentences.size(), 2u);
        for (std::size_t i = 0; i < c.sentences.size(); ++i) {
            EXPECT_NE(c.sentences[i].text, text);
            if (i > 0) {
                EXPECT_NE(c.sentences[i].text, c.sentences[0].text);
            }
        }
        const Conversion again = convert(dict, shared->learn, reading, std::nullopt);
        EXPECT_EQ(again.pieces, c.pieces);
        EXPECT_EQ(again.candidates, c.candidates);
        EXPECT_EQ(again.sentences, c.sentences);

        EXPECT_TRUE(lattice_has(dict, reading, expected)) << expected;
        ++total;
        first += text == expected;
        report += (text == expected ? "  ok   " : "  MISS ") + reading_text + " → " + text + "\n";
    }
    EXPECT_EQ(total, 20);
    std::printf("%d of %d ranked first as expected:\n%s", first, total, report.c_str());
}

}  // namespace
}  // namespace tavik::core::ja_conv
