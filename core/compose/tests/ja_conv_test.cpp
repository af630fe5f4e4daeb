#include "core/compose/ja_conv.h"

#include "base/clock.h"
#include "core/compose/tests/ja_writer.h"
#include "os/files/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::core::ja_conv {
namespace {

namespace fs = std::filesystem;
using namespace ja_test;

// One folder per process, removed when the run ends (the dictionary cache keys by path for the
// whole process, so folders are never reused within a run).
const fs::path& run_root() {
    static const fs::path root = [] {
        fs::path r = fs::path(::testing::TempDir()) / ("ja_conv_" + std::to_string(::getpid()));
        fs::remove_all(r);
        fs::create_directories(r);
        struct Remove : ::testing::Environment {
            fs::path r;
            explicit Remove(fs::path p) : r(std::move(p)) {}
            void TearDown() override {
                std::error_code ec;
                fs::remove_all(r, ec);
            }
        };
        ::testing::AddGlobalTestEnvironment(new Remove(r));
        return r;
    }();
    return root;
}

// A fresh directory per use.
fs::path fresh_dir(const std::string& name) {
    static std::atomic<int> n{0};
    fs::path dir = run_root() / (name + "_" + std::to_string(n++));
    fs::create_directories(dir);
    return dir;
}

std::string open_error(const fs::path& dir) {
    auto r = open_checked("", dir.string());
    return r.ok() ? std::string("(opened)") : r.error();
}

std::string header72(std::uint32_t length) {
    std::string out = "TVJA";
    put32(out, 1);
    out.resize(40, '\0');
    for (std::uint32_t v : {64u, 64u, 68u, 72u, 72u, 72u}) put32(out, v);
    out.resize(length, '\0');
    return out;
}

TEST(JaFiles, DictionaryValidation) {
    struct Case {
        std::string name, bytes, error_suffix;
    };
    std::string bad_magic = header72(72);
    bad_magic[0] = 'X';
    std::string bad_version = header72(72);
    set32(bad_version, 4, 2);
    std::string decreasing = header72(72);
    set32(decreasing, 44, 60);
    const std::vector<Case> cases = {
        {"short", std::string(63, 'T'), " 太短"},
        {"minimum", header72(72), ""},
        {"header_only", header72(68), " 结构不对"},
        {"magic", bad_magic, " 不是第 1 版日文词库"},
        {"version", bad_version, " 不是第 1 版日文词库"},
        {"decreasing", decreasing, " 结构不对"},
    };
    for (const auto& c : cases) {
        const fs::path dir = fresh_dir(c.name);
        write_file(dir / "tavik_japanese.jadic", c.bytes);
        const fs::path path = dir / "tavik_japanese.jadic";
        if (c.error_suffix.empty())
            EXPECT_EQ(open_error(dir), "(opened)") << c.name;
        else
            EXPECT_EQ(open_error(dir), path.string() + c.error_suffix) << c.name;
    }
    // The last key-entry value must equal the entry count.
    {
        const fs::path dir = fresh_dir("last");
        std::string bytes = write_jadic(DictSpec{.words = {{"あ", "亜", 0, 0, 5}}});
        // key_entries_offset holds L + 1 values; overwrite the one at index L.
        const std::uint32_t key_entries_at = static_cast<std::uint8_t>(bytes[48]) | static_cast<std::uint8_t>(bytes[49]) << 8;
        set32(bytes, key_entries_at + 4, 2);
        write_file(dir / "tavik_japanese.jadic", bytes);
        EXPECT_EQ(open_error(dir), (dir / "tavik_japanese.jadic").string() + " 结构不对");
    }
    const fs::path missing = fresh_dir("missing");
    EXPECT_EQ(open_error(missing), "打不开 " + (missing / "tavik_japanese.jadic").string() + "：No such file or directory");
    EXPECT_EQ(open("", missing.string()), nullptr);
    // A failed open is not cached: the file appearing later is found.
    write_file(missing / "tavik_japanese.jadic", header72(72));
    EXPECT_NE(open("", missing.string()), nullptr);
}

// d empty words; a tail pads the file to the 64-byte minimum when needed.
std::string cooc_with_words(std::uint32_t d) {
    const std::uint32_t tail = 36 + 16 * d < 64 ? 64 - (36 + 16 * d) : 0;
    std::string out = "TVCO";
    put32(out, 3);
    put32(out, d);
    put32(out, 0);
    for (int i = 0; i < 8; ++i) out += static_cast<char>(i == 0 ? 1 : 0);
    put32(out, tail);
    put32(out, 4);
    out.append(std::size_t{12} * d, '\0');  // every word empty
    out.append(std::size_t{4} * (d + 1), '\0');
    out.append(tail, 'x');
    return out;
}

TEST(JaFiles, CoocValidation) {
    const fs::path dir = fresh_dir("cooc");
    const fs::path path = dir / "t.cooc";
    const std::string kind = path.string() + " 不是第 3 版、窗口 4 的共现表";
    const std::string broken = path.string() + " 结构不对";
    std::string good = write_cooc(CoocSpec{.words = {{"紙", 3}, {"髪", 4}}, .pairs = {{"髪", "紙", 2}}});
    std::string wrong_window = good;
    set32(wrong_window, 28, 5);
    std::string wrong_version = good;
    set32(wrong_version, 4, 2);
    std::string zero_total = good;
    for (int i = 16; i < 24; ++i) zero_total[i] = 0;
    std::string long_by_one = good + "x";
    std::string bad_index = good;
    set32(bad_index, 32 + 12 * 2 + 4 * 2, 0);  // index value d differs from e
    struct Case {
        std::string name, bytes, error;
    };
    const std::vector<Case> cases = {
        {"good", good, ""},
        {"window", wrong_window, kind},
        {"version", wrong_version, kind},
        {"total", zero_total, broken},
        {"length", long_by_one, broken},
        {"index", bad_index, broken},
        {"d0", cooc_with_words(0), broken},
        {"d65537", cooc_with_words(65537), broken},
        {"d65536", cooc_with_words(65536), ""},
    };
    for (const auto& c : cases) {
        write_file(path, c.bytes);
        auto t = CoocTable::load(path, 1.0, true);
        EXPECT_EQ(t.ok() ? std::string() : t.error(), c.error) << c.name;
    }
    write_file(path, good);
    auto t = CoocTable::load(path, 1.0, true);
    ASSERT_TRUE(t.ok());
    const auto kami = t.value().word_id("紙"), kami2 = t.value().word_id("髪");
    ASSERT_TRUE(kami && kami2);
    EXPECT_FALSE(t.value().word_id("木"));
    EXPECT_EQ(t.value().pair_count(*kami2, *kami), 2u);
    EXPECT_EQ(t.value().pair_count(*kami, *kami2), 0u);
    EXPECT_EQ(t.value().count(*kami2), 4u);
}

TEST(JaFiles, CoocTablesBesideTheDictionary) {
    const fs::path dir = fresh_dir("aozora");
    write_file(dir / "tavik_japanese.jadic", header72(72));
    write_file(dir / "tavik_japanese_aozora.cooc", write_cooc(CoocSpec{.words = {{"紙", 3}, {"髪", 1}, {"神", 2}}}));
    write_file(dir / "tavik_japanese.cooc", "TVCO-broken");  // too short: left out
    auto shared = open("", dir.string());
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->dict.coocs.size(), 1u);
    EXPECT_EQ(shared->dict.coocs[0].weight(), 0.1);
    EXPECT_FALSE(shared->dict.coocs[0].primary());
}

