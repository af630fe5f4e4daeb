// Usage book, upload batches, cloud copy and summary. Day keys and instants below were worked out
// by hand from the calendar (and checked with Python's zoneinfo), not by the code under test.
#include "platform/usage/usage_stats.h"

#include "os/files/files.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::platform {
namespace {
namespace fs = std::filesystem;
using os::locale::Calendar;
using os::locale::Weekday;
using Kind = UsageStats::Kind;
using Day = UsageStats::Day;
using Days = UsageStats::Days;

// The result is dereferenced unchecked, so the zone name has to be a valid one. The first weekday
// matters to the tests that look at weeks and heatmap rows.
Calendar cal(const char* zone, Weekday first = Weekday::monday) { return *Calendar::make(zone, first); }

constexpr std::int64_t kWedShanghai = 1715738400000;  // 2024-05-15T02:00Z: Wed 10:00 Shanghai, Tue 22:00 New York

// Builds a day with voice use only. Both map entries are created even when their value is zero.
Day day(std::int64_t voiceCount, std::int64_t voiceChars, std::int64_t seconds = 0) {
    Day d;
    d.counts["voice"] = voiceCount;
    d.chars["voice"] = voiceChars;
    d.voiceSeconds = seconds;
    return d;
}

// Runs each test against the guest account's directory in a temporary container.
class UsageStatsTest : public tavik::testing::TempContainerTest {
protected:
    fs::path dir() const { return temp_.container() / "accounts" / "guest"; }
    // A failed read gives "<missing>", so a comparison with the expected bytes fails visibly.
    static std::string slurp(const fs::path& p) {
        auto r = os::files::read_file(p);
        return r ? r.value() : std::string("<missing>");
    }
    // Plants a file directly, bypassing UsageStats. Parent directories are made first, and binary
    // mode keeps the bytes exactly as given.
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // The override is static state and would otherwise send the next test's book to this test's
    // path.
    void TearDown() override { UsageStats::setFileOverride(std::nullopt); }
};

TEST_F(UsageStatsTest, RecordCountsScalarsWithoutBlanks) {
    auto sh = cal("Asia/Shanghai");
    // U+3000 is the ideographic space and counts as blank like the ASCII ones. A text of blanks
    // alone is no use at all: no file appears, and its 30 seconds are dropped.
    ASSERT_TRUE(UsageStats::record(Kind::voice, " \t\n\u3000", 30, kWedShanghai, sh).ok());
    EXPECT_FALSE(fs::exists(dir() / "usage-stats.json"));  // nothing at all, seconds included

    ASSERT_TRUE(UsageStats::record(Kind::voice, "你好 世界", 12, kWedShanghai, sh).ok());
    ASSERT_TRUE(UsageStats::record(Kind::voice, "\U0001F44D\U0001F3FD", -5, kWedShanghai, sh).ok());  // base + skin tone
    ASSERT_TRUE(UsageStats::record(Kind::translate, "ok", 0, kWedShanghai, sh).ok());
    auto book = UsageStats::load();
    ASSERT_EQ(book.days.size(), 1u);
    const Day& d = book.days.at("2024-05-15");
    EXPECT_EQ(d.count(Kind::voice), 2);
    // Four scalars from the first text, its space left out, and two from the emoji, whose skin
    // tone is a scalar of its own.
    EXPECT_EQ(d.charCount(Kind::voice), 6);
    EXPECT_EQ(d.count(Kind::translate), 1);
    // The second use passed -5 seconds, which must not reduce the 12 already recorded.
    EXPECT_EQ(d.voiceSeconds, 12);
    // The same instant is still the 14th in New York.
    ASSERT_TRUE(UsageStats::record(Kind::reply, "x", 0, kWedShanghai, cal("America/New_York")).ok());
    // The calendar passed to record() decides the day, so one instant can fall under two different
    // keys.
    EXPECT_EQ(UsageStats::load().days.count("2024-05-14"), 1u);
}

TEST_F(UsageStatsTest, BookKeepsTheNewest800Days) {
    auto utc = cal("Etc/UTC");
    UsageStats::Book book;
    // 800 days ending 2024-05-14 (UTC): 2022-03-07 ... 2024-05-14.
    for (int i = 0; i < 800; ++i) book.days[UsageStats::dayKey(1715644800000 - std::int64_t(i) * 86400000, utc)] = day(1, 1);
    // The fill steps back in whole days of 86,400,000 ms, which is exact in UTC. The count proves
    // that no two steps shared a key.
    ASSERT_EQ(book.days.size(), 800u);
    // Keys in year-month-day form sort as text in date order, so begin() is the oldest day.
    ASSERT_EQ(book.days.begin()->first, "2022-03-07");
    // The full book is planted in a single write, so the first record() below already meets the
    // limit.
    put(dir() / "usage-stats.json", *UsageStats::encodeBook(book));

    // Adding to a day that is already there leaves the count at 800, so nothing may be pruned.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "a", 0, 1715644800000, utc).ok());  // an existing day
    EXPECT_EQ(UsageStats::load().days.size(), 800u);
    EXPECT_EQ(UsageStats::load().days.begin()->first, "2022-03-07");
    // In UTC this instant is 2024-05-15, the 801st day. The oldest, 2022-03-07, has to go.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "a", 0, kWedShanghai, utc).ok());  // a new day
    auto after = UsageStats::load();
    EXPECT_EQ(after.days.size(), 800u);
    EXPECT_EQ(after.days.begin()->first, "2022-03-08");
    // The new day is itself the oldest of 801, so it is the one removed. The call still reports
    // success.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "a", 0, 0, utc).ok());  // 1970: pruned at once
    EXPECT_EQ(UsageStats::load().days.count("1970-01-01"), 0u);
}

TEST_F(UsageStatsTest, UndecodableBookIsMovedAsideNotOverwritten) {
    put(dir() / "usage-stats.json", "{not json");
    // An unreadable book loads as an empty one and not as an error.
    EXPECT_TRUE(UsageStats::load().days.empty());
    ASSERT_TRUE(UsageStats::record(Kind::voice, "abc", 0, kWedShanghai, cal("Asia/Shanghai")).ok());
    EXPECT_EQ(UsageStats::load().days.size(), 1u);
    // The suffix is the instant passed to record(), which makes the name predictable here. The old
    // bytes must be kept unchanged.
    EXPECT_EQ(slurp(dir() / ("usage-stats.json.corrupt-" + std::to_string(kWedShanghai))), "{not json");
}

TEST_F(UsageStatsTest, UnknownKeysSurviveAndFailedWritesAreReported) {
    put(dir() / "usage-stats.json",
        R"({"days":{"2024-01-01":{"counts":{"dance":3},"chars":{"dance":9},"voiceSeconds":0}}})");
    // This record() rewrites the whole book, so the "dance" entry survives only if decoding and
    // encoding carry keys that no Kind used here stands for.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "a", 0, kWedShanghai, cal("Asia/Shanghai")).ok());
    EXPECT_EQ(UsageStats::load().days.at("2024-01-01").counts.at("dance"), 3);

    fs::remove_all(dir());
    // A regular file now sits where the directory belongs, so nothing can be created beneath it
    // and record() has to return the failure.
    put(dir(), "a file where the partition should be");
    EXPECT_FALSE(UsageStats::record(Kind::voice, "a", 0, kWedShanghai, cal("Asia/Shanghai")).ok());
}

TEST_F(UsageStatsTest, FileOverrideAndRemoveAll) {
    // Lies outside dir(), so the book in use and the account's default book are two separate
    // files.
    const fs::path over = temp_.root() / "override.json";
    UsageStats::setFileOverride(over);
    ASSERT_TRUE(UsageStats::record(Kind::voice, "abc", 0, kWedShanghai, cal("Asia/Shanghai")).ok());
    EXPECT_TRUE(fs::exists(over));
    EXPECT_EQ(UsageStats::load().days.size(), 1u);
    // Plants the three companion files and, next, a default book, to show which of them
    // removeAll() takes along with the override.
    for (auto name : {"usage-pending.json", "usage-reported.json", "usage-cloud.json"}) put(dir() / name, "{}");
    put(dir() / "usage-stats.json", "{}");
    UsageStats::removeAll();
    EXPECT_FALSE(fs::exists(over));
    EXPECT_TRUE(fs::exists(dir() / "usage-stats.json"));  // not the book in use
    for (auto name : {"usage-pending.json", "usage-reported.json", "usage-cloud.json"}) EXPECT_FALSE(fs::exists(dir() / name));
}

TEST(UsageStatsPureTest, SumAndUnreported) {
    Days a{{"2024-05-01", day(2, 10, 5)}};
    Days b{{"2024-05-01", day(1, 3, 1)}, {"2024-05-02", day(1, 1)}};
    Days s = UsageStats::sum(a, b);
    // Days present on both sides are added field by field: 2+1 uses, 10+3 characters, 5+1 seconds.
    // A day on one side only is taken over as it is.
    EXPECT_EQ(s.at("2024-05-01"), day(3, 13, 6));
    EXPECT_EQ(s.at("2024-05-02"), day(1, 1));
    EXPECT_EQ(UsageStats::sum({}, b), b);
    EXPECT_EQ(UsageStats::sum(b, {}), b);

    // Days with nothing left are omitted entirely and not returned as zeros.
    EXPECT_TRUE(UsageStats::unreported(b, b).empty());
    // On 2024-05-01 more uses are reported than held locally (3 against 2) and the characters are
    // equal, so only 50-20 = 30 seconds remain. The reported day 2024-04-01 has no local
    // counterpart and yields nothing.
    Days local{{"2024-05-01", day(2, 10, 50)}, {"2024-05-03", day(1, 4)}};
    Days reported{{"2024-05-01", day(3, 10, 20)}, {"2024-04-01", day(1, 1)}};
    Days u = UsageStats::unreported(local, reported);
    ASSERT_EQ(u.size(), 2u);
    // The expected day has no voice entries at all, just the seconds.
    Day secondsOnly;
    secondsOnly.voiceSeconds = 30;
    EXPECT_EQ(u.at("2024-05-01"), secondsOnly);
    EXPECT_EQ(u.at("2024-05-03"), day(1, 4));
    // Counters saturate instead of overflowing.
    Days big{{"d", day(INT64_MAX, 1)}};
    // Plain addition of two INT64_MAX values would be signed overflow, which is undefined
    // behaviour.
    EXPECT_EQ(UsageStats::sum(big, big).at("d").counts.at("voice"), INT64_MAX);
}

TEST_F(UsageStatsTest, BatchesHandOutEachUseOnce) {
    int ids = 0;
    // Counts its calls, so the test can see when an id is drawn.
    auto newId = [&] { return "req-" + std::to_string(++ids); };
    // With nothing to report, no id is used up and no pending file is written.
    EXPECT_FALSE(UsageStats::nextBatch(dir(), newId).has_value());
    EXPECT_EQ(ids, 0);
    EXPECT_FALSE(fs::exists(dir() / "usage-pending.json"));

    auto sh = cal("Asia/Shanghai");
    ASSERT_TRUE(UsageStats::record(Kind::voice, "abcd", 10, kWedShanghai, sh).ok());
    // Creates the pending batch, which stays on disk until it is settled under its own id.
    auto first = UsageStats::nextBatch(dir(), newId);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->requestId, "req-1");
    ASSERT_TRUE(UsageStats::record(Kind::voice, "ef", 0, kWedShanghai, sh).ok());
    auto again = UsageStats::nextBatch(dir(), newId);
    // A batch that has not been settled must be handed out unchanged, so that a repeated upload
    // carries the same id and the same figures. The two characters recorded meanwhile stay out of
    // it.
    EXPECT_EQ(again, first);  // same batch, same id, newer use waits
    EXPECT_EQ(ids, 1);

