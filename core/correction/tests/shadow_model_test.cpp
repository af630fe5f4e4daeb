/*
 * Tests the binary shadow model and the decoder built on it, first by loading files directly and
 * then through the background loader. Models come from fixture files or from a builder whose bytes
 * are written to a temporary folder; load_decoder returns either a decoder or an exact error
 * message. The background loader keeps state for the life of the process, so each of its cases
 * runs in a forked child that reports back through a pipe. Those children install a LoaderProbe
 * before starting a load, then use its promises to hold the loader and to learn when it has ended.
 */
#include "core/correction/shadow_model.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/correction/fix_state.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/tests/entry_buffers.h"
#include "core/engine/engine_core.h"
#include "testing/shadow/model_writer.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using testing::shadow::ModelBuilder;
using testing::shadow::RawModel;

const fs::path kFixtures = TAVIK_SHADOW_FIXTURES;

// A file that cannot be opened reads as an empty string. threads_named relies on this when a
// thread ends between the directory listing and the read.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The model of tests/data/small.model.txt, written inline.
ModelBuilder small_model() {
    // Syllable ids follow the order of this list, so zhong is 0 and lü is 6. Word ids 0 and 1
    // belong to the sentence start and end, which makes 中 word 2. Each word takes its unigram cost
    // and then its back-off cost.
    ModelBuilder b;
    b.syllables({"zhong", "guo", "ren", "min", "ni", "hao", "lü"})
        .sentence_start(0, 800)
        .sentence_end(6000, 0)
        .word("中", 4000, 900)
        .word("中国", 3000, 500)
        .word("人", 3600, 700)
        .word("人民", 3200, 600)
        .word("你好", 2500, 400)
        .word("国", 4200, 900)
        .word("好", 3900, 800)
        .word("民", 4500, 900)
        .entry("中国", 100, {"zhong", "guo"})
        .entry("中", 200, {"zhong"})
        .entry("人民", 100, {"ren", "min"})
        .entry("你好", 50, {"ni", "hao"})
        .entry("国", 300, {"guo"})
        .entry("人", 100, {"ren"})
        .entry("好", 100, {"hao"})
        .entry("民", 100, {"min"})
        .entry("好", 900, {"lü"})
        .bigram("<s>", "你好", 1200)
        .bigram("中国", "人民", 1500)
        .bigram("中国", "人", 2500)
        .bigram("人民", "</s>", 800);
    return b;
}

// Words that sort by bytes in the order of i.
std::string fmt_word(int i) { return std::string("w") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10); }

class ShadowModelTest : public testing::TempContainerTest {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        return testing::shadow::write_file(temp_.root(), name, bytes);
    }
};

TEST_F(ShadowModelTest, BothWritersAgreeByteForByte) {
    EXPECT_EQ(read_bytes(kFixtures / "small.bin"), small_model().bytes());
    const std::string tiny = read_bytes(kFixtures / "tiny.bin");
    EXPECT_EQ(tiny, ModelBuilder().bytes());
    // The smallest file that loads: sections 0, 2, 3, 4, 5, 6 and 10 cannot be empty.
    ASSERT_EQ(tiny.size(), 160u);
    // The offset table starts at byte 28. Equal neighbours mean an empty section: section 1 runs
    // from 96 to 96, while section 10 runs from 144 to 160, the end of the file.
    const std::uint32_t offsets[] = {88, 96, 96, 112, 120, 128, 136, 144, 144, 144, 144, 160, 160};
    for (std::size_t k = 0; k < 13; ++k) EXPECT_EQ(testing::shadow::get_u32(tiny, 28 + 4 * k), offsets[k]) << k;
    EXPECT_TRUE(load_decoder((kFixtures / "tiny.bin").string()));
}

TEST_F(ShadowModelTest, EveryRefusedFileGivesItsMessage) {
    std::ifstream table(kFixtures / "cases.tsv");
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        // Each row holds a file name, a tab and the expected message. {path} in the message, six
        // characters long, stands for the full path, which depends on where the fixtures are.
        auto tab = line.find('\t');
        const fs::path path = kFixtures / line.substr(0, tab);
        std::string expected = line.substr(tab + 1);
        if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path.string());
        auto loaded = load_decoder(path.string());
        ASSERT_FALSE(loaded) << path;
        EXPECT_EQ(loaded.error(), expected) << path;
        ++cases;
    }
    // Without a lower bound, a table that failed to open would run no cases and still pass.
    EXPECT_GE(cases, 28);

    const std::string missing = (temp_.root() / "none.bin").string();
    EXPECT_EQ(load_decoder(missing).error(), "打不开 " + missing + "：No such file or directory");
    EXPECT_EQ(load_decoder(temp_.root().string()).error(), "打不开 " + temp_.root().string() + "：Is a directory");
}