TEST(JaFiles, SamePathIsOneObjectWithTheFirstLearningFile) {
    const fs::path dict = fresh_dir("same");
    const fs::path user1 = fresh_dir("user1"), user2 = fresh_dir("user2");
    write_file(dict / "tavik_japanese.jadic", header72(72));
    write_file(user1 / "tavik_japanese.learn", "か\t蚊\n");
    write_file(user2 / "tavik_japanese.learn", "き\t木\n");
    auto a = open(user1.string(), dict.string());
    auto b = open(user2.string(), dict.string());
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    std::lock_guard guard(a->learn_lock);
    EXPECT_TRUE(a->learn.is_learned("か", "蚊"));
    EXPECT_FALSE(a->learn.is_learned("き", "木"));
    EXPECT_EQ(a->learn.path(), user1 / "tavik_japanese.learn");
}

TEST(JaFiles, UserDictionaryResetForgetsFileAndCachedPicks) {
    const fs::path dict = fresh_dir("reset");
    const fs::path user = fresh_dir("reset_user");
    write_file(dict / "tavik_japanese.jadic", header72(72));
    write_file(user / "tavik_japanese.learn", "か\t蚊\n\x01\tです\tね\n");
    write_file(user / "keep.txt", "x");
    auto shared = open(user.string(), dict.string());
    ASSERT_TRUE(shared);

    clear_user_learning(user.string());
    EXPECT_FALSE(fs::exists(user / "tavik_japanese.learn"));
    EXPECT_TRUE(fs::exists(user / "keep.txt"));
    {
        std::lock_guard guard(shared->learn_lock);
        EXPECT_FALSE(shared->learn.is_learned("か", "蚊"));
        EXPECT_FALSE(shared->learn.has_reading("か"));
        EXPECT_TRUE(shared->learn.followers("です").empty());
        // The next pick writes a file holding only itself.
        shared->learn.learn("き", "木");
    }
    EXPECT_EQ(os::files::read_file(user / "tavik_japanese.learn").value(), "き\t木\n");

    // A missing file or user directory is no error; the record is still emptied.
    clear_user_learning((user / "gone").string());
    clear_user_learning("");
    std::lock_guard guard(shared->learn_lock);
    EXPECT_FALSE(shared->learn.is_learned("き", "木"));
}

