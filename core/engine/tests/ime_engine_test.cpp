/*
 * Checks how an engine starts, is shared and shuts down, both through `ImeEngine` and through the
 * C entries that carry handles, buffers and a call status. A start first links the conversion
 * files into the user directory and then starts the bridge, which is either an installed
 * `TestRime` that counts calls or the linked stub that refuses. Handles alive at the same time
 * share one core, and dropping the last one shuts the bridge down, so a test must release its
 * engines before the next can start afresh. The remaining tests cover the order of the core's
 * locks and the measuring of a folder's size.
 */
#include "core/engine/ime_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/named_mutex.h"
#include "core/compose/handwriting.h"
#include "core/compose/shadow_word_model.h"
#include "core/compose/text_converter.h"
#include "core/engine/engine_core.h"
#include "core/interface/tests/entry_buffers.h"
#include "core/interface/abi/object_handle.h"
#include "core/interface/abi/tavik_core.h"
#include "testing/rime/test_rime.h"
#include "testing/temp_container.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// `lstat` examines a link itself rather than its target, so a link that was removed and made again
// can be told from one left alone.
ino_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

std::string message(const ImeError& e) { return display_text(e); }

class ImeEngineTest : public testing::TempContainerTest {
protected:
    fs::path shared() const { return temp_.root() / "shared"; }
    fs::path user() const { return temp_.root() / "user"; }
    fs::path prebuilt() const { return temp_.root() / "prebuilt"; }
    // An empty `user_dir` stands for the default folder; only the sharing test passes another one.
    base::Result<std::shared_ptr<ImeEngine>, ImeError> start(std::string user_dir = {}) {
        return ImeEngine::start(shared(), user_dir.empty() ? user().string() : user_dir, prebuilt());
    }
};

// No TestRime installed: the linked stub answers.
TEST_F(ImeEngineTest, StubStartLinksConversionFilesThenFails) {
    write(prebuilt() / "t2s.json", "{}");
    write(prebuilt() / "s2tw.json", "{}");
    write(prebuilt() / "STPhrases.ocd2", "x");
    write(user() / "opencc" / "t2s.json", "a stale copy");         // plain file: replaced
    fs::create_symlink(prebuilt() / "s2tw.json", user() / "opencc" / "s2tw.json");  // correct: kept
    fs::create_symlink("/elsewhere/STPhrases.ocd2", user() / "opencc" / "STPhrases.ocd2");  // wrong: relinked
    write(user() / "opencc" / "s2hk.json", "mine");                // no prebuilt file: untouched
    // Recorded before the start, to show afterwards that a correct link is kept and not remade.
    const ino_t kept = inode(user() / "opencc" / "s2tw.json");

    auto r = start();
    // The links are checked after a failed start on purpose: linking comes before the bridge, so
    // its refusal does not undo them.
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "本平台没有编入 librime");

    for (const char* name : {"t2s.json", "s2tw.json", "STPhrases.ocd2"}) {
        const fs::path dst = user() / "opencc" / name;
        ASSERT_TRUE(fs::is_symlink(dst)) << name;
        EXPECT_EQ(fs::read_symlink(dst), prebuilt() / name);
    }
    EXPECT_EQ(inode(user() / "opencc" / "s2tw.json"), kept);
    EXPECT_FALSE(fs::is_symlink(user() / "opencc" / "s2hk.json"));
    // Files absent from the prebuilt directory get no link, so no dangling ones are left behind.
    EXPECT_FALSE(fs::exists(user() / "opencc" / "HKVariants.ocd2"));

    // Nothing stays in the singleton: the next start links again.
    fs::remove(user() / "opencc" / "t2s.json");
    EXPECT_FALSE(start());
    EXPECT_TRUE(fs::is_symlink(user() / "opencc" / "t2s.json"));
}