TEST_F(ShadowModelTest, ReadingThatIsAPrefixOfTheNextIsInOrder) {
    // zhong before zhong guo is in order (the builder put it first); the bigram run out of order
    // is not checked.
    RawModel raw = small_model().raw();
    std::swap(raw.bigrams[3][0], raw.bigrams[3][1]);
    auto loaded = load_decoder(write("m.bin", testing::shadow::write_model(raw)).string());
    ASSERT_TRUE(loaded) << loaded.error();
    // Entries 0 and 1 both begin with zhong. The shorter reading sorts first, so the loader must
    // not take a shared beginning for a wrong order or a duplicate.
    EXPECT_EQ(loaded->model.entry_syllables(0).size(), 1u);
    EXPECT_EQ(loaded->model.entry_syllables(1).size(), 2u);
}

TEST_F(ShadowModelTest, LookupsReadTheMappingInPlace) {
    auto loaded = load_decoder((kFixtures / "small.bin").string());
    ASSERT_TRUE(loaded) << loaded.error();
    const shadow::Model& m = loaded->model;
    EXPECT_EQ(m.syllable_count(), 7u);
    EXPECT_EQ(m.word_count(), 10u);
    EXPECT_EQ(m.entry_count(), 9u);
    EXPECT_EQ(m.bigram_count(), 4u);

    const std::string_view words[] = {"", "\x01", "中", "中国", "人", "人民", "你好", "国", "好", "民"};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(m.word(i), words[i]) << i;
    const auto bytes = m.bytes();
    // The views must point into the mapped bytes, which shows that no word text was copied out.
    // The two sentence words are left out of this check.
    for (std::uint32_t i = 2; i < 10; ++i) {
        EXPECT_GE(m.word(i).data(), bytes.data());
        EXPECT_LE(m.word(i).data() + m.word(i).size(), bytes.data() + bytes.size());
    }
    EXPECT_EQ(m.syllable(6), "lü");
    // Entries by reading: zhong(0) < zhong guo(0 1) < guo(1) < ren(2) < ren min(2 3) < min(3) < ni hao(4 5) < hao(5) < lü(6).
    const std::vector<std::uint16_t> second{0, 1};
    EXPECT_EQ(std::vector<std::uint16_t>(m.entry_syllables(1).begin(), m.entry_syllables(1).end()), second);
    // The builder was given 中国 before 中, but entries are stored by reading, so 中国 is entry 1. Its
    // word id is still 3.
    EXPECT_EQ(m.entry_word()[1], 3u);
    EXPECT_EQ(m.entry_reading()[0], 200);
    EXPECT_EQ(m.all_entry_syllables().size(), 12u);  // 11 ids and the slack element

    // Costs are stored as positive thousandths and returned as negative scores, so 1500 becomes
    // -1.5. A pair that is not listed gets the back-off of the first word plus the unigram of the
    // second: 500 and 2500 give -3.0.
    EXPECT_FLOAT_EQ(m.bigram(3, 5), -1.5f);                 // 中国 人民 listed
    EXPECT_FLOAT_EQ(m.bigram(3, 4), -2.5f);                 // 中国 人 listed
    EXPECT_FLOAT_EQ(m.bigram(3, 6), -0.5f + -2.5f);         // 中国 你好: back-off of 中国 + unigram of 你好
    EXPECT_FLOAT_EQ(m.bigram(9, 2), -0.9f + -4.0f);         // 民 has no bigrams
    EXPECT_FLOAT_EQ(m.bigram(0, 6), -1.2f);                 // the sentence start's run
    // Ordered by unigram cost alone, cheapest first: 你好 at 2500 is word 6 and leads, 民 at 4500 is
    // word 9 and comes last.
    EXPECT_EQ(m.top_unigrams(), (std::vector<std::uint32_t>{6, 3, 5, 4, 8, 2, 7, 9}));
}