TEST(JaFiles, LearningRecord) {
    const fs::path dir = fresh_dir("learn");
    const fs::path file = dir / "tavik_japanese.learn";
    write_file(file, "あ\nか\t蚊\r\n\x01\tです\tね\nき\t木\n\x01\tです\tよ\n\x01\tです\tね\nbroken\x01\tx");
    LearnRecord r = LearnRecord::load(file);
    EXPECT_EQ(r.picks(), (std::vector<std::pair<std::string, std::string>>{{"か", "蚊"}, {"き", "木"}, {"broken\x01", "x"}}));
    EXPECT_EQ(r.followers("です"), (std::vector<std::string>{"ね", "よ"}));
    EXPECT_TRUE(r.followers("ます").empty());

    r.learn("か", "蚊");  // again: one line, now the newest
    r.learn("", "x");
    r.learn("x", "");
    EXPECT_EQ(os::files::read_file(file).value(),
              "き\t木\nbroken\x01\tx\nか\t蚊\n\x01\tです\tよ\n\x01\tです\tね\n");
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    r.clear();
    EXPECT_TRUE(r.picks().empty());
    EXPECT_TRUE(r.follows().empty());
    EXPECT_FALSE(r.is_learned("か", "蚊"));
    EXPECT_EQ(r.path(), file);
}

TEST(JaFiles, LearningRecordBounds) {
    const fs::path dir = fresh_dir("bounds");
    LearnRecord r = LearnRecord::load(dir / "tavik_japanese.learn");  // missing: empty
    for (int i = 0; i < 3001; ++i) r.record_pick("よみ" + std::to_string(i), "字");
    r.save();
    EXPECT_EQ(r.picks().size(), 3000u);
    EXPECT_FALSE(r.is_learned("よみ0", "字"));
    EXPECT_TRUE(r.is_learned("よみ1", "字"));
    EXPECT_FALSE(r.has_reading("よみ0"));
    EXPECT_TRUE(r.has_reading("よみ1"));
    const LearnRecord again = LearnRecord::load(dir / "tavik_japanese.learn");
    EXPECT_EQ(again.picks().size(), 3000u);
    EXPECT_EQ(again.picks().front().first, "よみ1");
    for (int i = 0; i < 2001; ++i) r.record_follow("a", std::to_string(i));
    EXPECT_EQ(r.follows().size(), 2000u);
    EXPECT_EQ(r.follows().front().second, "1");

    // No user directory: a working record that is never written.
    LearnRecord none = LearnRecord::load(std::nullopt);
    none.learn("か", "蚊");
    EXPECT_TRUE(none.is_learned("か", "蚊"));
    none.save();
}

