// Schema selection, fuzzy pinyin, the engine's switches, the user dictionary and the nine-key
// reading, against TestRime.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "core/compose/t9.h"
#include "core/correction/shadow_model.h"
#include "core/engine/bridge.h"
#include "core/engine/engine_core.h"
#include "core/engine/fuzzy.h"
#include "core/engine/ime_engine.h"
#include "core/engine/prefetch.h"
#include "core/engine/schemas.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary that closes at the end of the statement, so the bytes are on disk before the engine
// reads the file.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so a comparison with the expected text fails instead of
// throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string message(const ImeError& e) { return display_text(e); }

// The readings table is loaded once per process, from the first directory asked, and the model's
// start instant is set once: each test here starts from neither, whatever ran before it.
void forgetProcessSlots() {
    t9::Readings::forget_shared_for_testing();
    shadow::forget_load_start_for_testing();
}

// The readings table of every fixture's prebuilt directory.
constexpr const char* kReadings =
    "中\tzhong\n国\tguo\n甲\tjia\n乙\tyi ya yo\n丙\tba be bi\n丁\tda de di\n戊\twa we wi\n己\tja je ji\n";

// A pinyin source with build data, a bare and a quoted fix dependency and the anchor twice.
constexpr const char* kPinyinSource =
    "__build_info:\n"
    "  rime_version: 1.0\n"
    "  timestamps:\n"
    "schema:\n"
    "  schema_id: tavik_pinyin\n"
    "  dependencies:\n"
    "    - tavik_pinyin_fix\n"
    "    - \"tavik_pinyin_fix\"\n"
    "    - stroke\n"
    "  name: pinyin\n"
    "speller:\n"
    "  algebra:\n"
    "    - \"erase/^xx$/\"\n"
    "    - \"abbrev/^(.).+$/$1/\"\n"
    "    - \"erase/^xx$/\"\n"
    "translator:\n"
    "  prism: tavik_pinyin\n"
    "  dictionary: tavik_pinyin";

// Written by hand: z_zh then n_l after the first anchor; the bare fix dependency and the build
// block gone; id and prism renamed.
constexpr const char* kPinyinExpected =
    "schema:\n"
    "  schema_id: tavik_pinyin_fuzzy\n"
    "  dependencies:\n"
    "    - \"tavik_pinyin_fix\"\n"
    "    - stroke\n"
    "  name: pinyin\n"
    "speller:\n"
    "  algebra:\n"
    "    - \"erase/^xx$/\"\n"
    "    - \"fuzz/^zh/z/\"\n"
    "    - \"fuzz/^z([^h])/zh$1/\"\n"
    "    - \"fuzz/^n/l/\"\n"
    "    - \"fuzz/^l/n/\"\n"
    "    - \"abbrev/^(.).+$/$1/\"\n"
    "    - \"erase/^xx$/\"\n"
    "translator:\n"
    "  prism: tavik_pinyin_fuzzy\n"
    "  dictionary: tavik_pinyin";

// Four backslashes in the literal are two in the file, which a double-quoted YAML string reads as
// one. Unlike the pinyin source, this one has no build block or dependencies and ends with a line
// feed.
constexpr const char* kT9Source =
    "schema:\n"
    "  schema_id: tavik_t9\n"
    "speller:\n"
    "  algebra:\n"
    "    - \"derive/^(.+)$/\\\\U$1/\"\n"
    "translator:\n"
    "  prism: tavik_t9\n";