    // A settle with another id counts but leaves the pending batch.
    UsageStats::batchSettled(UsageStats::Batch{"other", {}}, dir());
    EXPECT_TRUE(fs::exists(dir() / "usage-pending.json"));
    // Settling under the matching id removes the pending file and counts the batch as reported.
    UsageStats::batchSettled(*first, dir());
    EXPECT_FALSE(fs::exists(dir() / "usage-pending.json"));

    auto next = UsageStats::nextBatch(dir(), newId);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->requestId, "req-2");
    // Of the day's two uses, only "ef" is left to report: one use, two characters and no seconds,
    // since the 10 seconds went out with the first batch.
    const Day& d = next->book.days.at("2024-05-15");
    EXPECT_EQ(d.counts.at("voice"), 1);
    EXPECT_EQ(d.chars.at("voice"), 2);
    EXPECT_EQ(d.voiceSeconds, 0);
}

TEST_F(UsageStatsTest, PendingWithEmptyBookIsNoBatch) {
    // A pending file with an id but no days. Handing it out again would hold back the real use
    // recorded next.
    put(dir() / "usage-pending.json", R"({"requestId":"old","book":{"days":{}}})");
    ASSERT_TRUE(UsageStats::record(Kind::voice, "a", 0, kWedShanghai, cal("Asia/Shanghai")).ok());
    auto b = UsageStats::nextBatch(dir(), [] { return std::string("new"); });
    ASSERT_TRUE(b);
    EXPECT_EQ(b->requestId, "new");
    // The replacement must also be on disk, or a later call would not find the id that was handed
    // out.
    EXPECT_EQ(UsageStats::decodeBatch(slurp(dir() / "usage-pending.json"))->requestId, "new");
}