TEST_F(ShadowModelTest, TopUnigramsSkipTheSentenceWordsAndKeepIdOrderOnTies) {
    // Every result of this helper is a temporary that ends with its statement, so no earlier
    // decoder is still alive when m.bin is written again.
    auto load = [&](const ModelBuilder& b) { return load_decoder(write("m.bin", b.bytes()).string()); };
    EXPECT_TRUE(load(ModelBuilder())->model.top_unigrams().empty());  // B = 2
    EXPECT_EQ(load(ModelBuilder().word("a", 10, 0))->model.top_unigrams(), std::vector<std::uint32_t>{2});
    ModelBuilder many;
    // The two-digit names keep byte order equal to i, so word i gets id i + 2. With w9 and w10
    // instead, the ids would no longer follow i.
    for (int i = 0; i < 60; ++i) many.word(fmt_word(i), static_cast<std::uint16_t>(i % 3), 0);
    // auto makes a copy of the list, which therefore outlives the temporary decoder.
    auto top = load(many)->model.top_unigrams();
    ASSERT_EQ(top.size(), 48u);
    // 20 words at each cost 0, 1, 2 (ids 2, 5, 8 ... cost 0): all of cost 0 and 1 in id order, then 8 of cost 2.
    EXPECT_EQ(top[0], 2u);
    EXPECT_EQ(top[1], 5u);
    EXPECT_EQ(top[20], 3u);
    // Costs 0 and 1 fill places 0 to 39. The eighth word of cost 2 is i = 2 + 3 * 7 = 23, which
    // has id 25.
    EXPECT_EQ(top[47], 2u + 3 * 7 + 2);
}

