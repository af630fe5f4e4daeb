/*
 * Exercises the file helpers on a real file system: atomic writes, temporary names, reads,
 * directory creation, moving a file aside and locks. The fixture creates a directory "d" for the
 * tests to work in, and names_in lists it to show what an operation left behind. Tests that depend
 * on the umask set it and put it back at the end. The lock tests need a second holder, so one uses
 * a thread and the other a forked child, with a promise or pipes fixing the order of the steps.
 */
#include "os/files/files.h"

#include "testing/temp_container.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace tavik::os::files {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type bits and keeps the permissions together with the set-id and sticky
// bits.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class FilesTest : public tavik::testing::TempContainerTest {
protected:
    fs::path dir() const { return temp_.root() / "d"; }
    void SetUp() override { ASSERT_TRUE(ensure_directory(dir()).ok()); }
};

TEST_F(FilesTest, AtomicWriteReplacesWithTheRequestedModeAndLeavesNoTemporary) {
    // This umask would cut 0644 down to 0600, so the second case passes only if the requested mode
    // is applied in spite of it.
    mode_t old_umask = ::umask(077);
    struct Case { mode_t mode; std::string bytes; };
    // Each case overwrites the one before, so the mode must come from the request and not from the
    // file being replaced. The length 13 is given because the literal holds a zero byte, at which
    // the string would otherwise end.
    for (const Case& c : {Case{0600, "first"}, Case{0644, std::string("second\0binary", 13)}, Case{0600, ""}}) {
        auto r = write_atomically(dir() / "a.json", c.bytes, c.mode);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(read_file(dir() / "a.json").value(), c.bytes);
        EXPECT_EQ(mode_of(dir() / "a.json"), c.mode);
        EXPECT_EQ(names_in(dir()), std::set<std::string>{"a.json"});
    }
    ::umask(old_umask);
}

TEST_F(FilesTest, FailedWriteKeepsTheOldTargetAndRemovesTheTemporary) {
    // The target is a directory: the rename fails after the temporary was written.
    ASSERT_TRUE(ensure_directory(dir() / "target").ok());
    ASSERT_TRUE(write_atomically(dir() / "target" / "inside", "keep").ok());
    auto r = write_atomically(dir() / "target", "new");
    ASSERT_FALSE(r.ok());
    // The message has to name the target the caller asked for, not just the temporary.
    EXPECT_NE(r.error().message.find((dir() / "target").string()), std::string::npos) << r.error().message;
    EXPECT_EQ(names_in(dir()), std::set<std::string>{"target"});
    EXPECT_EQ(read_file(dir() / "target" / "inside").value(), "keep");

    // The directory is missing.
    auto missing = write_atomically(dir() / "nowhere" / "x", "new");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(FilesTest, FailedWriteInAReadOnlyDirectoryKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    ASSERT_TRUE(write_atomically(dir() / "a", "old").ok());
    // Mode 0500 still allows listing and reading, but no new entry, so the temporary cannot be
    // created beside the target.
    ASSERT_EQ(::chmod(dir().c_str(), 0500), 0);
    auto r = write_atomically(dir() / "a", "new");
    ::chmod(dir().c_str(), 0700);
    // Checked only after the permissions are back: a failed ASSERT returns at once and would leave
    // the directory read-only.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, EACCES);
    EXPECT_EQ(read_file(dir() / "a").value(), "old");
    EXPECT_EQ(names_in(dir()), std::set<std::string>{"a"});
}

TEST_F(FilesTest, TemporaryNamesAreUniqueAndStayBesideTheTarget) {
    fs::path a = temporary_path_for(dir() / "x.json");
    fs::path b = temporary_path_for(dir() / "x.json");
    // Same target and same process, so the process id alone cannot make the names differ.
    EXPECT_NE(a, b);
    // A rename is atomic only within one file system, hence the same directory.
    EXPECT_EQ(a.parent_path(), dir());
    std::string name = a.filename().string();
    std::string prefix = "x.json." + std::to_string(::getpid()) + "-";
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
}

TEST_F(FilesTest, ReadingAMissingFileReportsEnoentAndThePath) {
    auto r = read_file(dir() / "absent");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_NE(r.error().message.find("absent"), std::string::npos);
}

TEST_F(FilesTest, EnsureDirectoryCreatesParentsWithTheModeAndKeepsExistingOnes) {
    mode_t old_umask = ::umask(022);
    // Differs from the 0700 expected for new directories, so a change to the existing one would
    // show.
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    // Three levels are missing here, and the trailing slash must not add a further one or fail.
    ASSERT_TRUE(ensure_directory(dir() / "a" / "b" / "c/").ok());
    EXPECT_EQ(mode_of(dir() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir() / "a" / "b" / "c"), 0700u);
    EXPECT_EQ(mode_of(dir()), 0755u);  // existing: untouched
    ASSERT_TRUE(ensure_directory(dir() / "a" / "b").ok());
    ASSERT_TRUE(ensure_directory(dir() / "s", 0750).ok());
    EXPECT_EQ(mode_of(dir() / "s"), 0750u);
    ::umask(old_umask);

    ASSERT_TRUE(write_atomically(dir() / "file", "x").ok());
    auto r = ensure_directory(dir() / "file" / "sub");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ENOTDIR);
}