// Starts an engine on the fake bridge in a temporary directory. `rime_` is declared before
// `engine_`, so the engine is destroyed first and its shutdown still reaches the fake; keep that
// order.
class EngineSettingsTest : public testing::TempContainerTest {
protected:
    void SetUp() override {
        forgetProcessSlots();
        // The two generated variants, tavik_pinyin_fuzzy and tavik_t9_fuzzy, are left out: a test
        // that selects one without deploying it adds it itself. SchemaListAndVersion counts on
        // exactly these five.
        for (const char* id : {"tavik_pinyin", "tavik_t9", "tavik_quick", "tavik_quick_fuzzy", "tavik_cangjie"})
            rime_.add_schema(id, id);
        fs::create_directories(user());
        write(prebuilt() / "tavik_readings.txt", kReadings);
        auto started = ImeEngine::start(shared(), user(), prebuilt());
        // A fatal failure in SetUp skips the test body, so no test runs with a null `engine_` or
        // `core_`.
        ASSERT_TRUE(started);
        engine_ = *started;
        // A borrowed pointer: it is valid only while some handle keeps the core alive, so nothing
        // may use it after `engine_.reset()`.
        core_ = engine_->core().get();
    }
    fs::path shared() const { return temp_.root() / "shared"; }
    fs::path user() const { return temp_.root() / "user"; }
    fs::path prebuilt() const { return temp_.root() / "prebuilt"; }
    // Sets the field directly under its lock, going round `set_fuzzy`: no variant is written or
    // deployed and no session moves. The groups take effect at the next `select_schema`.
    void set_groups(Strings groups) {
        std::lock_guard lock(core_->fuzzy_lock);
        core_->fuzzy = std::move(groups);
    }
    // Returns a copy, so the caller compares it after the lock is released.
    Strings groups() {
        std::lock_guard lock(core_->fuzzy_lock);
        return core_->fuzzy;
    }
    void write_sources() {
        write(prebuilt() / "tavik_pinyin.schema.yaml", kPinyinSource);
        write(prebuilt() / "tavik_t9.schema.yaml", kT9Source);
    }

    testing::TestRime rime_;
    std::shared_ptr<ImeEngine> engine_;
    EngineCore* core_ = nullptr;
};

// The mapping is not a plain removal of the suffix: tavik_quick_fuzzy is a schema in its own right
// and keeps its name, and tavik_quick gains no suffix when fuzzy is on.
TEST(SchemaIds, PublicAndEffective) {
    EXPECT_EQ(public_schema_id("tavik_pinyin_fuzzy"), "tavik_pinyin");
    EXPECT_EQ(public_schema_id("tavik_t9_fuzzy"), "tavik_t9");
    EXPECT_EQ(public_schema_id("tavik_quick_fuzzy"), "tavik_quick_fuzzy");
    EXPECT_EQ(public_schema_id("tavik_t9"), "tavik_t9");
    EXPECT_EQ(effective_schema_id("tavik_t9", true), "tavik_t9_fuzzy");
    EXPECT_EQ(effective_schema_id("tavik_t9", false), "tavik_t9");
    EXPECT_EQ(effective_schema_id("tavik_quick", true), "tavik_quick");
}

// The stored groups, not the suffix of the requested id, decide which nine-key schema runs.
// Callers see the base id in either case, while the bridge holds the real one.
TEST_F(EngineSettingsTest, NineKeyFuzzyIdSelectsByGroupsAndReportsTheBase) {
    rime_.add_schema("tavik_t9_fuzzy", "t9 fuzzy");
    ASSERT_TRUE(engine_->select_schema("tavik_t9_fuzzy"));
    EXPECT_EQ(rime_.current_schema(), "tavik_t9");
    EXPECT_EQ(engine_->current_schema(), "tavik_t9");

    set_groups({"n_l"});
    ASSERT_TRUE(engine_->select_schema("tavik_t9_fuzzy"));
    EXPECT_EQ(rime_.current_schema(), "tavik_t9_fuzzy");
    EXPECT_EQ(engine_->current_schema(), "tavik_t9");
    // The fix session has no fuzzy variant of its own: it stays on the base's fix schema, while
    // the probe session follows the schema really in use.
    EXPECT_EQ(rime_.fix_schema(), "tavik_t9_fix");
    EXPECT_EQ(rime_.probe_schema(), "tavik_t9_fuzzy");
    EXPECT_EQ(core_->fix.tuning, kT9Tuning);

    ASSERT_TRUE(engine_->select_schema("tavik_quick_fuzzy"));
    EXPECT_EQ(rime_.current_schema(), "tavik_quick_fuzzy");
}

