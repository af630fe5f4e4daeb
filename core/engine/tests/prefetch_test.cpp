/*
 * Checks the prefetcher against real files in a temporary directory: which schema lines name files
 * or dependencies, how those become an ordered target list, what warming does with unusual files,
 * and how runs share work. The fixture writes small schemas and data files, and the tests drive
 * the scan, the target list, the warming and the background start in turn. Two tests park a run
 * inside the warm hook, so its state can be inspected while a file is still in flight. The hook
 * outlives the test that set it, so it has to be cleared again.
 */
#include "core/engine/prefetch.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_container.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;

TEST(SchemaScan, FindsDictionariesAndDependencies) {
    // Mixes edge cases in one text. A space before the colon makes "dictionary :spaced" no key, a
    // "#" stays part of the value, and "language:" without a value names no file. A blank line or
    // another key ends a dependency list, so after_blank and after_key are dropped.
    const auto scan = scan_schema(
        "schema:\r\n"
        "  schema_id: tavik_pinyin\r\n"
        "  dependencies:\n"
        "    - tavik_pinyin_fix\n"
        "    - \"tavik_cangjie\"\n"
        "translator:\n"
        "  dictionary: tavik_pinyin\n"
        "  prism: \"tavik_pinyin_prism\"\n"
        "  language: tavik_lm   \n"
        "  dictionary :spaced\n"
        "  prism: x # a comment\n"
        "  language:\n"
        "    - not_a_dependency\n"
        "dependencies:\n"
        "  - one\n"
        "\n"
        "  - after_blank\n"
        "dependencies:\n"
        "  - two\n"
        "  dictionary: d2\n"
        "  - after_key\n");
    EXPECT_EQ(scan.dependencies, (std::vector<std::string>{"tavik_pinyin_fix", "tavik_cangjie", "one", "two"}));
    // The key picks the suffix: dictionary gives .table.bin, prism gives .prism.bin, language
    // gives .gram. Order is that of the text.
    EXPECT_EQ(scan.files, (std::vector<std::string>{"tavik_pinyin.table.bin", "tavik_pinyin_prism.prism.bin",
                                                    "tavik_lm.gram", "x # a comment.prism.bin", "d2.table.bin"}));
}

class PrefetchTest : public testing::TempContainerTest {
protected:
    fs::path dir() const { return temp_.root(); }
    fs::path file(const std::string& name, std::size_t size) {
        // The unnamed stream closes at the end of this statement, so the file has its full size
        // before the path is returned.
        std::ofstream(dir() / name, std::ios::binary) << std::string(size, 'x');
        return dir() / name;
    }
    void schema(const std::string& id, const std::string& text) { std::ofstream(dir() / (id + ".schema.yaml")) << text; }
};

TEST_F(PrefetchTest, TargetsFollowDependenciesSmallestFirstOncePerFile) {
    schema("main", "dependencies:\n  - tavik_pinyin_fix\n  - \"tavik_cangjie\"\ndictionary: big\nprism: missing\n");
    // Points back at main, so the walk over dependencies must end despite the cycle.
    schema("tavik_pinyin_fix", "dictionary: small\nlanguage: same_b\ndependencies:\n  - main\n");
    schema("tavik_cangjie", "dictionary: big\nlanguage: same_a\n");
    schema("other", "dictionary: small\n");
    // Sizes decide the order: 2, 5, 5, 10. At the tie same_a comes before same_b, although same_b
    // is reached first through main's dependencies.
    const auto big = file("big.table.bin", 10);
    const auto small = file("small.table.bin", 2);
    const auto a = file("same_a.gram", 5);
    const auto b = file("same_b.gram", 5);
    ::mkfifo((dir() / "fifo.gram").c_str(), 0600);
    schema("fifo", "language: fifo\n");

    // small and big are each named twice but listed once. The missing prism, the empty id and the
    // FIFO add nothing.
    EXPECT_EQ(prefetch_targets({"main", "", "other", "fifo"}, dir()), (std::vector<fs::path>{small, a, b, big}));
    EXPECT_TRUE(prefetch_targets({"", "absent"}, dir()).empty());
}

