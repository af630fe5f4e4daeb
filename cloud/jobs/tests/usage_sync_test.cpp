// Usage sync against a fake service port, on virtual time.
#include "cloud/jobs/usage_sync.h"

#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "platform/account/local_account.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavik::cloud {
namespace {

using platform::LocalAccount;
using platform::UsageStats;
using Kind = UsageStats::Kind;

// The fake answers inside the call, so a pass, a refresh or a clear that reaches it has finished
// by the time UsageSync returns to the test.
class FakeUsagePort final : public UsageSync::Port {
public:
    std::optional<bind::AccountInfo> signedIn;
    std::deque<CloudOutcome<bind::UsageReportOutcome>> reportAnswers;  // empty: recorded
    std::vector<std::pair<std::string, std::vector<bind::UsageRow>>> reports;
    // Runs after the batch is logged and before its answer, which is the moment a use can arrive
    // while a pass is in flight.
    std::function<void()> duringReport;
    std::vector<std::pair<std::string, std::string>> fetches;
    // Has no default, so a test that lets a refresh reach fetch must set it first: calling an
    // empty std::function throws.
    std::function<void(std::function<void(CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)>)> fetchAnswer;
    int clears = 0;
    std::optional<CloudError> clearError;

    std::optional<bind::AccountInfo> account() override { return signedIn; }
    void report(const std::string& requestId, const std::vector<bind::UsageRow>& rows,
                std::function<void(CloudOutcome<bind::UsageReportOutcome>)> done) override {
        reports.emplace_back(requestId, rows);
        if (duringReport) duringReport();
        if (reportAnswers.empty()) return done(bind::UsageReportOutcome::recorded);
        // The answer leaves the queue before done runs, because done may send the next batch and
        // re-enter report, which must find the following answer at the front.
        auto answer = std::move(reportAnswers.front());
        reportAnswers.pop_front();
        done(std::move(answer));
    }
    void fetch(const std::string& from, const std::string& to,
               std::function<void(CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)> done) override {
        fetches.emplace_back(from, to);
        fetchAnswer(std::move(done));
    }
    void clear(std::function<void(CloudOutcome<bool>)> done) override {
        ++clears;
        if (clearError) return done(base::failure(*clearError));
        done(true);
    }
};

// Puts UsageSync's process-wide state on a fake port and a manual clock, with user-1 signed in and
// on the matching partition. Time stands still until a test drives main.
class UsageSyncTest : public tavik::testing::TempContainerTest {
protected:
    UsageSyncTest() : scoped(main) {
        LocalAccount::setDefaultsOverride(std::make_shared<os::defaults::MemoryDefaults>());
        UsageSync::resetForTesting();
        UsageSync::setPortForTesting(port);
        UsageSync::setClockForTesting(&main);
        signIn("user-1");
    }
    // The port and clock live in static state that outlasts the fixture. The clock is a raw
    // pointer to main, so it has to be taken back here, before the members are destroyed.
    ~UsageSyncTest() override {
        UsageSync::setPortForTesting(nullptr);
        UsageSync::setClockForTesting(nullptr);
        UsageSync::resetForTesting();
        LocalAccount::setDefaultsOverride(std::nullopt);
    }
    // Moves the session's account and the local partition together. Tests that need the two to
    // disagree assign port->signedIn on its own.
    void signIn(const std::string& user) {
        port->signedIn = bind::AccountInfo{user, "s", "e@example.test"};
        ASSERT_TRUE(LocalAccount::setCurrentPartition(LocalAccount::partition(user)));
    }
    void use(Kind kind = Kind::voice, std::string_view text = "你好") {
        ASSERT_TRUE(UsageSync::record(kind, text, 3));
    }
    std::filesystem::path dir() { return *LocalAccount::directory(true); }