// The table files to warm are found through the `dictionary` line of each schema: fz leads to
// fz.table.bin and fx to fx.table.bin. The main schema's table comes before the fix schema's.
TEST_F(EngineSettingsTest, PinyinWithGroupsRunsTheVariantAndPrefetchesIt) {
    write(prebuilt() / "tavik_pinyin_fuzzy.schema.yaml", "translator:\n  dictionary: fz\n");
    write(prebuilt() / "tavik_pinyin_fix.schema.yaml", "translator:\n  dictionary: fx\n");
    write(prebuilt() / "fz.table.bin", "1");
    write(prebuilt() / "fx.table.bin", "22");
    std::mutex m;
    std::condition_variable cv;
    Strings warmed;
    // The hook may be called from another thread, hence the mutex and the condition variable. It
    // captures locals by reference, so it has to be removed before they go out of scope.
    set_warm_hook_for_testing([&](const fs::path& p) {
        std::lock_guard l(m);
        warmed.push_back(p.filename().string());
        cv.notify_all();
    });
    rime_.add_schema("tavik_pinyin_fuzzy", "pinyin fuzzy");
    // A leftover association, planted to show that a successful selection clears it.
    core_->association = {"们"};
    set_groups({"z_zh"});

    auto r = engine_->select_schema("tavik_pinyin");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1);
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin_fuzzy");
    EXPECT_EQ(rime_.probe_schema(), "tavik_pinyin_fuzzy");
    EXPECT_EQ(rime_.fix_schema(), "tavik_pinyin_fix");
    EXPECT_TRUE(core_->fix.fix_ready);
    EXPECT_TRUE(core_->fix.fuzzy_schema);  // the shadow decoder stays off
    // Selecting a fuzzy variant does not start loading the model, in contrast to the cangjie
    // selection in the next test.
    EXPECT_FALSE(shadow::load_started_at());
    EXPECT_EQ(core_->fix.tuning, kLettersTuning);
    EXPECT_TRUE(core_->association.empty());

    std::unique_lock l(m);
    // The predicate is checked before waiting, so warming that finished earlier is not missed. The
    // ten seconds are only an upper limit for a failing run.
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return warmed.size() == 2; }));
    EXPECT_EQ(warmed, (Strings{"fz.table.bin", "fx.table.bin"}));
    // Released before the hook is taken out, so that a hook call waiting for `m` is not held up by
    // this thread.
    l.unlock();
    set_warm_hook_for_testing({});
}

TEST_F(EngineSettingsTest, CangjieHasNoFixSessionNoTuningAndStartsTheModel) {
    engine_->set_shadow_decoder(false);
    // Stale values from an imagined earlier schema; without them the checks that they are cleared
    // would pass on a fresh state.
    core_->fix.fix_ready = true;
    core_->fix.tuning = kLettersTuning;
    ASSERT_TRUE(engine_->select_schema("tavik_cangjie"));
    // The fix session is still called once, and ends with an empty schema name, so nothing of the
    // former schema stays selected.
    EXPECT_EQ(rime_.calls("fix_select"), 1);
    EXPECT_EQ(rime_.fix_schema(), "");
    EXPECT_FALSE(core_->fix.fix_ready);
    EXPECT_FALSE(core_->fix.tuning);
    EXPECT_EQ(rime_.probe_schema(), "");
    EXPECT_FALSE(core_->fix.fuzzy_schema);
    EXPECT_TRUE(shadow::load_started_at());  // whatever the shadow switch says
}

// Both ways to fail, a refusal by the bridge and an id that cannot become a C string, must leave
// the fix state and the association as they were. State is therefore touched only after the main
// selection succeeds.
TEST_F(EngineSettingsTest, RefusedOrNulSchemaChangesNothing) {
    rime_.refuse_schema("tavik_t9");
    rime_.set_last_error("no such schema");
    core_->fix.fix_ready = true;
    core_->fix.tuning = kLettersTuning;
    core_->fix.cased = "Ab";
    core_->association = {"们"};
    auto r = engine_->select_schema("tavik_t9");
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "no such schema");
    // The explicit length of 8 (five letters, the null byte, two characters) keeps the null byte
    // inside the string; without it the string would end at "tavik".
    auto nul = engine_->select_schema(std::string("tavik\0t9", 8));
    ASSERT_FALSE(nul);
    EXPECT_EQ(message(nul.error()), "路径含空字节");
    EXPECT_TRUE(core_->fix.fix_ready);
    EXPECT_EQ(core_->fix.tuning, kLettersTuning);
    EXPECT_EQ(core_->fix.cased, "Ab");
    EXPECT_EQ(core_->association, Strings{"们"});
    // Neither side session moved, so both still match the schema that was active before.
    EXPECT_EQ(rime_.calls("fix_select") + rime_.calls("probe_select"), 0);
}