// ---- Conversion over hand-made dictionaries ----------------------------------------------

// Classes: 0 boundary, 1 noun, 2 particle, 3 symbol, 4 unknown kana.
DictSpec base_spec() {
    DictSpec s;
    s.classes = 5;
    s.weight = 1;
    s.boundary = 0;
    s.symbol = 3;
    s.unknown_kana = 4;
    return s;
}

std::shared_ptr<Shared> shared_for(const DictSpec& spec, const std::string& name,
                                   std::optional<CoocSpec> cooc = std::nullopt) {
    const fs::path dir = fresh_dir(name);
    write_file(dir / "tavik_japanese.jadic", write_jadic(spec));
    if (cooc) write_file(dir / "tavik_japanese.cooc", write_cooc(*cooc));
    auto s = open("", dir.string());
    EXPECT_TRUE(s) << open_error(dir);
    return s;
}

std::vector<std::string> piece_texts(const Conversion& c) {
    std::vector<std::string> out;
    for (const auto& p : c.pieces) out.push_back(p.text);
    return out;
}
std::vector<std::string> sentence_texts(const Conversion& c) {
    std::vector<std::string> out;
    for (const auto& s : c.sentences) out.push_back(s.text);
    return out;
}

TEST(JaConvert, FallbacksAndEmpty) {
    DictSpec spec = base_spec();
    spec.words = {{"かな", "仮名", 1, 1, 100}};
    auto s = shared_for(spec, "fallback");
    ASSERT_TRUE(s);
    const LearnRecord none = LearnRecord::load(std::nullopt);
    const Conversion empty = convert(s->dict, none, U"", std::nullopt);
    EXPECT_TRUE(empty.pieces.empty() && empty.candidates.empty() && empty.sentences.empty());
    EXPECT_EQ(empty.right_class, 0);

    const Conversion one = convert(s->dict, none, U"ぬ", std::nullopt);
    EXPECT_EQ(one.pieces, (std::vector<Piece>{{1, "ぬ"}}));
    EXPECT_EQ(one.right_class, 4);
    EXPECT_EQ(one.candidates, (std::vector<Candidate>{{"ぬ", 1, 4}}));

    // A digit splits the reading: no key spans it.
    const Conversion digit = convert(s->dict, none, U"か1な", std::nullopt);
    EXPECT_EQ(digit.pieces, (std::vector<Piece>{{1, "か"}, {1, "1"}, {1, "な"}}));
    const Conversion whole = convert(s->dict, none, U"かなA", std::nullopt);
    EXPECT_EQ(whole.pieces, (std::vector<Piece>{{2, "仮名"}, {1, "A"}}));
    EXPECT_EQ(whole.right_class, 3);
}