TEST_F(PrefetchTest, WarmingSkipsWhatIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
    warm_file(dir() / "fifo");  // opened non-blocking and refused: returns at once
    warm_file(dir() / "missing");
    warm_file(file("empty", 0));
    warm_file(file("full", 10000));
    schema("s", "dictionary: fifo_dict\n");
    ASSERT_EQ(::mkfifo((dir() / "fifo_dict.table.bin").c_str(), 0600), 0);
    // Runs on this thread, so the check below already sees the finished state: the refused FIFO is
    // not left marked as in flight.
    prefetch_schemas({"s"}, dir());
    EXPECT_TRUE(prefetch_in_flight().empty());
}

TEST_F(PrefetchTest, ASecondPrefetchSkipsWhatTheFirstIsWarming) {
    schema("first", "dictionary: a\n");
    schema("second", "dictionary: a\nprism: b\n");
    const auto a = file("a.table.bin", 100);
    const auto b = file("b.prism.bin", 50);

    std::promise<void> holding, release;
    // The hook captures the gate by copy, which a plain future would not allow.
    std::shared_future<void> gate = release.get_future().share();
    std::mutex m;
    std::vector<fs::path> warmed;
    std::atomic<bool> held{false};
    set_warm_hook_for_testing([&, gate](const fs::path& p) {
        {
            // The lock ends before the wait below. Held any longer, it would block the second
            // run's hook while the first is parked.
            std::lock_guard lock(m);
            warmed.push_back(p);
        }
        // exchange returns the old value, so just the first call parks. The second run's call for
        // b passes through; parked on this thread, it could never reach the release.
        if (!held.exchange(true)) {  // the first run, inside its warming of a
            holding.set_value();
            gate.wait();
        }
    });
    std::thread first([&] { prefetch_schemas({"first"}, dir()); });
    // From here on the first run is known to be inside its warming of a.
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(prefetch_in_flight(), std::vector<fs::path>{a});

    // Returns while a is still held: a file in flight is skipped, not waited for.
    prefetch_schemas({"second"}, dir());
    {
        std::lock_guard lock(m);
        EXPECT_EQ(warmed, (std::vector<fs::path>{a, b}));  // the second warmed only b
    }
    // Must come before the join, which would otherwise wait for a parked thread.
    release.set_value();
    first.join();
    EXPECT_TRUE(prefetch_in_flight().empty());

    // Finished files are not remembered: a third run warms a again.
    prefetch_schemas({"first"}, dir());
    // The hook refers to locals of this test, so it is removed before they go.
    set_warm_hook_for_testing({});
    EXPECT_EQ(warmed.back(), a);
    EXPECT_EQ(warmed.size(), 3u);
}

// The prefetch thread runs at nice 10, so on a loaded machine it may reach the hook late. Its
// state is shared with the hook, so a late or a second call finds it alive, and the test's end
// releases the gate and removes the hook on every path: a failed wait ends the test, never hangs it.
TEST_F(PrefetchTest, BackgroundThreadIsNamedAndRunsAtUtilityPriority) {
    schema("s", "dictionary: a\n");
    const fs::path a = file("a.table.bin", 10);
    struct Held {
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, released = false;
        // Outside the nice range of -20 to 19, so an unset value cannot pass the check for 10.
        int nice = -100;
    };
    auto held = std::make_shared<Held>();
    set_warm_hook_for_testing([held, a](const fs::path& p) {
        if (p != a) return;
        std::unique_lock lock(held->m);
        // On Linux the nice value belongs to a thread, so it is read here, on the prefetch thread
        // itself.
        held->nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        held->holding = true;
        held->cv.notify_all();
        // Waiting gives up the mutex, so the test can read nice, and keeps the thread alive while
        // its name is looked up.
        held->cv.wait(lock, [&] { return held->released; });
    });
    // Declared before the test's own lock, so it is destroyed after it. The destructor can then
    // take the mutex without blocking on its own thread.
    struct End {
        std::shared_ptr<Held> held;
        ~End() {
            set_warm_hook_for_testing({});
            std::lock_guard lock(held->m);
            held->released = true;
            held->cv.notify_all();
        }
    } end{held};

    schemas_in_background({"s"}, dir().string());
    std::unique_lock lock(held->m);
    // The predicate also covers a hook that got there before this wait began.
    ASSERT_TRUE(held->cv.wait_for(lock, std::chrono::seconds(30), [&] { return held->holding; }))
        << "the prefetch thread did not reach its first file";
    int named = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 bytes of a thread name, exactly the length of this one.
        if (name == "tavik-dict-pref") ++named;
    }
    EXPECT_EQ(named, 1);
    EXPECT_GE(held->nice, 10);
}

}  // namespace
}  // namespace tavik::core