TEST_F(EngineSettingsTest, SchemaListAndVersion) {
    const auto list = engine_->schemas();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1].schema_id, "tavik_t9");
    EXPECT_EQ(rime_.live_contexts(), 0);
    rime_.fail("schema_list");
    EXPECT_TRUE(engine_->schemas().empty());
    // The count covers both listings. Only the first obtained a list, so there is one free, and
    // the failed call adds none.
    EXPECT_EQ(rime_.calls("schema_list_free"), 1);
    EXPECT_EQ(engine_->version(), "test");
}

// ---- fuzzy pinyin ----------------------------------------------------------------------------

TEST(FuzzyRewrite, FixtureRewritesByteForByte) {
    // Four names go in and two come out: "junk" is not a group and the second "n_l" is a
    // duplicate. The result has a fixed order, z_zh before n_l, rather than the caller's, so equal
    // selections compare equal and generate the same text.
    const Strings selected = fuzzy::normalise({"n_l", "z_zh", "junk", "n_l"});
    EXPECT_EQ(selected, (Strings{"z_zh", "n_l"}));
    auto out = fuzzy::rewrite(kPinyinSource, "tavik_pinyin", selected);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kPinyinExpected);
}

// Each source spoils one target and keeps the other two, so the reported value can only come from
// the missing one.
TEST(FuzzyRewrite, MissingTargetsAreNamed) {
    const Strings g{"f_h"};
    EXPECT_EQ(fuzzy::rewrite("  prism: tavik_t9\n    - \"derive/^(.+)$/\\\\U$1/\"\n", "tavik_t9", g).error(),
              fuzzy::Missing::SchemaId);
    EXPECT_EQ(fuzzy::rewrite("  schema_id: tavik_t9\n    - \"derive/^(.+)$/\\\\U$1/\"\n", "tavik_t9", g).error(),
              fuzzy::Missing::Prism);
    // The anchor must be a whole line with its line feed.
    EXPECT_EQ(fuzzy::rewrite("  schema_id: tavik_t9\n  prism: tavik_t9\n    - \"derive/^(.+)$/\\\\U$1/\"", "tavik_t9", g)
                  .error(),
              fuzzy::Missing::Anchor);
}