TEST_F(UsageStatsTest, ShownCombinesCloudCopyAndUnreportedUse) {
    auto sh = cal("Asia/Shanghai");
    ASSERT_TRUE(UsageStats::record(Kind::voice, "abcd", 0, kWedShanghai, sh).ok());
    EXPECT_EQ(UsageStats::shown(), UsageStats::load());  // no cloud copy

    auto batch = UsageStats::nextBatch(dir(), [] { return std::string("r"); });
    // After this the reported figures equal the local book, so nothing is left to add to a cloud
    // copy.
    UsageStats::batchSettled(*batch, dir());
    UsageStats::Book cloud{{{"2024-05-15", day(5, 50)}, {"2024-05-01", day(1, 1)}}};
    // The empty copy stored first must be fully replaced by the second one, its time included.
    UsageStats::storeCloud(UsageStats::Book{}, dir(), 1);
    UsageStats::storeCloud(cloud, dir(), 2000);
    EXPECT_EQ(UsageStats::cloudFetchedAt(dir()), 2000);
    // The local day has 1 use and 4 characters, the cloud 5 and 50. Those 5 already include the
    // reported use, so adding the local book on top would count it twice.
    EXPECT_EQ(UsageStats::shown(), cloud);  // everything reported

    // One day later, so this use gets the key 2024-05-16 and is unknown to the cloud copy.
    ASSERT_TRUE(UsageStats::record(Kind::voice, "xy", 0, kWedShanghai + 86400000, sh).ok());
    auto shown = UsageStats::shown();
    EXPECT_EQ(shown.days.at("2024-05-16"), day(1, 2));
    // The reported day keeps the cloud's figures even though another day now has unreported use.
    EXPECT_EQ(shown.days.at("2024-05-15"), day(5, 50));

    // Setting an override switches the cloud copy off, even when it names the default path:
    // shown() then equals the local book alone.
    UsageStats::setFileOverride(dir() / "usage-stats.json");
    EXPECT_EQ(UsageStats::shown(), UsageStats::load());
}

