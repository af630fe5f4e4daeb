// Prediction and emoji tables: reading, the halving search, the context key, the registry, the
// paths that are refused, and the tables generated from CLDR.
#include "core/typing/emoji_hints.h"
#include "core/typing/predict_table.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "os/files/files.h"
#include "testing/temp_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

class TablesTest : public tavik::testing::TempContainerTest {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path p = temp_.root() / name;
        EXPECT_TRUE(os::files::write_atomically(p, bytes).ok());
        return p.string();
    }
};

// Keys in byte order; "<s>" sorts after "," and before letters.
const std::string kPredictions =
    "# a note without a tab\n"
    ",\tand\tbut\n"
    "<s>\tI\tThe\tWe\n"
    "\n"
    "good\tmorning\t\tnight\t\n"
    "good\tluck\n"                        // the later of two equal keys wins
    "i'm\tgoing\tnot\n"
    "many\tone\ttwo\tthree\tfour\tfive\n"
    "odd\tx\xFFy\n"
    "windows\tline\r\n"
    "zz\tlast";                           // no final line feed

TEST_F(TablesTest, NextWordsFollowTheContextKey) {
    auto table = predict_open(write("en.tsv", kPredictions));
    ASSERT_TRUE(table);
    struct Case { std::string before; std::uint32_t limit; Words words; };
    const Case cases[] = {
        {"", 10, {"I", "The", "We"}},
        {"Hello there. ", 2, {"I", "The"}},
        {"Well, ", 10, {"and", "but"}},
        {"so goo", 10, {}},                          // inside a word
        {"Good ", 10, {"luck"}},
        {"Many ", 2, {"one", "two"}},
        {"Many ", 0, {}},
        {"I\xE2\x80\x99m ", 10, {"going", "not"}},   // typographic apostrophe read straight
        {"odd ", 10, {"x\xEF\xBF\xBDy"}},            // lenient decoding
        {"windows ", 10, {"line\r"}},                // a CR stays at the end of the value
        {"zz ", 10, {"last"}},
        {"unknown ", 10, {}},
        {"42 ", 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(table->next_words(c.before, c.limit), c.words) << c.before;
    EXPECT_EQ(table->table().lines(), 9u);
}

TEST_F(TablesTest, PredictContextKeys) {
    struct Case { std::string before; std::optional<std::string> key; };
    const Case cases[] = {
        {"", "<s>"},
        {"line\n", "<s>"},
        {"   \xC2\xA0", "<s>"},                          // only spaces and a no-break space
        {"word", std::nullopt},
        {"End. ", "<s>"},
        {"Really?\xC2\xA0", "<s>"},
        {"Wait\xE2\x80\xA6 ", "<s>"},
        {"first\n  ", "<s>"},
        {"yes, ", ","},
        {"Hello World ", "world"},
        {"'Twas ", "twas"},                              // leading apostrophe dropped
        {"--well-known ", "well-known"},
        {"DON\xCA\xBCT ", "don't"},                      // U+02BC read as '
        {"ÉCOLE ", "école"},
        {"北京 ", "北京"},                                // ideographs are letters
        {"42 ", std::nullopt},
        {"x\xFF ", std::nullopt},                        // U+FFFD is no letter
        {"(ok) ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(predict_context(c.before), c.key) << c.before;
}

TEST_F(TablesTest, UnreadableOrEmptyTablesDoNotOpen) {
    EXPECT_FALSE(predict_open(write("empty.tsv", "")));
    EXPECT_FALSE(predict_open(write("notes.tsv", "no tab here\nnor here\n")));
    EXPECT_FALSE(predict_open((temp_.root() / "missing.tsv").string()));
    EXPECT_FALSE(predict_open(temp_.root().string()));  // a directory
    EXPECT_FALSE(emoji_hints_open((temp_.root() / "missing.tsv").string()));
    // Out of order: a search may miss, never fail.
    auto unsorted = predict_open(write("unsorted.tsv", "b\tB\na\tA\nc\tC\n"));
    ASSERT_TRUE(unsorted);
    EXPECT_EQ(unsorted->next_words("c ", 5), Words{"C"});
}

TEST_F(TablesTest, FifoAndHugeFilesAreRefusedWithoutBlocking) {
    const fs::path fifo = temp_.root() / "fifo.tsv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer ever comes
    EXPECT_FALSE(predict_open(fifo.string()));
    EXPECT_FALSE(emoji_hints_open(fifo.string()));
    EXPECT_FALSE(predict_open("/dev/zero"));

    // 4 GiB of holes: refused from its size alone (reading it would take minutes).
    const fs::path huge = temp_.root() / "huge.tsv";
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "a\tb\n", 4, 0), 4);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(LineTable::kSizeLimit)), 0);
    ::close(fd);
    EXPECT_FALSE(predict_open(huge.string()));
    EXPECT_FALSE(emoji_hints_open(huge.string()));
}

