// Typed domains: values keep their types through the file, other processes' writes are seen, and
// concurrent writers of different keys never lose each other's values.
#include "os/defaults/defaults.h"

#include "os/files/files.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tavik::os::defaults {
namespace {

namespace fs = std::filesystem;

class DefaultsFileTest : public tavik::testing::TempContainerTest {
protected:
    // The file sits one level below the root, so a first set() also has to create "domain". Tests
    // that write the file directly create it themselves.
    fs::path file() const { return temp_.root() / "domain" / "d.json"; }
};

TEST_F(DefaultsFileTest, EveryTypeReadsBackAsItselfThroughAnotherHandle) {
    JsonFileDefaults writer(file());
    ASSERT_TRUE(writer.set("b", true).ok());
    // The smallest int64 is spelled as a subtraction because 9223372036854775808 does not fit the
    // type before the minus sign applies.
    ASSERT_TRUE(writer.set("i", std::int64_t{-9223372036854775807 - 1}).ok());
    ASSERT_TRUE(writer.set("d", 2.0).ok());
    ASSERT_TRUE(writer.set("when", Date{1'700'000'000'123}).ok());
    // Text that looks like a Boolean must come back as a string.
    ASSERT_TRUE(writer.set("s", std::string("false")).ok());
    ASSERT_TRUE(writer.set("l", StringList{"b", "a", "中文"}).ok());
    // The length is explicit because the first byte is NUL and would end a C string. 0xFF is not
    // valid UTF-8, so the value depends on the base64 form.
    ASSERT_TRUE(writer.set("raw", Data{std::string("\0\xff\x01", 3)}).ok());

    JsonFileDefaults reader(file());  // a second handle stands for another process
    EXPECT_EQ(reader.object("b"), Value(true));
    EXPECT_EQ(reader.object("i"), Value(std::int64_t{-9223372036854775807 - 1}));
    EXPECT_EQ(reader.object("d"), Value(2.0));  // stays a double, not the integer 2
    EXPECT_EQ(reader.object("when"), Value(Date{1'700'000'000'123}));
    EXPECT_EQ(reader.object("s"), Value(std::string("false")));
    EXPECT_EQ(reader.object("l"), Value(StringList{"b", "a", "中文"}));
    EXPECT_EQ(reader.object("raw"), Value(Data{std::string("\0\xff\x01", 3)}));
    EXPECT_EQ(reader.object("missing"), std::nullopt);
}

TEST_F(DefaultsFileTest, TypedReadsKeepTypesApart) {
    JsonFileDefaults d(file());
    // No set() has run yet, so the directory must exist before the direct write below.
    ASSERT_TRUE(files::ensure_directory(file().parent_path()).ok());
    // As another writer might leave it: numbers of both kinds, a mixed list, a foreign object.
    ASSERT_TRUE(files::write_atomically(file(), R"({"t":true,"two":2,"twoD":2.0,"half":2.5,"str":"false",
        "mixed":["a",1],"obj":{"x":1},"date":{"$date":5},"huge":1e300})").ok());

    EXPECT_EQ(d.boolean("t"), true);
    EXPECT_EQ(d.boolean("str"), std::nullopt);  // a string "false" is no Boolean
    EXPECT_EQ(d.boolean("two"), std::nullopt);
    EXPECT_EQ(d.integer("two"), 2);
    EXPECT_EQ(d.integer("twoD"), 2);  // integral double counts as an integer
    EXPECT_EQ(d.integer("half"), std::nullopt);
    // 1e300 has no fraction, so it is the range check that refuses it.
    EXPECT_EQ(d.integer("huge"), std::nullopt);
    EXPECT_EQ(d.integer("t"), std::nullopt);
    EXPECT_EQ(d.number("two"), 2.0);
    EXPECT_EQ(d.number("half"), 2.5);
    EXPECT_EQ(d.number("date"), std::nullopt);
    EXPECT_EQ(d.date("date"), Date{5});
    EXPECT_EQ(d.string_list("mixed"), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Other>(*d.object("mixed")));
    EXPECT_TRUE(std::holds_alternative<Other>(*d.object("obj")));
}

TEST_F(DefaultsFileTest, CoercedBoolFollowsTheLenientReading) {
    MemoryDefaults d;
    struct Case { const char* key; Value value; bool expected; };
    // 0.5 is true because it is compared with zero and not cut to an integer first. "1x" is false
    // because the whole text must be a number, and a list is false even when it contains "true".
    const Case cases[] = {
        {"bt", true, true},       {"bf", false, false},        {"i0", std::int64_t{0}, false},
        {"i3", std::int64_t{3}, true}, {"d", 0.5, true},       {"yes", std::string("YES"), true},
        {"true", std::string("True"), true}, {"one", std::string("1"), true},
        {"no", std::string("no"), false}, {"junk", std::string("1x"), false},
        {"list", StringList{"true"}, false},
    };
    for (const auto& c : cases) ASSERT_TRUE(d.set(c.key, c.value).ok());
    for (const auto& c : cases) EXPECT_EQ(d.coerced_bool(c.key), c.expected) << c.key;
    EXPECT_FALSE(d.coerced_bool("absent"));
}

TEST_F(DefaultsFileTest, RemoveDeletesOnlyThatKey) {
    JsonFileDefaults d(file());
    ASSERT_TRUE(d.set("a", std::int64_t{1}).ok());
    ASSERT_TRUE(d.set("b", std::int64_t{2}).ok());
    ASSERT_TRUE(d.remove("a").ok());
    // Removing a key that is absent counts as success.
    ASSERT_TRUE(d.remove("never-there").ok());
    EXPECT_EQ(d.object("a"), std::nullopt);
    EXPECT_EQ(d.integer("b"), 2);
}

TEST_F(DefaultsFileTest, UndecodableFileIsMovedAsideNotOverwritten) {
    ASSERT_TRUE(files::ensure_directory(file().parent_path()).ok());
    ASSERT_TRUE(files::write_atomically(file(), "{not json").ok());
    JsonFileDefaults d(file());
    // Reading leaves the broken file where it is; the set() below is what moves it aside.
    EXPECT_EQ(d.object("a"), std::nullopt);
    ASSERT_TRUE(d.set("a", true).ok());
    EXPECT_EQ(d.boolean("a"), true);
    int aside = 0;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        if (e.path().filename().string().starts_with("d.json.corrupt-")) {
            ++aside;
            // The moved file must still hold its original bytes.
            EXPECT_EQ(*files::read_file(e.path()), "{not json");
        }
    // Exactly one: the first write moves the file, and what it leaves behind decodes normally.
    EXPECT_EQ(aside, 1);
}

TEST_F(DefaultsFileTest, FileNestedTooDeepIsUnreadableAndMovedAside) {
    // About 100 KB of nesting beside a real key; and a value just within the bound, which stays.
    const std::string deep = "{\"real\":true,\"k\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}";
    // The object and its 255 arrays make 256 levels, the innermost reported at depth 255.
    const std::string within = "{\"real\":true,\"k\":" + std::string(255, '[') + std::string(255, ']') + "}";
    ASSERT_TRUE(files::ensure_directory(file().parent_path()).ok());
    {
        ASSERT_TRUE(files::write_atomically(file(), within).ok());
        JsonFileDefaults d(file());
        EXPECT_EQ(d.boolean("real"), true);
        // Writing "b" rewrites the whole file, so "k" has to survive being parsed, written and
        // read again at this depth.
        ASSERT_TRUE(d.set("b", true).ok());
        EXPECT_TRUE(std::holds_alternative<Other>(*d.object("k")));
    }
    ASSERT_TRUE(files::write_atomically(file(), deep).ok());
    JsonFileDefaults d(file());
    // Nothing is salvaged from a file nested too deep, not even the plain key before the nesting.
    EXPECT_EQ(d.object("real"), std::nullopt);
    ASSERT_TRUE(d.set("a", std::int64_t{1}).ok());
    EXPECT_EQ(d.integer("a"), 1);
    // The new file started empty, so "real" exists only in the file moved aside.
    EXPECT_EQ(d.object("real"), std::nullopt);
    int aside = 0;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        if (e.path().filename().string().starts_with("d.json.corrupt-")) {
            ++aside;
            EXPECT_EQ(*files::read_file(e.path()), deep);
        }
    EXPECT_EQ(aside, 1);
    // A value too deep to be written back is refused up front.
    EXPECT_FALSE(d.set("o", Other{std::string(300, '[') + std::string(300, ']')}).ok());
}

TEST_F(DefaultsFileTest, ARepeatedKeyReadsAsItsLastValue) {
    ASSERT_TRUE(files::ensure_directory(file().parent_path()).ok());
    // The duplicate is written as raw text because set() keeps one value per key and could not
    // produce it.
    ASSERT_TRUE(files::write_atomically(file(), R"({"a":1,"b":true,"a":2})").ok());
    JsonFileDefaults d(file());
    EXPECT_EQ(d.integer("a"), 2);
    // This write decodes the file and writes it back with "a" once, holding 2.
    ASSERT_TRUE(d.set("c", true).ok());
    EXPECT_EQ(d.integer("a"), 2);
    // A repeated key is not damage, so the write must not have moved the file aside.
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("d.json.corrupt-"));
}