// --- summary ---

TEST(UsageSummaryTest, EmptyBook) {
    auto s = UsageStats::summary({}, kWedShanghai, cal("Asia/Shanghai", Weekday::monday));
    // Without any use the week maps have no entries, so at() on them would throw.
    EXPECT_TRUE(s.weekCounts.empty());
    EXPECT_TRUE(s.weekChars.empty());
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.streak, 0);
    EXPECT_EQ(s.weekMinutesSaved(), 0);
    // Twelve weeks, oldest first, with the current week in the last column.
    ASSERT_EQ(s.heatmap.size(), 12u);
    for (int w = 0; w < 12; ++w) {
        ASSERT_EQ(s.heatmap[w].size(), 7u);
        for (int j = 0; j < 7; ++j) {
            // Wednesday is row 2 of a Monday week; later days of the current week are none.
            bool future = w == 11 && j > 2;
            // No value marks a day still to come, while 0 marks a day that has passed or is today
            // and had no use.
            EXPECT_EQ(s.heatmap[w][j], future ? std::nullopt : std::optional<int>(0)) << w << "," << j;
        }
    }
}

TEST(UsageSummaryTest, WeekFollowsZoneAndFirstWeekday) {
    // The same three days are summed for two zones and two week starts. For Shanghai with Sunday
    // weeks all three count: 1+2+4 = 7 uses and 100+20+40 = 160 characters. For New York with
    // Monday weeks only the 13th does, because the 15th lies after its today.
    UsageStats::Book book{{
        {"2024-05-12", day(1, 100, 60)},  // Sunday
        {"2024-05-13", day(2, 20, 30)},   // Monday
        {"2024-05-15", day(4, 40, 0)},    // Wednesday: today in Shanghai, tomorrow in New York
    }};
    struct Case {
        const char* zone;
        Weekday first;
        std::int64_t weekCount, weekChars, weekSeconds;
        // Days from the start of the week to today: Wednesday is 3 in a Sunday week, Tuesday is 1
        // in a Monday week.
        int todayRow;
    };
    const Case cases[] = {
        {"Asia/Shanghai", Weekday::sunday, 7, 160, 90, 3},
        {"Asia/Shanghai", Weekday::monday, 6, 60, 30, 2},
        {"America/New_York", Weekday::sunday, 3, 120, 90, 2},
        {"America/New_York", Weekday::monday, 2, 20, 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + (c.first == Weekday::sunday ? " sunday" : " monday"));
        auto s = UsageStats::summary(book, kWedShanghai, cal(c.zone, c.first));
        EXPECT_EQ(s.weekCounts.at(Kind::voice), c.weekCount);
        // Once the week has any use, kinds without use are present with 0, unlike in the empty
        // book.
        EXPECT_EQ(s.weekCounts.at(Kind::write), 0);
        EXPECT_EQ(s.weekChars.at(Kind::voice), c.weekChars);
        EXPECT_EQ(s.weekVoiceChars, c.weekChars);
        EXPECT_EQ(s.weekVoiceSeconds, c.weekSeconds);
        EXPECT_EQ(s.activeDays, 3);  // the day after today in New York still counts here
        EXPECT_EQ(s.totalVoiceChars, 160);
        EXPECT_TRUE(s.heatmap[11][c.todayRow].has_value());
        // Row 6 is the last of the week, so there is no next cell to look at when today falls
        // there.
        if (c.todayRow < 6) {
            // Holds in New York too, where the next day already has use in the book: a day after
            // today gets no level.
            EXPECT_FALSE(s.heatmap[11][c.todayRow + 1].has_value());
        }
    }
    // Streak: Shanghai has Sun, Mon, (gap Tue), Wed → 1; New York's today (Tue) is empty and
    // yesterday (Mon) and Sunday have use → 2.
    EXPECT_EQ(UsageStats::summary(book, kWedShanghai, cal("Asia/Shanghai")).streak, 1);
    EXPECT_EQ(UsageStats::summary(book, kWedShanghai, cal("America/New_York")).streak, 2);
}