TEST(JaConvert, CostsPenaltiesAndTies) {
    DictSpec spec = base_spec();
    spec.penalty_low = 2;
    spec.penalty_high = 3;
    spec.words = {
        {"き", "気", 1, 1, 0},     {"き", "木", 1, 1, 2500}, {"き", "気", 1, 1, 7},  // a duplicate: skipped
        {"はな", "花", 2, 1, 2500}, {"は", "は", 2, 2, 800},   {"な", "な", 2, 2, 800},
        {"め", "目", 1, 1, 100},   {"め", "芽", 1, 1, 100},
        {"かな", "", 1, 1, 1000, kAsReading}, {"かな", "仮名", 1, 1, 1200}, {"かな", "哉", 1, 1, 1400},
        {"かな", "金", 2, 1, 1100}, {"かな", "カナ", 1, 1, 1250},
        {"ぱん", "", 1, 1, 100, kAsKatakana}, {"ぱん", "麺麭", 1, 1, 150},
    };
    auto s = shared_for(spec, "costs");
    ASSERT_TRUE(s);
    LearnRecord learn = LearnRecord::load(std::nullopt);
    EXPECT_EQ(piece_texts(convert(s->dict, learn, U"き", std::nullopt)), std::vector<std::string>{"気"});
    // Learned 木 costs 2500 − 3000 floored at 0: a tie with 気, which was registered first.
    learn.record_pick("き", "木");
    EXPECT_EQ(piece_texts(convert(s->dict, learn, U"き", std::nullopt)), std::vector<std::string>{"気"});
    const Conversion ki = convert(s->dict, learn, U"き", std::nullopt);
    EXPECT_EQ(ki.candidates, (std::vector<Candidate>{{"気", 1, 1}, {"木", 1, 1}}));

    // The start penalty: は + な cost 1600 against 花's 2500; at the start without context は pays 1000
    // more, 花 never (it covers the whole reading).
    EXPECT_EQ(piece_texts(convert(s->dict, learn, U"はな", std::nullopt)), std::vector<std::string>{"花"});
    EXPECT_EQ(piece_texts(convert(s->dict, learn, U"はな", std::uint16_t{1})), (std::vector<std::string>{"は", "な"}));

    // Equal totals: the first registered wins.
    EXPECT_EQ(piece_texts(convert(s->dict, learn, U"め", std::nullopt)), std::vector<std::string>{"目"});

    // A hiragana piece: alternatives are kanji of its classes within 300 of its cost (仮名, not 哉 nor
    // 金); a katakana surface is no alternative.
    const Conversion kana = convert(s->dict, learn, U"かな", std::nullopt);
    EXPECT_EQ(piece_texts(kana), std::vector<std::string>{"かな"});
    EXPECT_EQ(kana.sentences, (std::vector<Sentence>{{"仮名", 1}}));
    // A katakana piece gets none.
    const Conversion pan = convert(s->dict, learn, U"ぱん", std::nullopt);
    EXPECT_EQ(piece_texts(pan), std::vector<std::string>{"パン"});
    EXPECT_TRUE(pan.sentences.empty());
}

// Completions of a typed prefix: the lowest score per text, ties by text, the best four; a learned
// conversion gains 3000.
TEST(JaConvert, CompletionsOfAPrefix) {
    DictSpec spec = base_spec();
    spec.words = {
        {"かい", "貝", 1, 1, 0},  // the prefix itself is no completion
        {"かいが", "絵画", 1, 1, 300}, {"かいが", "", 1, 1, 100, kAsKatakana},
        {"かいしゃ", "会社", 1, 1, 100}, {"かいぎ", "会議", 1, 1, 100},
        {"かいいん", "会", 2, 2, 50},  {"かいー", "会", 1, 1, 500},
        {"かいだん", "階段", 1, 1, 400}, {"かえる", "蛙", 1, 1, 0},
    };
    auto s = shared_for(spec, "complete");
    ASSERT_TRUE(s);
    const auto run = [&] {
        JaState state;
        state.kana = U"かい";
        predict(state, s.get());
        std::vector<std::pair<std::string, std::optional<std::uint16_t>>> out;
        for (const auto& c : state.cands)
            if (c.completion) out.emplace_back(c.text, c.context);
        return out;
    };
    using List = std::vector<std::pair<std::string, std::optional<std::uint16_t>>>;
    EXPECT_EQ(run(), (List{{"会", 2}, {"カイガ", 1}, {"会社", 1}, {"会議", 1}}));
    {
        std::lock_guard guard(s->learn_lock);
        s->learn.record_pick("かいだん", "階段");
    }
    EXPECT_EQ(run(), (List{{"階段", 1}, {"会", 2}, {"カイガ", 1}, {"会社", 1}}));
}

TEST(JaConvert, AtMostTwoVariants) {
    DictSpec spec = base_spec();
    spec.words = {{"き", "木", 1, 1, 100}, {"き", "気", 1, 1, 200}, {"き", "樹", 1, 1, 300}, {"き", "黄", 1, 1, 400}};
    auto s = shared_for(spec, "variants");
    ASSERT_TRUE(s);
    const Conversion c = convert(s->dict, LearnRecord::load(std::nullopt), U"き", std::nullopt);
    EXPECT_EQ(piece_texts(c), std::vector<std::string>{"木"});
    EXPECT_EQ(sentence_texts(c), (std::vector<std::string>{"気", "樹"}));
}