TEST_F(ShadowModelTest, LetterTrieCoversTheLetterSpellings) {
    auto loaded = load_decoder((kFixtures / "small.bin").string());
    ASSERT_TRUE(loaded);
    const ShadowDecoder& d = *loaded;
    // zhong 5 + guo 3 + ren 3 + min 3 + ni 2 + hao 3 prefixes and the root; lü has none.
    ASSERT_EQ(d.nodes.size(), 20u);
    EXPECT_EQ(d.terminals.size(), 20u);
    EXPECT_EQ(d.prefix_syllables.size(), 20u);
    EXPECT_EQ(d.parents.size(), 20u);
    // The root lists every syllable that can still be reached, which is all but lü (6), since ü
    // has no place among the 26 letters.
    EXPECT_EQ(d.prefix_syllables[0], (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    // Node 0 is the root and also marks a missing child, so a walk that ends on 0 has failed.
    std::uint16_t node = 0;
    for (char c : std::string_view("ni")) node = d.nodes[node][c - 'a'];
    ASSERT_NE(node, 0);
    EXPECT_EQ(d.terminals[node], (std::pair<std::uint16_t, std::uint16_t>{1, 4}));
    EXPECT_EQ(d.prefix_syllables[node], std::vector<std::uint16_t>{4});
    // A parent record holds the node above and the letter that led down from it, which lets a path
    // be read backwards.
    EXPECT_EQ(d.parents[node].second, 'i' - 'a');
    EXPECT_EQ(d.prefix_syllables[d.parents[node].first], (std::vector<std::uint16_t>{4}));  // "n"
}

TEST_F(ShadowModelTest, LetterTrieBeyondSixteenBitsIsRefused) {
    ModelBuilder b;
    std::vector<std::string> spellings;
    // A fixed seed gives the same spellings on every run. Random strings of 30 letters seldom
    // share more than their first few, so 3000 of them need over 80,000 nodes, more than a 16-bit
    // node id can number.
    std::uint32_t seed = 12345;
    for (int s = 0; s < 3000; ++s) {
        std::string spelling;
        for (int i = 0; i < 30; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of this kind of generator repeat after short cycles, so the letter is
            // taken from the upper half.
            spelling.push_back(static_cast<char>('a' + (seed >> 16) % 26));
        }
        spellings.push_back(spelling);
    }
    b.syllables(spellings);
    auto loaded = load_decoder(write("m.bin", b.bytes()).string());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "音节字母树超过 65535 个节点");
}

// ---- the process-wide loader: each case in a child process, since its slots are set once ----

// Runs `body` in a forked child; the child's complaint ("" when none) comes back.
std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe";
    // The child starts with a copy of the parent's memory. The parent must never start a load
    // itself, or the loader's slots would already be set in every later child.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // A failed gtest check in the child would not reach the parent's results, so the body
        // returns its complaint as text.
        std::string complaint = body();
        // _exit skips exit handlers and static destructors, and does not flush stdio buffers
        // inherited from the parent, which would print their contents twice.
        if (::write(fds[1], complaint.data(), complaint.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    // Reading ends only when no write end is open, so the parent has to close its own first.
    // Reading before waitpid also keeps the child from blocking on a full pipe that nobody
    // empties.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A crash may leave no complaint behind. This suffix makes the result non-empty, so the
    // caller's comparison with "" still fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (child did not exit cleanly)";
    return out;
}

// Returns from the enclosing function, so it fits only bodies that return std::string. A condition
// with commas inside braces needs its own parentheses, or the preprocessor splits it into several
// arguments.
#define CHILD_CHECK(cond) \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond

int threads_named(std::string_view name) {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // Linux keeps at most 15 characters of a thread name and ends comm with a newline. The
        // name the tests pass, tavik-shadow-lo, is exactly 15 long.
        std::string comm = read_bytes(task.path() / "comm");
        if (comm == std::string(name) + "\n") ++n;
    }
    return n;
}

// Hooks that count loader starts, can hold the loader, and signal its end.
struct LoaderProbe {
    std::promise<void> started;
    std::promise<void> release;
    std::promise<void> finished;
    // Members are initialised in declaration order, so release has to stay above gate. A shared
    // future lets more than one loader start wait on the same release.
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> starts{0};
    std::function<void()> on_start;

    LoaderProbe() {
        shadow::set_loader_hooks_for_testing(
            [this] {
                // Setting a promise twice throws, so only the first start signals; later ones are
                // still counted.
                if (starts++ == 0) started.set_value();
                if (on_start) on_start();
                gate.wait();
            },
            [this] { finished.set_value(); });
    }
    // The hooks capture this, so they must be removed before the probe goes away.
    ~LoaderProbe() { shadow::set_loader_hooks_for_testing({}, {}); }
    // get_future may be called once per promise, so each promise can be waited for only once. The
    // time limit turns a stuck loader into a failed check instead of a hang.
    bool wait(std::promise<void>& p) { return p.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
};

TEST_F(ShadowModelTest, OneLoaderThreadPublishesOnceWithItsReadyTime) {
    fs::copy_file(kFixtures / "small.bin", temp_.root() / "tavik_shadow.bin");
    const std::string dir = temp_.root().string();
    EXPECT_EQ(in_child([&]() -> std::string {
                  base::TestClock clock;
                  base::ClockOverride use(clock);
                  LoaderProbe probe;
                  // The hook runs on the loader thread after the load has begun, so moving the
                  // test clock here makes the ready time exactly 250 ms without any real waiting.
                  probe.on_start = [&] { clock.advance_ms(250); };
                  FixState fix;
                  fix.tuning = kLettersTuning;
                  CHILD_CHECK(!shadow_ready_ms());
                  load_in_background(dir, fix);
                  // The second call must have no effect; the start count is checked at the end,
                  // when the first load is over.
                  load_in_background(dir, fix);
                  CHILD_CHECK(probe.wait(probe.started));
                  CHILD_CHECK(threads_named("tavik-shadow-lo") == 1);
                  // The loader is held at the gate, so this cannot race with publication.
                  CHILD_CHECK(shadow_decoder() == nullptr);  // loading
                  probe.release.set_value();
                  CHILD_CHECK(probe.wait(probe.finished));
                  const ShadowDecoder* d = shadow_decoder();
                  CHILD_CHECK(d != nullptr);
                  CHILD_CHECK(shadow_ready_ms() == std::optional<std::uint64_t>(250));
                  CallStatus status{};
                  // The reply is a flag byte of 1 followed by the time as eight big-endian bytes,
                  // here ending in 250. With no ready time it is a single 0.
                  CHILD_CHECK(abi::bytes_and_free(tavik_shadow_ready_ms(&status)) ==
                              (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 250}));
                  const auto bytes = d->model.bytes();
                  CHILD_CHECK(d->model.word(3) == "中国");
                  CHILD_CHECK(d->model.word(3).data() > bytes.data() &&
                              d->model.word(3).data() < bytes.data() + bytes.size());
                  CHILD_CHECK(probe.starts == 1);
                  return "";
              }),
              "");
}

TEST_F(ShadowModelTest, MissingModelWritesOneLineAndIsNeverRetried) {
    const std::string dir = temp_.root().string();
    const fs::path err = temp_.root() / "stderr.txt";
    EXPECT_EQ(in_child([&]() -> std::string {
                  // Redirects stderr in the child only; the parent's output is untouched.
                  std::FILE* f = std::freopen(err.c_str(), "w", stderr);
                  CHILD_CHECK(f != nullptr);
                  LoaderProbe probe;
                  // Released in advance, so the loader passes the gate without stopping.
                  probe.release.set_value();
                  EngineCore core("/nonexistent", "/nonexistent", dir);
                  core.fix.tuning = kLettersTuning;
                  load_in_background(core, core.fix);
                  CHILD_CHECK(probe.wait(probe.finished));
                  // Off and on again: the guard is spent, nothing starts.
                  FixState::set_shadow_level(core, kShadowLevelOff);
                  FixState::set_shadow_level(core, kShadowLevelOn);
                  CHILD_CHECK(probe.starts == 1);
                  CHILD_CHECK(!shadow_ready_ms());
                  CallStatus status{};
                  CHILD_CHECK(abi::bytes_and_free(tavik_shadow_ready_ms(&status)) == std::vector<std::uint8_t>{0});
                  CHILD_CHECK(shadow_decoder() == nullptr);
                  // Pushes out buffered text before the file is read back through another stream.
                  std::fflush(stderr);
                  const std::string expected = "影子解码器没启用：打不开 " + dir + "/tavik_shadow.bin：No such file or directory\n";
                  // Comparing the whole file shows that the message was written once and that
                  // switching off and on added nothing.
                  CHILD_CHECK(read_bytes(err) == expected);
                  return "";
              }),
              "");
}

TEST_F(ShadowModelTest, SwitchesThatExcludeTheDecoderStartNothing) {
    const std::string dir = temp_.root().string();
    struct Case {
        const char* name;
        std::function<void(FixState&)> set;
    };
    const Case cases[] = {
        {"level 0", [](FixState& f) { f.shadow_level = kShadowLevelOff; }},
        {"fuzzy schema", [](FixState& f) { f.fuzzy_schema = true; }},
        {"no tuning", [](FixState& f) { f.tuning.reset(); }},
        {"lattice not allowed", [](FixState& f) { f.tuning->lattice_allowed = false; }},
    };
    for (const auto& c : cases) {
        // Every case gets a new child, so a load started by one could not use up the guard and
        // hide a start in the next.
        EXPECT_EQ(in_child([&]() -> std::string {
                      LoaderProbe probe;
                      FixState fix;
                      // Has to come before c.set, because the last case writes through the tuning.
                      fix.tuning = kT9Tuning;
                      c.set(fix);
                      load_in_background(dir, fix);
                      // A new thread might not have reached its hook yet, so a start count of 0 is
                      // not enough; the recorded start time and the thread list are checked too.
                      CHILD_CHECK(!shadow::load_started_at());
                      CHILD_CHECK(probe.starts == 0);
                      CHILD_CHECK(threads_named("tavik-shadow-lo") == 0);
                      return "";
                  }),
                  "")
            << c.name;
    }
}

TEST_F(ShadowModelTest, ShadowSetterTwiceWithTheSameLevelStartsOneLoad) {
    const std::string dir = temp_.root().string();
    EXPECT_EQ(in_child([&]() -> std::string {
                  LoaderProbe probe;
                  probe.release.set_value();
                  EngineCore core("/nonexistent", "/nonexistent", dir);
                  core.fix.tuning = kLettersTuning;
                  // Writes the field directly, so the setter call that follows changes nothing and
                  // must not start a load.
                  core.fix.shadow_level = kShadowLevelOff;
                  FixState::set_shadow_level(core, kShadowLevelOff);
                  CHILD_CHECK(!shadow::load_started_at());
                  FixState::set_shadow_level(core, kShadowLevelOn);
                  const auto started = shadow::load_started_at();
                  CHILD_CHECK(started.has_value());
                  FixState::set_shadow_level(core, kShadowLevelOn);
                  // An unchanged start time shows that repeating the level did not begin a second
                  // load.
                  CHILD_CHECK(shadow::load_started_at() == started);
                  CHILD_CHECK(probe.wait(probe.finished));
                  CHILD_CHECK(probe.starts == 1);
                  CHILD_CHECK(core.fix.shadow_level == kShadowLevelOn);
                  return "";
              }),
              "");
}

#undef CHILD_CHECK

}  // namespace
}  // namespace tavik::core