// Only the prebuilt file exists beforehand, so the start itself creates both the user folder and
// its opencc folder, each open to the owner alone.
TEST_F(ImeEngineTest, OpenccFolderIsPrivate) {
    write(prebuilt() / "t2s.json", "{}");
    EXPECT_FALSE(start());
    EXPECT_EQ(fs::status(user() / "opencc").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(user()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// While a handle lives, another start returns the same core and ignores its own arguments: the
// second user directory is neither adopted nor created.
TEST_F(ImeEngineTest, HandlesShareOneCoreAndTheLastShutsDown) {
    testing::TestRime rime;
    rime.set_startup_ms(123);
    auto first = start();
    ASSERT_TRUE(first);
    auto second = start((temp_.root() / "other").string());
    ASSERT_TRUE(second);
    EXPECT_EQ((*first)->core(), (*second)->core());
    EXPECT_EQ((*second)->core()->user_dir, user().string());
    EXPECT_FALSE(fs::exists(temp_.root() / "other"));
    EXPECT_EQ(rime.calls("startup"), 1);
    EXPECT_EQ((*first)->startup_ms(), 123);

    // Resets the pointer inside the result, giving up this handle's share. The second handle still
    // holds the core, so no shutdown follows yet.
    first->reset();
    EXPECT_EQ(rime.calls("shutdown"), 0);
    second->reset();
    EXPECT_EQ(rime.calls("shutdown"), 1);

    // A new life starts the bridge again.
    auto third = start();
    ASSERT_TRUE(third);
    EXPECT_EQ(rime.calls("startup"), 2);
    third->reset();
    EXPECT_EQ(rime.calls("shutdown"), 2);
}

TEST_F(ImeEngineTest, HandleCellsDriveTheDrop) {
    testing::TestRime rime;
    auto engine = start();
    ASSERT_TRUE(engine);
    // Moved in, so the test keeps no share of its own and the frees alone decide when the core
    // ends.
    const std::uint64_t handle = abi::handle_of(std::move(*engine));
    CallStatus status{};
    // A clone has the same number but adds a reference, so each clone needs a free of its own.
    const std::uint64_t clone = tavik_clone_imeengine(handle, &status);
    EXPECT_EQ(clone, handle);
    tavik_free_imeengine(handle, &status);
    EXPECT_EQ(rime.calls("shutdown"), 0);  // a clone is the same handle's share
    tavik_free_imeengine(clone, &status);
    EXPECT_EQ(rime.calls("shutdown"), 1);
}

TEST_F(ImeEngineTest, StartFailures) {
    testing::TestRime rime;
    // The length of 4 keeps the null byte and the "x" after it. The path is refused before the
    // bridge is asked, hence no startup.
    auto r = ImeEngine::start(std::string("/s\0x", 4), user(), prebuilt());
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "路径含空字节");
    EXPECT_EQ(rime.calls("startup"), 0);

    rime.fail("startup");
    // An empty error text from the bridge is replaced by a general message; a non-empty one is
    // passed on unchanged.
    rime.set_last_error("");
    r = start();
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "librime 调用失败");
    rime.set_last_error("方案目录坏了");
    EXPECT_EQ(message(start().error()), "方案目录坏了");

    rime.fail("startup", false);
    auto ok = start();
    ASSERT_TRUE(ok);
    // Two refused startups and one that worked. A failed start leaves no core behind, so the next
    // one tries again.
    EXPECT_EQ(rime.calls("startup"), 3);
}

// The locks are to be taken in the order bridge, fuzzy, fix, association. The first block follows
// it and reports nothing; the second takes the fuzzy lock while holding the fix lock and gives one
// report, naming the lock being taken and then the one held.
TEST_F(ImeEngineTest, EngineLocksFollowTheirOrder) {
    testing::TestRime rime;
    auto engine = start();
    ASSERT_TRUE(engine);
    if (!base::lock_order_checked()) GTEST_SKIP() << "lock order is checked in debug builds only";
    std::vector<std::pair<std::string, std::string>> violations;
    auto previous = base::set_lock_order_handler(
        [&](std::string_view taking, std::string_view held) { violations.emplace_back(taking, held); });
    EngineCore& core = *(*engine)->core();
    {
        std::lock_guard a(core.bridge), b(core.fuzzy_lock), c(core.fix_lock), d(core.association_lock);
    }
    EXPECT_TRUE(violations.empty());
    {
        std::lock_guard a(core.fix_lock), b(core.fuzzy_lock);
    }
    // The handler refers to the local `violations`, so the previous one has to be put back before
    // the test ends.
    base::set_lock_order_handler(previous);
    EXPECT_EQ(violations, (std::vector<std::pair<std::string, std::string>>{{"模糊音", "纠错状态"}}));
}

// The callback runs with the bridge and the fix lock both held, so it can change the state without
// locking, and must not take a lock that comes earlier in the order.
TEST_F(ImeEngineTest, FixStateCallHoldsBothLocksAndAssociationClears) {
    testing::TestRime rime;
    auto engine = start();
    ASSERT_TRUE(engine);
    EngineCore& core = *(*engine)->core();
    (*engine)->with_fix_state([&](FixState& fix) {
        EXPECT_TRUE(core.bridge.held_by_this_thread());
        EXPECT_TRUE(core.fix_lock.held_by_this_thread());
        fix.decoder_paused = true;
    });
    EXPECT_TRUE(core.fix.decoder_paused);
    EXPECT_FALSE(core.fix_lock.held_by_this_thread());
    core.association = {"我们", "你"};
    core.clear_association();
    EXPECT_TRUE(core.association.empty());
}

// The engine's entries on the static core: the constructor, a method, argument failures and the
// handle's reference.
TEST_F(ImeEngineTest, EngineEntries) {
    testing::TestRime rime;
    rime.set_startup_ms(77);
    CallStatus status{};
    const std::string dirs[] = {shared().string(), user().string(), prebuilt().string()};
    const std::uint64_t handle = tavik_imeengine_start(abi::make_buffer(dirs[0]), abi::make_buffer(dirs[1]),
                                                       abi::make_buffer(dirs[2]), &status);
    ASSERT_EQ(status.code, TAVIK_CALL_SUCCESS);
    ASSERT_NE(handle, 0u);
    // The entry uses up the reference it is given, so each call gets a fresh clone and `handle`
    // stays valid for the next.
    EXPECT_EQ(tavik_imeengine_startup_ms(tavik_clone_imeengine(handle, &status), &status), 77);

    // One piece guessed as 好 (score -1), Simplified.
    const std::string pieces = "00000001 00000001 00000000 00000000 00000000 00000001 00 00";
    const std::string guesses = "00000001 00000001 00000003 E5A5BD BF800000";
    const CoreBuffer result = tavik_imeengine_handwriting_candidates(
        tavik_clone_imeengine(handle, &status), abi::buf(pieces), abi::buf(guesses), abi::buf("00000001"), &status);
    EXPECT_EQ(status.code, TAVIK_CALL_SUCCESS);
    // The expected result comes from calling the same function directly with equal input.
    // Comparing the encoded bytes then tests only what the entry adds: decoding arguments and
    // encoding the answer.
    const BridgeConverter converter(user().string());
    const auto want = handwriting::candidates({HandwritingPiece{{0}, 0, 0, 1, false, false}},
                                              {{HandwritingGuess{"好", -1.0f}}}, TextForm::Simplified,
                                              LanguageContext{published_word_model(), &converter});
    // Guards the comparison below, which two empty results would also satisfy.
    ASSERT_FALSE(want.candidates.empty());
    EXPECT_EQ(abi::bytes_and_free(result), wire::encode_whole(want).value());

    // A bad form: status 2 naming it, and the clone's reference is released all the same.
    const CoreBuffer refused = tavik_imeengine_handwriting_candidates(
        tavik_clone_imeengine(handle, &status), abi::buf(pieces), abi::buf(guesses), abi::buf("00000009"), &status);
    // An argument that cannot be decoded has a status code different from an error returned by the
    // engine, which the next test covers.
    EXPECT_EQ(status.code, TAVIK_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(refused.length, 0u);
    abi::free_buffer(refused);
    EXPECT_EQ(abi::text_and_free(status.errorBuffer), "Failed to convert arg 'form':\nInvalid TextForm enum value: 9");
    tavik_free_imeengine(handle, &status);
    // One free is enough to shut down, which proves that both calls, the refused one included,
    // released their clones.
    EXPECT_EQ(rime.calls("shutdown"), 1);
}

TEST_F(ImeEngineTest, StartEntryReportsTheEngineError) {
    testing::TestRime rime;
    rime.fail("startup");
    rime.set_last_error("方案目录坏了");
    CallStatus status{};
    const std::uint64_t handle = tavik_imeengine_start(abi::make_buffer(shared().string()),
                                                       abi::make_buffer(user().string()),
                                                       abi::make_buffer(prebuilt().string()), &status);
    // A failed start yields the null handle, so there is nothing to free. The error travels in the
    // status buffer with its length in bytes: six characters of three UTF-8 bytes each make 18, or
    // hexadecimal 12.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(status.code, TAVIK_CALL_ERROR);
    // Failed (tag 1) and its message.
    EXPECT_EQ(abi::bytes_and_free(status.errorBuffer), tavik::testing::hex("00000001 00000012 E696B9E6A188E79BAEE5BD95E59D8FE4BA86"));
}

// File sizes are summed through all levels: 100 + 20 + 3 = 123. An empty folder adds nothing, and
// a missing one gives 0 rather than an error.
TEST_F(ImeEngineTest, DirBytes) {
    EXPECT_EQ(dir_bytes(temp_.root() / "missing"), 0u);
    const fs::path tree = temp_.root() / "tree";
    write(tree / "a.userdb" / "data", std::string(100, 'x'));
    write(tree / "a.userdb" / "deeper" / "more", std::string(20, 'y'));
    write(tree / "top", std::string(3, 'z'));
    fs::create_directories(tree / "empty");
    EXPECT_EQ(dir_bytes(tree), 123u);

    // A link to the tree's own parent is counted by its own length and never entered.
    const std::string target = tree.parent_path().string();
    // Following this link would lead back into the tree without end. Its own size is the length of
    // the path it stores, hence the sum below.
    fs::create_directory_symlink(target, tree / "a.userdb" / "up");
    EXPECT_EQ(dir_bytes(tree), 123u + target.size());
}

}  // namespace
}  // namespace tavik::core