TEST_F(TablesTest, EmojiLookupTrimsAndLowerCases) {
    // 1,000 bytes in 10 indexed lines of 100 bytes each.
    std::string bytes;
    for (char k = 'a'; k <= 'j'; ++k) {
        std::string line = std::string(1, k) + "\t";
        line += std::string(99 - line.size(), 'x');
        bytes += line + "\n";
    }
    ASSERT_EQ(bytes.size(), 1000u);
    auto sized = emoji_hints_open(write("sized.tsv", bytes));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->memory_bytes(), 1080u);

    auto hints = emoji_hints_open(write("en.tsv", "cat\t🐱\t🐈\t😺\nstraße\t🛣\n"));
    ASSERT_TRUE(hints);
    struct Case { std::string word; std::uint32_t limit; Words emoji; };
    const Case cases[] = {
        {"cat", 5, {"🐱", "🐈", "😺"}},
        {"  CAT\u3000", 5, {"🐱", "🐈", "😺"}},
        {"Cat", 2, {"🐱", "🐈"}},
        {"cat", 0, {}},
        {" \t ", 5, {}},
        {"STRASSE", 5, {}},      // full lower-casing does not undo ß
        {"Straße", 5, {"🛣"}},
        {"dog", 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(hints->lookup(c.word, c.limit), c.emoji) << c.word;
}

TEST_F(TablesTest, RegistryReadsLazilyOnceAndAgainAfterReRegistering) {
    const std::string path = write("zh.tsv", "猫\t🐱\t🐈\t😺\n");
    const auto reads = [] { return emoji_hint::registry_reads(); };

    emoji_hints_register("test-zh", path);
    emoji_hints_register("test-zh", path);  // same path, still pending: nothing changes
    const auto before = reads();
    EXPECT_EQ(emoji_hint::hints_for("test-zh", "猫"), (Words{"🐱", "🐈"}));  // at most 2
    EXPECT_EQ(emoji_hint::hints_for("test-zh", "猫"), (Words{"🐱", "🐈"}));
    EXPECT_EQ(reads(), before + 1);
    EXPECT_TRUE(emoji_hint::hints_for("test-ZH", "猫").empty());  // ids match byte for byte
    EXPECT_TRUE(emoji_hint::hints_for("test-none", "猫").empty());

    // The same path after the read: the changed file is read at the next lookup.
    write("zh.tsv", "猫\t😸\n");
    EXPECT_EQ(emoji_hint::hints_for("test-zh", "猫"), (Words{"🐱", "🐈"}));  // still the table read
    emoji_hints_register("test-zh", path);
    EXPECT_EQ(emoji_hint::hints_for("test-zh", "猫"), Words{"😸"});
    EXPECT_EQ(reads(), before + 2);

    // A missing file stays unread until registered again.
    const std::string missing = (temp_.root() / "ja.tsv").string();
    emoji_hints_register("test-ja", missing);
    EXPECT_TRUE(emoji_hint::hints_for("test-ja", "ねこ").empty());
    write("ja.tsv", "ねこ\t🐈\n");
    EXPECT_TRUE(emoji_hint::hints_for("test-ja", "ねこ").empty());
    emoji_hints_register("test-ja", missing);
    EXPECT_EQ(emoji_hint::hints_for("test-ja", "ねこ"), Words{"🐈"});

    // A FIFO registered is refused at the read, without holding the lock for ever.
    const fs::path fifo = temp_.root() / "fifo.tsv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    emoji_hints_register("test-fifo", fifo.string());
    EXPECT_TRUE(emoji_hint::hints_for("test-fifo", "x").empty());
}

// The first keyword CLDR gives `emoji` in a language's annotation file, read straight from it.
std::string first_keyword(const std::string& xml, const std::string& emoji) {
    const std::string open = "<annotation cp=\"" + emoji + "\">";
    const auto at = xml.find(open);
    if (at == std::string::npos) return {};
    const auto start = at + open.size();
    const auto end = xml.find_first_of("|<", start);
    return base::to_lower(base::trim_white_space(std::string_view(xml).substr(start, end - start)));
}

TEST(GeneratedEmojiTables, AreSortedOpenAndFindCldrKeywords) {
    for (const std::string language : {"ja", "zh", "zh_Hant", "en", "ko", "es", "fr", "de", "pt"}) {
        SCOPED_TRACE(language);
        const std::string path = std::string(TAVIK_EMOJI_TABLES_DIR) + "/tavik_emoji_" + language + ".tsv";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string line, previous;
        std::size_t lines = 0;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            const std::string key = line.substr(0, tab);
            if (lines++ > 0) {
                EXPECT_LT(previous, key);  // std::string compares bytes
            }
            previous = key;
        }
        EXPECT_GT(lines, 500u);

        auto hints = emoji_hints_open(path);
        ASSERT_TRUE(hints);
        std::ifstream source_in(std::string(TAVIK_CLDR_ANNOTATIONS) + "/" + language + ".xml", std::ios::binary);
        std::stringstream source;
        source << source_in.rdbuf();
        for (const std::string emoji : {"😀", "🐱", "❤"}) {
            const std::string keyword = first_keyword(source.str(), emoji);
            ASSERT_FALSE(keyword.empty()) << emoji;
            const Words found = hints->lookup(keyword, 1000);
            EXPECT_NE(std::find(found.begin(), found.end(), emoji), found.end()) << keyword;
        }
    }
}

}  // namespace
}  // namespace tavik::core