TEST(JaConvert, CoOccurrenceReselectsAHomophone) {
    // 紙 is cheaper than 髪, but 髪 is often followed by 切: score(紙) = −1000/500 + ln(1/1.1) = −2.0953,
    // score(髪) = −1100/500 + ln(6/1.1) = −0.5036, so 髪 wins and 紙切る is offered at a penalty of 1.59.
    DictSpec spec = base_spec();
    spec.words = {{"かみ", "紙", 1, 1, 1000}, {"かみ", "髪", 1, 1, 1100}, {"きる", "切る", 1, 2, 1000}};
    CoocSpec cooc{.words = {{"紙", 10}, {"髪", 10}, {"切", 10}}, .pairs = {{"髪", "切", 5}}, .total = 1000};
    auto with = shared_for(spec, "cooc", cooc);
    ASSERT_TRUE(with);
    const LearnRecord none = LearnRecord::load(std::nullopt);
    const Conversion c = convert(with->dict, none, U"かみきる", std::nullopt);
    EXPECT_EQ(c.pieces, (std::vector<Piece>{{2, "髪"}, {2, "切る"}}));
    EXPECT_EQ(c.sentences, (std::vector<Sentence>{{"紙切る", 2}}));
    EXPECT_EQ(c.right_class, 2);
    EXPECT_EQ(c.candidates, (std::vector<Candidate>{{"髪", 2, 1}, {"紙", 2, 1}, {"か", 1, 4}}));

    // Without the table the cheaper homophone stands, and 髪 is the variant (penalty 0.2).
    auto without = shared_for(spec, "nocooc");
    const Conversion plain = convert(without->dict, none, U"かみきる", std::nullopt);
    EXPECT_EQ(piece_texts(plain), (std::vector<std::string>{"紙", "切る"}));
    EXPECT_EQ(sentence_texts(plain), std::vector<std::string>{"髪切る"});
    EXPECT_EQ(plain.candidates.front().text, "紙");
}

TEST(JaConvert, ConnectionCostsChooseTheSegmentation) {
    // Noun then particle connects cheaply (1 × 5), noun then noun dearly (1 × 200).
    DictSpec spec = base_spec();
    spec.weight = 10;
    spec.connect(1, 2, 5);
    spec.connect(1, 1, 200);
    spec.words = {{"はし", "橋", 1, 1, 500}, {"を", "を", 2, 2, 100}, {"はしを", "箸緒", 1, 1, 900},
                  {"し", "詩", 1, 1, 100},   {"は", "歯", 1, 1, 100}};
    auto s = shared_for(spec, "matrix");
    ASSERT_TRUE(s);
    // 橋 + を = 500 + 50 + 100 = 650 against 箸緒 900 and 歯 + 詩 + を (2000 for the noun pair alone).
    const Conversion c = convert(s->dict, LearnRecord::load(std::nullopt), U"はしを", std::nullopt);
    EXPECT_EQ(piece_texts(c), (std::vector<std::string>{"橋", "を"}));
    EXPECT_EQ(c.right_class, 2);
    // After a noun: を (50 + 100), then 歯 and 詩 (2000 + 100 each; equal scores go by text).
    EXPECT_EQ(grammar_next(s->dict, 1, 3), (std::vector<std::string>{"を", "歯", "詩"}));
}

TEST(JaConvert, BrokenFilesNeverReadOutside) {
    DictSpec spec = base_spec();
    spec.words = {{"かみ", "紙", 1, 1, 1000}, {"かみ", "髪", 9, 1, 900}, {"き", "木", 1, 1, 10}};
    const std::string good = write_jadic(spec);
    const auto at = [&](int offset) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(good[offset]) |
                                          static_cast<std::uint8_t>(good[offset + 1]) << 8 |
                                          static_cast<std::uint8_t>(good[offset + 2]) << 16);
    };
    std::string bad_key = good;
    set32(bad_key, at(44) + 4, 0x7FFFFFF0);  // a key ending far past the file
    std::string bad_surface = good;
    set32(bad_surface, at(52), 0xFFFFFF00);  // the first entry's surface far past the end
    std::string bad_entries = good;
    set32(bad_entries, at(48) + 4, 0xFFFFFFF0);  // a key owning entries past the table
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"key", bad_key}, {"surface", bad_surface}, {"entries", bad_entries}}) {
        const fs::path dir = fresh_dir("broken2_" + name);
        write_file(dir / "tavik_japanese.jadic", bytes);
        auto broken = open("", dir.string());
        ASSERT_TRUE(broken) << name;
        const Conversion c = convert(broken->dict, LearnRecord::load(std::nullopt), U"かみき", std::nullopt);
        EXPECT_FALSE(c.pieces.empty()) << name;
        for (const auto& p : c.pieces) EXPECT_NE(p.text, "髪") << name;  // class 9 is outside the matrix
        (void)grammar_next(broken->dict, 1, 5);
    }
}