TEST_F(DefaultsFileTest, FileAndDirectoryArePrivate) {
    JsonFileDefaults d(file());
    ASSERT_TRUE(d.set("a", true).ok());
    // The file is 0600 and its directory 0700, both created by the set() above.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DefaultsFileTest, NonFiniteNumbersAreRefused) {
    JsonFileDefaults d(file());
    // The check comes before any file work, so this refusal does not depend on the domain file.
    EXPECT_FALSE(d.set("n", std::numeric_limits<double>::quiet_NaN()).ok());
    MemoryDefaults m;
    // The memory domain applies the same rule, here with infinity.
    EXPECT_FALSE(m.set("n", std::numeric_limits<double>::infinity()).ok());
}

// Two processes writing different keys at the same time: the lock and the re-read under it keep
// every key; a process reading sees the other's latest value.
TEST_F(DefaultsFileTest, TwoProcessesWritingDifferentKeysLoseNothing) {
    constexpr int kRounds = 60;
    // Both processes build their handle after the fork, so they share no mutex or cache and only
    // the lock file orders their writes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JsonFileDefaults d(file());
        bool ok = true;
        // After a first failure the && skips the remaining writes, and the exit status carries the
        // result to the parent.
        for (int i = 0; i < kRounds; ++i) ok = ok && d.set("child." + std::to_string(i), std::int64_t{i}).ok();
        // _exit ends the child without running the fixture's teardown, which belongs to the parent
        // while it still uses the same directory.
        _exit(ok ? 0 : 1);
    }
    JsonFileDefaults d(file());
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(d.set("parent." + std::to_string(i), std::int64_t{i}).ok());
    int status = 0;
    // The child must have finished before the keys are checked, or its last ones could still be
    // missing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < kRounds; ++i) {
        // Read through the parent's handle, whose cache must give way to what the child wrote. All
        // 120 keys have to be there.
        EXPECT_EQ(d.integer("child." + std::to_string(i)), i);
        EXPECT_EQ(d.integer("parent." + std::to_string(i)), i);
    }
}

TEST_F(DefaultsFileTest, SuiteLivesInTheContainerAndIsAbsentWithoutOne) {
    auto suite = open_suite("group.app.tavik");
    ASSERT_NE(suite, nullptr);
    ASSERT_TRUE(suite->set("k", std::string("v")).ok());
    EXPECT_TRUE(fs::exists(temp_.container() / "Preferences" / "group.app.tavik.json"));
    // The slash makes this name refused before any path is built.
    EXPECT_EQ(open_suite("../escape"), nullptr);

    // Set but empty means there is no container, so a name that worked above now gives nullptr.
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    EXPECT_EQ(open_suite("group.app.tavik"), nullptr);
}

TEST_F(DefaultsFileTest, StandardDomainLivesUnderXdgConfig) {
    auto standard = open_standard_domain();
    // The fixture sets XDG_CONFIG_HOME to a directory in its own tree, so the user's real settings
    // are not touched.
    ASSERT_NE(standard, nullptr);
    ASSERT_TRUE(standard->set("voiceSegmentedASR", true).ok());
    EXPECT_TRUE(fs::exists(temp_.config_home() / "tavik" / "app.tavik.keyboard.json"));
}

}  // namespace
}  // namespace tavik::os::defaults