TEST(UsageSummaryTest, FirstDayOfWeekHoldsTodayAlone) {
    UsageStats::Book book{{{"2024-05-12", day(1, 5)}, {"2024-05-13", day(1, 7)}}};
    const std::int64_t monShanghai = 1715565600000;  // 2024-05-13 10:00 +08
    // The week starts on today itself, so Sunday's 5 characters belong to the previous column and
    // only Monday's 7 count.
    auto s = UsageStats::summary(book, monShanghai, cal("Asia/Shanghai", Weekday::monday));
    EXPECT_EQ(s.weekChars.at(Kind::voice), 7);
    int cells = 0;
    for (const auto& c : s.heatmap[11]) cells += c.has_value();
    EXPECT_EQ(cells, 1);
    // The streak runs over the week boundary, from Monday back to Sunday.
    EXPECT_EQ(s.streak, 2);
}

TEST(UsageSummaryTest, HeatmapLevelsAndStreakGaps) {
    // Shanghai, Monday weeks, today Wed 2024-05-15: the grid starts Mon 2024-02-26.
    UsageStats::Book book{{
        {"2024-05-15", day(1, 100)},
        {"2024-05-14", day(1, 26)},
        {"2024-05-12", day(1, 25)},
        {"2024-02-26", day(1, 1)},
        {"2024-02-25", day(1, 1000)},  // before the grid: no part of the maximum
        {"2024-05-10", day(3, 0)},     // uses without characters
    }};
    auto s = UsageStats::summary(book, kWedShanghai, cal("Asia/Shanghai", Weekday::monday));
    // Levels are relative to the largest day inside the grid, here 100. The expected values fit
    // quarters rounded up: 100 gives 4, 26 gives 2, 25 and 1 give 1. If the 1000 before the grid
    // counted, today would fall to 1.
    EXPECT_EQ(s.heatmap[11][2], 4);
    EXPECT_EQ(s.heatmap[11][1], 2);
    EXPECT_EQ(s.heatmap[10][6], 1);
    EXPECT_EQ(s.heatmap[0][0], 1);
    // The level goes by characters and not by uses, so three uses without any text still give 0.
    EXPECT_EQ(s.heatmap[10][4], 0);
    EXPECT_EQ(s.streak, 2);  // today and yesterday; the 13th is a gap
    // All six days in the book count, including the one before the grid and the one without
    // characters.
    EXPECT_EQ(s.activeDays, 6);
}