// A key whose entries are all unusable (a class outside the matrix, a surface outside the file,
// no entries at all) is loaded, and its kana converts as an unknown one.
TEST(JaConvert, AKeyWithoutUsableEntriesFallsBackToTheKana) {
    DictSpec outside_class = base_spec();
    outside_class.words = {{"き", "木", 9, 9, 10}, {"きく", "菊", 1, 1, 10}};
    DictSpec one = base_spec();
    one.words = {{"き", "木", 1, 1, 10}};
    const std::string good = write_jadic(one);
    const auto at = [&](int offset) { return static_cast<std::uint8_t>(good[offset]) | static_cast<std::uint8_t>(good[offset + 1]) << 8; };
    std::string outside_surface = good;
    set32(outside_surface, at(52), 0xFFFFFF00);
    std::string no_entries = good;
    set32(no_entries, at(48), 1);  // key き owns entries [1, 1)
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"class", write_jadic(outside_class)}, {"surface", outside_surface}, {"none", no_entries}}) {
        SCOPED_TRACE(name);
        const fs::path dir = fresh_dir("unusable_" + name);
        write_file(dir / "tavik_japanese.jadic", bytes);
        auto s = open("", dir.string());
        ASSERT_TRUE(s) << open_error(dir);
        const LearnRecord none = LearnRecord::load(std::nullopt);
        const Conversion c = convert(s->dict, none, U"き", std::nullopt);
        EXPECT_EQ(c.pieces, (std::vector<Piece>{{1, "き"}}));
        EXPECT_EQ(c.candidates, (std::vector<Candidate>{{"き", 1, 4}}));
        EXPECT_EQ(piece_texts(convert(s->dict, none, U"きか", std::nullopt)), (std::vector<std::string>{"き", "か"}));
    }
    // A usable longer word still starts at the kana.
    auto s = shared_for(outside_class, "unusable_longer");
    ASSERT_TRUE(s);
    EXPECT_EQ(piece_texts(convert(s->dict, LearnRecord::load(std::nullopt), U"きく", std::nullopt)),
              std::vector<std::string>{"菊"});
}

// A connection cost (weight x matrix byte) must fit 32 bits: a larger weight is refused.
TEST(JaFiles, ConnectionWeightFitsItsProducts) {
    constexpr std::int32_t kMax = INT32_MAX / 255;
    for (const auto& [weight, accepted] : std::vector<std::pair<std::int32_t, bool>>{
             {kMax, true}, {-kMax, true}, {kMax + 1, false}, {-kMax - 1, false}, {INT32_MAX, false}, {INT32_MIN, false}}) {
        SCOPED_TRACE(weight);
        DictSpec spec = conversion_dictionary();
        spec.weight = weight;
        spec.connect(1, 1, 255);
        const fs::path dir = fresh_dir("weight");
        write_file(dir / "tavik_japanese.jadic", write_jadic(spec));
        if (!accepted) {
            EXPECT_EQ(open_error(dir), (dir / "tavik_japanese.jadic").string() + " 结构不对");
            continue;
        }
        auto s = open("", dir.string());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->dict.connection(1, 1), weight * 255);
        EXPECT_FALSE(convert(s->dict, LearnRecord::load(std::nullopt), U"はしをわたる", std::nullopt).pieces.empty());
    }
}

}  // namespace
}  // namespace tavik::core::ja_conv