// The whole path of a change: normalise the groups, write and deploy both variants, then move the
// sessions to the variant of the active schema. The nine-key variant is made too, although pinyin
// is active, so a later switch to it finds it ready.
TEST_F(EngineSettingsTest, SetFuzzyGeneratesCompilesAndSwitches) {
    write_sources();
    ASSERT_TRUE(engine_->select_schema("tavik_pinyin"));
    auto r = engine_->set_fuzzy({"n_l", "z_zh", "junk", "n_l"});
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(groups(), (Strings{"z_zh", "n_l"}));
    EXPECT_EQ(read(user() / "tavik_pinyin_fuzzy.schema.yaml"), kPinyinExpected);
    // The search text joins the end of the nine-key anchor to the first z_zh rule, which proves
    // that the rules start on the line right after the anchor.
    EXPECT_NE(read(user() / "tavik_t9_fuzzy.schema.yaml").find("\\\\U$1/\"\n    - \"fuzz/^zh/z/\"\n"), std::string::npos);
    // The order matters to the failure tests: pinyin is deployed first and nine-key second.
    EXPECT_EQ(rime_.deployed(), (Strings{(user() / "tavik_pinyin_fuzzy.schema.yaml").string(),
                                         (user() / "tavik_t9_fuzzy.schema.yaml").string()}));
    EXPECT_EQ(fs::status(user() / "build").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin_fuzzy");
    EXPECT_EQ(rime_.probe_schema(), "tavik_pinyin_fuzzy");
    EXPECT_TRUE(core_->fix.fuzzy_schema);

    // The same groups again: nothing touched.
    struct stat before {};
    // Taken before the second call, so that the inode can be compared. A file replaced by a new
    // one would normally get a different inode.
    ASSERT_EQ(::stat((user() / "tavik_pinyin_fuzzy.schema.yaml").c_str(), &before), 0);
    // Another order and a duplicate, but the same set once normalised, so the call returns early
    // with 0 and deploys nothing.
    auto again = engine_->set_fuzzy({"z_zh", "n_l", "n_l"});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(rime_.deployed().size(), 2u);
    struct stat after {};
    ASSERT_EQ(::stat((user() / "tavik_pinyin_fuzzy.schema.yaml").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Off: no file written, back on the base schema.
    ASSERT_TRUE(engine_->set_fuzzy({}));
    // With no groups there is nothing to generate: the deploy count stays at 2 and only the
    // sessions move back.
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin");
    EXPECT_EQ(rime_.probe_schema(), "tavik_pinyin");
    EXPECT_FALSE(core_->fix.fuzzy_schema);
    EXPECT_EQ(rime_.deployed().size(), 2u);
    EXPECT_TRUE(fs::exists(user() / "tavik_pinyin_fuzzy.schema.yaml"));  // kept for next time
}

// Cangjie has no fuzzy variant. The groups are still stored and both variants still compiled for
// later use, but the running session is neither reselected nor cleared.
TEST_F(EngineSettingsTest, SetFuzzyUnderCangjieMovesNoSession) {
    write_sources();
    ASSERT_TRUE(engine_->select_schema("tavik_cangjie"));
    // Taken after the test's own selection, so the later comparison sees only what `set_fuzzy`
    // adds.
    const int selects = rime_.calls("select_schema");
    ASSERT_TRUE(engine_->set_fuzzy({"f_h"}));
    EXPECT_EQ(rime_.deployed().size(), 2u);
    EXPECT_EQ(groups(), Strings{"f_h"});
    EXPECT_EQ(rime_.calls("select_schema"), selects);
    EXPECT_EQ(rime_.calls("clear"), 0);
    EXPECT_EQ(rime_.current_schema(), "tavik_cangjie");
}

// Three attempts fail at successively different steps: reading a source, rewriting it, and making
// the build folder. After each, the old groups and the active schema must stand, unlike a failure
// at or after the compile, which empties the groups.
TEST_F(EngineSettingsTest, SetFuzzyFailuresBeforeTheCompileChangeNothing) {
    ASSERT_TRUE(engine_->select_schema("tavik_pinyin"));
    set_groups({"n_l"});
    // Source missing.
    auto missing = engine_->set_fuzzy({"f_h"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(message(missing.error()), "读 tavik_pinyin 方案：No such file or directory");
    // A nine-key source without its prism line, after the pinyin variant was made.
    write(prebuilt() / "tavik_pinyin.schema.yaml", kPinyinSource);
    // The schema id and the anchor are present, so only the absent prism line can stop the
    // rewrite.
    write(prebuilt() / "tavik_t9.schema.yaml", "schema:\n  schema_id: tavik_t9\n    - \"derive/^(.+)$/\\\\U$1/\"\n");
    auto no_prism = engine_->set_fuzzy({"f_h"});
    ASSERT_FALSE(no_prism);
    EXPECT_EQ(message(no_prism.error()), "tavik_t9 方案认不出拼写运算的位置");
    EXPECT_TRUE(fs::exists(user() / "tavik_pinyin_fuzzy.schema.yaml"));
    // The build folder cannot be made.
    fs::remove_all(user() / "build");
    // A plain file where the folder should be makes creating the folder fail.
    write(user() / "build", "a file");
    auto no_folder = engine_->set_fuzzy({"f_h"});
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(message(no_folder.error()).empty());

    EXPECT_EQ(groups(), Strings{"n_l"});
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin");
    // The single compile is the pinyin variant's in the second attempt, done before the nine-key
    // source was rejected. The first and third attempts compile nothing.
    EXPECT_EQ(rime_.calls("deploy_schema"), 1);
}

// Once a compile fails, the variant on disk cannot be relied on, so the groups are emptied and the
// sessions end on the base schema. The caller still gets the compile error, not the result of the
// fallback.
TEST_F(EngineSettingsTest, SetFuzzyCompileOrSwitchFailureFallsBackToTheBase) {
    write_sources();
    rime_.set_last_error("compile failed");
    ASSERT_TRUE(engine_->select_schema("tavik_t9"));

    // Only the nine-key file is refused, so the pinyin variant compiles and the failure comes at
    // the second deploy.
    rime_.refuse_deploy("tavik_t9_fuzzy.schema.yaml");
    auto compile = engine_->set_fuzzy({"in_ing"});
    ASSERT_FALSE(compile);
    EXPECT_EQ(message(compile.error()), "compile failed");
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(rime_.current_schema(), "tavik_t9");
    EXPECT_EQ(rime_.probe_schema(), "tavik_t9");
    EXPECT_FALSE(core_->fix.fuzzy_schema);

}

// Here both compiles succeed and only the selection of the finished variant is refused. The
// outcome matches a failed compile: an error, no groups and the base schema.
TEST_F(EngineSettingsTest, SetFuzzyFinalSwitchFailureFallsBackToTheBase) {
    write_sources();
    rime_.set_last_error("switch failed");
    ASSERT_TRUE(engine_->select_schema("tavik_t9"));
    core_->fix.cased = "Ab";
    rime_.refuse_schema("tavik_t9_fuzzy");
    auto r = engine_->set_fuzzy({"in_ing"});
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "switch failed");
    EXPECT_EQ(rime_.deployed().size(), 2u);
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(rime_.current_schema(), "tavik_t9");
    EXPECT_EQ(rime_.probe_schema(), "tavik_t9");
    EXPECT_FALSE(core_->fix.fuzzy_schema);
    // The planted "Ab" is gone because the fallback is a successful selection, and that resets the
    // typed case along with the rest. A refused plain `select_schema` keeps it, as
    // RefusedOrNulSchemaChangesNothing shows.
    EXPECT_EQ(core_->fix.cased, "");
}

// ---- options ---------------------------------------------------------------------------------

TEST_F(EngineSettingsTest, EnglishWordsTakeTheFirstColumn) {
    // Six lines give two words. The text after the tab is ignored, "Hello" and the last "hello"
    // add nothing new, the one-letter "a" and "don't" with its apostrophe are dropped, and "ok"
    // loses its carriage return.
    write(temp_.root() / "words.tsv", "hello\tworld there\nHello\na\ndon't\nok\r\nhello\n");
    EXPECT_EQ(engine_->set_english_words((temp_.root() / "words.tsv").string()), 2u);
    EXPECT_EQ(core_->fix.english_words, (std::set<std::string, std::less<>>{"hello", "ok"}));
    // Each call replaces the set instead of adding to it, so a file that cannot be read leaves no
    // words.
    EXPECT_EQ(engine_->set_english_words((temp_.root() / "missing.tsv").string()), 0u);
    EXPECT_TRUE(core_->fix.english_words.empty());
}

// The engine does not compare with the previous value: two equal calls give two `set_option`
// calls.
TEST_F(EngineSettingsTest, TraditionalReachesTheBridgeEachTime) {
    engine_->set_traditional(true);
    engine_->set_traditional(true);
    EXPECT_EQ(rime_.calls("set_option"), 2);
    EXPECT_EQ(rime_.option("traditional"), true);
    engine_->set_traditional(false);
    EXPECT_EQ(rime_.option("traditional"), false);
}

// ---- user dictionary -------------------------------------------------------------------------

TEST_F(EngineSettingsTest, LearnTermsTriesReadingsInOrder) {
    ASSERT_TRUE(engine_->select_schema("tavik_t9"));
    // Marks how many inputs earlier work has set, so that only those of `learn_terms` are
    // compared.
    const std::size_t before = rime_.set_inputs().size();
    const TermLearning r = engine_->learn_terms({"甲乙", "中a", "丙丁戊己"});
    // "中a" counts as processed although it leads to no input, since "a" has no reading in the
    // table.
    EXPECT_EQ(r.processed, 3u);
    EXPECT_EQ(r.learned, 0u);
    const Strings all = rime_.set_inputs();
    const Strings tried(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // "甲乙" has 1 × 3 combinations, all tried. "丙丁戊己" has 3 × 3 × 3 × 3 = 81, but only six are
    // tried: the first reading of each character, then one character varied at a time from the
    // left. The next would have been ba'da'wi'ja.
    EXPECT_EQ(tried, (Strings{"jia'yi", "jia'ya", "jia'yo", "ba'da'wa'ja", "be'da'wa'ja", "bi'da'wa'ja",
                              "ba'de'wa'ja", "ba'di'wa'ja", "ba'da'we'ja"}));
    // Learning runs on the pinyin schema, so the nine-key schema has to be restored afterwards.
    EXPECT_EQ(rime_.current_schema(), "tavik_t9");
}

TEST_F(EngineSettingsTest, LearnTermsCountsWhatTheEngineTakes) {
    // Only the second reading of 乙 offers the term, so "jia'yi" must fail and "jia'ya" be tried
    // before it counts as learned.
    rime_.add_candidates("tavik_pinyin", "jia'ya", {{"甲乙", ""}});
    ASSERT_TRUE(engine_->select_schema("tavik_pinyin"));
    const int selects = rime_.calls("select_schema");
    const TermLearning r = engine_->learn_terms({"甲乙"});
    EXPECT_EQ(r.processed, 1u);
    EXPECT_EQ(r.learned, 1u);
    EXPECT_EQ(rime_.calls("select_schema"), selects);  // already on pinyin

    // A non-empty input means the user is typing. Learning sets inputs of its own and would
    // overwrite it, so the call gives up before the first term.
    rime_.input_length_override = 2;  // composing: nothing happens
    const TermLearning busy = engine_->learn_terms({"甲乙"});
    EXPECT_EQ(busy.processed, 0u);
    EXPECT_EQ(busy.learned, 0u);
}

// If the way back is refused, the bridge remains on pinyin. The probe and fix schemas and the
// tuning must then be those of pinyin, or corrections would work for a schema that is not running.
TEST_F(EngineSettingsTest, LearnTermsThatCannotReturnFollowsPinyin) {
    ASSERT_TRUE(engine_->select_schema("tavik_t9"));
    rime_.refuse_schema("tavik_t9");
    (void)engine_->learn_terms({"甲乙"});
    EXPECT_EQ(rime_.current_schema(), "tavik_pinyin");
    EXPECT_EQ(rime_.probe_schema(), "tavik_pinyin");
    EXPECT_EQ(rime_.fix_schema(), "tavik_pinyin_fix");
    EXPECT_EQ(core_->fix.tuning, kLettersTuning);
}

// Only real folders whose name ends in .userdb count, with their subfolders: 10 + 5 = 15. The
// plain file, the .bak folder and the linked folder with its 100 bytes add nothing.
TEST_F(EngineSettingsTest, UserDataCountsRealUserDbFolders) {
    write(user() / "a.userdb" / "data", "0123456789");
    write(user() / "a.userdb" / "sub" / "more", "01234");
    write(user() / "b.userdb", "file");
    write(user() / "c.userdb.bak" / "x", "0123");
    write(temp_.root() / "outside" / "big", std::string(100, 'x'));
    fs::create_directory_symlink(temp_.root() / "outside", user() / "d.userdb");
    EXPECT_EQ(engine_->user_data_bytes(), 15u);
}

// Clearing is broader than counting: it also removes a plain file or a link named .userdb, and the
// Japanese learning file. The .bak folder stays.
TEST_F(EngineSettingsTest, ClearRemovesUserDbsAndRestarts) {
    write(user() / "a.userdb" / "data", "0123456789");
    write(user() / "b.userdb", "file");
    write(user() / "c.userdb.bak" / "x", "0123");
    write(user() / "tavik_japanese.learn", "learned");
    write(temp_.root() / "outside" / "keep", "mine");
    fs::create_directory_symlink(temp_.root() / "outside", user() / "d.userdb");
    core_->fix.fix_ready = true;
    core_->fix.tuning = kT9Tuning;

    ASSERT_TRUE(engine_->clear_user_dictionary());
    EXPECT_FALSE(fs::exists(user() / "a.userdb"));
    EXPECT_FALSE(fs::exists(user() / "b.userdb"));
    // `symlink_status` looks at the link itself. The next check shows that the folder it pointed
    // to kept its contents.
    EXPECT_FALSE(fs::exists(fs::symlink_status(user() / "d.userdb")));
    EXPECT_EQ(read(temp_.root() / "outside" / "keep"), "mine");
    EXPECT_TRUE(fs::exists(user() / "c.userdb.bak" / "x"));
    EXPECT_FALSE(fs::exists(user() / "tavik_japanese.learn"));
    EXPECT_EQ(rime_.calls("shutdown"), 1);
    // One startup is SetUp's and the other is the restart after the clearing.
    EXPECT_EQ(rime_.calls("startup"), 2);
    EXPECT_TRUE(rime_.started());
    // The sessions went with the old bridge, so the planted readiness and tuning must not survive
    // the restart.
    EXPECT_FALSE(core_->fix.fix_ready);
    EXPECT_FALSE(core_->fix.tuning);

    fs::remove_all(user());  // no user directory: still restarts
    ASSERT_TRUE(engine_->clear_user_dictionary());
    EXPECT_EQ(rime_.calls("startup"), 3);
}

// The listing error is held back until the bridge runs again: the caller learns of the failure,
// yet typing goes on.
TEST_F(EngineSettingsTest, ClearWithAnUnlistableUserDirStillRestarts) {
    fs::remove_all(user());
    write(user(), "not a folder");
    auto r = engine_->clear_user_dictionary();
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "Not a directory");
    EXPECT_TRUE(rime_.started());
    EXPECT_FALSE(bridge_stopped());
    (void)engine_->current_schema();
    EXPECT_EQ(rime_.calls("current_schema"), 1);  // reaches the running bridge
}

// While the bridge is down, calls are answered by the engine itself, with an empty id or an error,
// and never reach the bridge. A later clear tries the startup again and ends that state.
TEST_F(EngineSettingsTest, FailedRestartStopsTheBridgeUntilALaterClear) {
    rime_.fail("startup");
    rime_.set_last_error("cannot start");
    auto r = engine_->clear_user_dictionary();
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "cannot start");
    EXPECT_TRUE(bridge_stopped());
    EXPECT_EQ(engine_->current_schema(), "");
    EXPECT_FALSE(engine_->select_schema("tavik_pinyin"));
    EXPECT_EQ(rime_.calls("current_schema") + rime_.calls("select_schema"), 0);

    rime_.fail("startup", false);
    ASSERT_TRUE(engine_->clear_user_dictionary());
    EXPECT_FALSE(bridge_stopped());
    EXPECT_EQ(rime_.calls("shutdown"), 1);  // the stopped engine is not stopped again
    EXPECT_TRUE(rime_.started());
    rime_.fail("startup");
    ASSERT_FALSE(engine_->clear_user_dictionary());
    // Shutdowns so far: one in the first clear, none in the second because the bridge was already
    // down, and one in the third before its startup failed.
    EXPECT_EQ(rime_.calls("shutdown"), 2);
    engine_.reset();  // the last drop: no second shutdown of the stopped engine
    EXPECT_EQ(rime_.calls("shutdown"), 2);
    // The stopped mark ends with the last handle, so a new engine does not begin as stopped.
    EXPECT_FALSE(bridge_stopped());
}

// ---- nine-key reading ------------------------------------------------------------------------

TEST_F(EngineSettingsTest, NineKeyReading) {
    struct Case {
        std::string text, digits, reading;
    };
    for (const Case& c : std::vector<Case>{
             {"中国", "94664486", "zhong guo"},
             {"中国", "946644", "zhong g"},
             {"中", "9", "z"},
             {"中", "946", "zhong"},
             {"中国", "94664", "zhong guo"},
             {"中x", "94664", ""},
             {"中国", "946644869", ""},
             {"中国", "9", ""},
             {"", "9", ""},
             {"中", "", ""},
         })
        EXPECT_EQ(engine_->t9_reading(c.text, c.digits), c.reading) << c.text << " " << c.digits;
    // A million digits for two characters must end in the same empty answer as any other mismatch.
    EXPECT_EQ(engine_->t9_reading("中国", std::string(1'000'000, '9')), "");
}

// No table is written to the prebuilt directory. Without readings `learn_terms` stops before
// counting a term or asking the bridge for its context, and the nine-key reading is empty.
TEST(LearnTermsWithoutTable, DoesNothing) {
    forgetProcessSlots();
    testing::TempContainer temp;
    testing::TestRime rime;
    auto engine = ImeEngine::start(temp.root() / "shared", temp.root() / "user", temp.root() / "prebuilt");
    ASSERT_TRUE(engine);
    const TermLearning r = (*engine)->learn_terms({"中国"});
    EXPECT_EQ(r.processed, 0u);
    EXPECT_EQ(r.learned, 0u);
    EXPECT_EQ(rime.calls("context"), 0);
    EXPECT_EQ((*engine)->t9_reading("中", "9"), "");
}

// The table generated from Unihan.
TEST(NineKeyReadingGenerated, ZhongGuo) {
    // Needed here above all: an eight-line table left in the process by an earlier fixture would
    // be used in place of the generated one.
    forgetProcessSlots();
    testing::TempContainer temp;
    testing::TestRime rime;
    auto engine = ImeEngine::start(temp.root() / "shared", temp.root() / "user", TAVIK_READINGS_DIR);
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)->t9_reading("中国", "94664486"), "zhong guo");
}

}  // namespace
}  // namespace tavik::core