TEST(UsageSummaryTest, DaysAcrossDaylightSavingChanges) {
    // New York, Sunday weeks. Spring: today Wed 2024-03-20, grid from Sun 2023-12-31, so
    // 2024-03-10 (23 hours) is column 10, row 0.
    UsageStats::Book spring{{{"2024-03-10", day(1, 10)}, {"2024-03-11", day(1, 20)}, {"2024-03-09", day(1, 40)}}};
    const std::int64_t wedMar20 = 1710950400000;  // 2024-03-20 12:00 EDT
    auto s = UsageStats::summary(spring, wedMar20, cal("America/New_York", Weekday::sunday));
    // The maximum is 40, so 10 is level 1, 20 is level 2 and 40 is level 4. Going back 24 hours
    // from midnight on the 11th would land at 23:00 on the 9th and miss the 23-hour day, so cells
    // have to follow calendar days.
    EXPECT_EQ(s.heatmap[10][0], 1);
    EXPECT_EQ(s.heatmap[10][1], 2);
    EXPECT_EQ(s.heatmap[9][6], 4);

    // Autumn: today Wed 2024-11-06; the week began Sun 2024-11-03 (25 hours). One use per day.
    UsageStats::Book autumn;
    for (const char* key : {"2024-11-02", "2024-11-03", "2024-11-04", "2024-11-05", "2024-11-06"}) autumn.days[key] = day(1, 1);
    const std::int64_t wedNov6 = 1730912400000;  // 2024-11-06 12:00 EST
    auto a = UsageStats::summary(autumn, wedNov6, cal("America/New_York", Weekday::sunday));
    // The 2nd is the Saturday before the week began, so four of the five uses count.
    EXPECT_EQ(a.weekCounts.at(Kind::voice), 4);
    // The streak covers all five days, across both the 25-hour day and the start of the week.
    EXPECT_EQ(a.streak, 5);
}

TEST(UsageSummaryTest, MinutesSavedRounding) {
    struct Case { std::int64_t chars, seconds, minutes; };
    // The expected minutes fit chars/45 less seconds/60, rounded: 10-2 = 8, and 2-0.5 = 1.5
    // becomes 2. In the third case 1-1.5 is negative, and the result is 0.
    for (const auto& c : {Case{450, 120, 8}, Case{90, 30, 2}, Case{45, 90, 0}, Case{0, 0, 0}}) {
        UsageStats::Summary s;
        s.weekVoiceChars = c.chars;
        s.weekVoiceSeconds = c.seconds;
        EXPECT_EQ(s.weekMinutesSaved(), c.minutes) << c.chars << "/" << c.seconds;
    }
    UsageStats::Summary s;
    s.weekCounts = {{Kind::voice, 9}, {Kind::translate, 1}, {Kind::reply, 2}, {Kind::write, 3}};
    // Adds translate, reply and write (1+2+3) and leaves the 9 voice uses out.
    EXPECT_EQ(s.weekAiCount(), 6);
}

TEST(UsageStatsPureTest, DayKeyFormat) {
    EXPECT_EQ(UsageStats::dayKey(0, cal("Etc/UTC")), "1970-01-01");
    // The first instant of year 1: times before 1970 work, and the year is padded to four digits
    // so that keys keep sorting by date.
    EXPECT_EQ(UsageStats::dayKey(-62135596800000, cal("Etc/UTC")), "0001-01-01");
    // An instant far beyond any four-digit year still yields a key of the usual shape and not an
    // error.
    EXPECT_EQ(UsageStats::dayKey(INT64_MAX, cal("Etc/UTC")), "0000-00-00");
}

}  // namespace
}  // namespace tavik::platform