TEST_F(FilesTest, MoveAsideNamesByTimeAndNeverReplacesAnEarlierCopy) {
    ASSERT_TRUE(write_atomically(dir() / "history.json", "one").ok());
    auto first = move_aside(dir() / "history.json", 1700000000123);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value(), dir() / "history.json.corrupt-1700000000123");

    ASSERT_TRUE(write_atomically(dir() / "history.json", "two").ok());
    // The same time again forces a name collision, which is resolved by the suffix "-1".
    auto second = move_aside(dir() / "history.json", 1700000000123);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), dir() / "history.json.corrupt-1700000000123-1");
    EXPECT_EQ(read_file(first.value()).value(), "one");
    EXPECT_EQ(read_file(second.value()).value(), "two");
    EXPECT_FALSE(fs::exists(dir() / "history.json"));

    // Both earlier calls moved the source away, so nothing is left to move.
    EXPECT_EQ(move_aside(dir() / "history.json", 1).error().code, ENOENT);
}

TEST_F(FilesTest, FileLockExcludesAnotherThreadUntilReleased) {
    fs::path path = dir() / "service.lock";
    auto held = FileLock::acquire(path);
    ASSERT_TRUE(held.ok()) << held.error().message;
    EXPECT_EQ(mode_of(path), 0600u);

    std::atomic<bool> released{false};
    // Keeps the main thread from releasing the lock before the other thread has made its attempt.
    std::promise<void> tried;
    bool try_was_refused = false;
    bool saw_release_first = false;
    std::thread other([&] {
        {
            auto attempt = FileLock::try_acquire(path);
            // A lock held elsewhere is a successful result without a value, not an error.
            try_was_refused = attempt.ok() && !attempt.value().has_value();
        }
        tried.set_value();
        auto blocking = FileLock::acquire(path);  // waits for the release below
        // The flag is set before the lock is released, so an acquire that got through too early
        // would read false here.
        saw_release_first = blocking.ok() && released.load();
    });
    tried.get_future().wait();
    // The other thread may or may not have reached the blocking call; either way it must not pass it.
    released = true;
    // Releasing through the moved-to object shows that ownership went along with the move.
    FileLock moved = std::move(held.value());
    moved.release();
    other.join();
    EXPECT_TRUE(try_was_refused);
    EXPECT_TRUE(saw_release_first);
    // The other thread's lock ended with its scope, so after join the file must be free again.
    auto again = FileLock::try_acquire(path);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().has_value());
}

TEST_F(FilesTest, FileLockExcludesAnotherProcess) {
    fs::path path = dir() / "outbox.lock";
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child drops its copy of the write end; otherwise its read below would never see end of
    // file when the parent closes the other copy. It leaves by _exit, so it runs none of the test
    // framework's remaining code.
    if (pid == 0) {
        ::close(to_child[1]);
        auto lock = FileLock::acquire(path);
        char c = lock.ok() ? 'L' : 'E';
        (void)!::write(to_parent[1], &c, 1);
        (void)!::read(to_child[0], &c, 1);  // hold until the parent says so
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the attempt below surely meets a lock that is
    // already held.
    ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    auto attempt = FileLock::try_acquire(path);
    ASSERT_TRUE(attempt.ok());
    EXPECT_FALSE(attempt.value().has_value());
    ::close(to_child[1]);  // the child ends, which releases its lock
    // Blocking on purpose: the child may still be on its way out.
    auto after = FileLock::acquire(path);
    EXPECT_TRUE(after.ok());
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    for (int fd : {to_child[0], to_parent[0], to_parent[1]}) ::close(fd);
}

}  // namespace
}  // namespace tavik::os::files