    // Serves as both clock and executor. It must stay declared above scoped, whose initialiser
    // takes it.
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    std::shared_ptr<FakeUsagePort> port = std::make_shared<FakeUsagePort>();
};

TEST_F(UsageSyncTest, PassesAreDebouncedFromTheStartOfTheLastPass) {
    use();  // the first pass after start runs at once
    main.run_pending();
    ASSERT_EQ(port->reports.size(), 1u);

    // Ten uses over 5,000 ms. The first schedules a pass for 60,000 ms after the previous one
    // began, and the other nine find it already scheduled.
    for (int i = 0; i < 10; ++i) {
        use();
        main.advance(500);
    }
    // 5,000 ms are already spent, so 54,999 more lands at 59,999, one short of the debounce.
    main.advance(60'000 - 5'000 - 1);
    EXPECT_EQ(port->reports.size(), 1u);
    main.advance(1);
    EXPECT_EQ(port->reports.size(), 2u);  // ten records, one pass

    // Counted from the first pass, the second began at 60,000, so a use at 80,000 waits the
    // remaining 40,000 and goes out at 120,000, not 60,000 after the use itself.
    main.advance(20'000);  // 20 s after that pass began
    use();
    main.advance(40'000 - 1);
    EXPECT_EQ(port->reports.size(), 2u);
    main.advance(1);
    EXPECT_EQ(port->reports.size(), 3u);
}

TEST_F(UsageSyncTest, RowsOfABook) {
    UsageStats::Book book;
    auto& late = book.days["2024-03-02"];
    // A zero or negative count does not by itself drop a row: write has no characters either and
    // disappears, while reply's -4 becomes 0 and its 5 characters keep it.
    late.counts = {{"voice", 2}, {"write", 0}, {"reply", -4}};
    late.chars = {{"voice", 10}, {"translate", 7}, {"reply", 5}};
    late.voiceSeconds = 9;
    auto& early = book.days["2024-03-01"];
    early.counts = {{"translate", 1}};
    early.voiceSeconds = -3;
    auto& empty = book.days["2024-02-28"];
    empty.voiceSeconds = 0;
    const std::vector<bind::UsageRow> expected = {
        {"2024-03-01", bind::UsageKind::translate, 1, 0, 0},
        {"2024-03-02", bind::UsageKind::voice, 2, 10, 9},
        {"2024-03-02", bind::UsageKind::translate, 0, 7, 0},
        {"2024-03-02", bind::UsageKind::reply, 0, 5, 0},
    };
    EXPECT_EQ(UsageSync::rows(book), expected);
}

TEST_F(UsageSyncTest, BookOfRowsAddsUpAndCaps) {
    const std::vector<bind::UsageRow> rows = {
        {"2024-03-01", bind::UsageKind::voice, 1, 5, 2},
        {"2024-03-01", bind::UsageKind::voice, 2, 6, 3},
        {"2024-03-01", bind::UsageKind::write, 4, UINT64_MAX, 0},
    };
    // The two voice rows merge to 1 + 2 uses, 5 + 6 characters and 2 + 3 seconds. The write row's
    // character figure does not fit a signed 64-bit value and is held at the maximum instead of
    // wrapping to -1.
    auto book = UsageSync::book(rows);
    const auto& day = book.days.at("2024-03-01");
    EXPECT_EQ(day.counts.at("voice"), 3);
    EXPECT_EQ(day.chars.at("voice"), 11);
    EXPECT_EQ(day.counts.at("write"), 4);
    EXPECT_EQ(day.chars.at("write"), INT64_MAX);
    EXPECT_EQ(day.voiceSeconds, 5);
}

TEST_F(UsageSyncTest, APassSettlesAtMostThreeBatches) {
    // Goes straight to UsageStats so that no pass is scheduled and the flush below is the one pass
    // that runs.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "一", 1, main.wall_ms(), os::locale::Calendar::current()));
    // Each report brings new use, so there is always another batch.
    port->duringReport = [&] {
        ASSERT_TRUE(UsageStats::record(Kind::write, "二", 0, main.wall_ms(), os::locale::Calendar::current()));
    };
    bool ended = false;
    UsageSync::flush([&] { ended = true; });
    EXPECT_TRUE(ended);
    EXPECT_EQ(port->reports.size(), 3u);
    // The use recorded during the third report is still waiting, so the limit postpones it and
    // does not lose it.
    EXPECT_TRUE(UsageStats::nextBatch(dir(), [] { return std::string("later"); }));
}

TEST_F(UsageSyncTest, UnsettledBatchesAreSentAgainUnderTheSameId) {
    ASSERT_TRUE(UsageStats::record(Kind::voice, "一二", 1, main.wall_ms(), os::locale::Calendar::current()));
    // One answer for each of the first three passes: offline and unsupported keep the batch for
    // the next pass, while invalid settles it just as recorded would.
    port->reportAnswers.push_back(base::failure(CloudError(bind::ServiceError{bind::ServiceError::Offline{}})));
    port->reportAnswers.push_back(bind::UsageReportOutcome::unsupported);
    port->reportAnswers.push_back(bind::UsageReportOutcome::invalid);
    for (int i = 0; i < 4; ++i) UsageSync::flush();
    ASSERT_EQ(port->reports.size(), 3u);  // the fourth pass found nothing left
    EXPECT_EQ(port->reports[0].first, port->reports[1].first);
    EXPECT_EQ(port->reports[1].first, port->reports[2].first);
    EXPECT_EQ(port->reports[0].first.size(), 36u);
    EXPECT_EQ(port->reports[0].second.size(), 1u);
}

TEST_F(UsageSyncTest, AnotherPartitionIsNeitherSentFetchedNorCleared) {
    use();
    main.run_pending();
    const auto reportsBefore = port->reports.size();
    // The signed-in user changed, but the partition did not follow yet.
    port->signedIn = bind::AccountInfo{"user-2", "s", "e"};
    // Counted in user-1's book, since that partition is still current; the pass it schedules runs
    // but finds no directory owned by user-2.
    use();
    main.advance(60'000);
    EXPECT_EQ(port->reports.size(), reportsBefore);

    bool answered = false;
    // This answer would also end in false, so the empty fetches list below is what shows that the
    // service was not asked.
    port->fetchAnswer = [](auto done) { done(std::optional<std::vector<bind::UsageRow>>{}); };
    UsageSync::refresh(main.wall_ms(), os::locale::Calendar::current(), [&](bool ok) { answered = !ok; });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(port->fetches.empty());

    std::optional<base::Result<void, CloudError>> cleared;
    UsageSync::clear([&](auto r) { cleared = std::move(r); });
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(*cleared);  // refused, not reported as done
    EXPECT_EQ(port->clears, 0);
    EXPECT_TRUE(std::filesystem::exists(dir() / "usage-stats.json"));  // user-1's figures stay
}

TEST_F(UsageSyncTest, ClearDeletesInTheCloudThenLocally) {
    use();
    port->clearError = CloudError(bind::ServiceError{bind::ServiceError::Offline{}});
    std::optional<base::Result<void, CloudError>> r;
    UsageSync::clear([&](auto x) { r = std::move(x); });
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(std::filesystem::exists(dir() / "usage-stats.json"));

    port->clearError.reset();
    r.reset();
    UsageSync::clear([&](auto x) { r = std::move(x); });
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(port->clears, 2);
    EXPECT_FALSE(std::filesystem::exists(dir() / "usage-stats.json"));
}

TEST_F(UsageSyncTest, ClearWithNobodySignedInTouchesOnlyTheGuest) {
    use();
    port->signedIn.reset();  // signed out, partition not switched back yet
    std::optional<base::Result<void, CloudError>> r;
    UsageSync::clear([&](auto x) { r = std::move(x); });
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(std::filesystem::exists(dir() / "usage-stats.json"));

    // After this the guest partition is current, so the next use and the last dir() belong to the
    // guest and not to user-1.
    LocalAccount::lock();
    use();
    r.reset();
    UsageSync::clear([&](auto x) { r = std::move(x); });
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(port->clears, 0);
    EXPECT_FALSE(std::filesystem::exists(dir() / "usage-stats.json"));
}

TEST_F(UsageSyncTest, RefreshAsksForTheLast998DaysAndStoresTheCopy) {
    auto utc = *os::locale::Calendar::make("UTC", os::locale::Weekday::monday);
    const std::int64_t now = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
    port->fetchAnswer = [](auto done) {
        done(std::optional<std::vector<bind::UsageRow>>{{{"2023-11-14", bind::UsageKind::voice, 2, 8, 4}}});
    };
    std::optional<bool> stored;
    UsageSync::refresh(now, utc, [&](bool ok) { stored = ok; });
    ASSERT_EQ(port->fetches.size(), 1u);
    EXPECT_EQ(port->fetches[0], std::make_pair(std::string("2021-02-19"), std::string("2023-11-15")));
    EXPECT_EQ(stored, true);
    // The stamp is the now given to refresh, not the clock's time.
    EXPECT_EQ(UsageStats::cloudFetchedAt(dir()), now);
}

TEST_F(UsageSyncTest, RefreshDropsFiguresOfAnAccountThatChangedMeanwhile) {
    port->fetchAnswer = [&](auto done) {
        // The partition changes while the request is open, so the directory refresh resolves again
        // differs from the one it started with.
        signIn("user-2");
        done(std::optional<std::vector<bind::UsageRow>>{{{"2023-11-14", bind::UsageKind::voice, 2, 8, 4}}});
    };
    // Taken before the refresh, because dir() follows the current partition and will point at
    // user-2 afterwards.
    const auto firstDir = dir();
    std::optional<bool> stored;
    UsageSync::refresh(main.wall_ms(), os::locale::Calendar::current(), [&](bool ok) { stored = ok; });
    EXPECT_EQ(stored, false);
    EXPECT_FALSE(UsageStats::cloudFetchedAt(firstDir));
    EXPECT_FALSE(UsageStats::cloudFetchedAt(dir()));
}

TEST_F(UsageSyncTest, RecordForAnotherUserIsDropped) {
    EXPECT_FALSE(UsageSync::recordFor("user-2", Kind::voice, "你好", 1));
    EXPECT_FALSE(std::filesystem::exists(dir() / "usage-stats.json"));
    EXPECT_TRUE(UsageSync::recordFor("user-1", Kind::voice, "你好", 1));
    EXPECT_TRUE(std::filesystem::exists(dir() / "usage-stats.json"));
}

}  // namespace
}  // namespace tavik::cloud
