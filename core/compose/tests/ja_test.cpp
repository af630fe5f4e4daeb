/*
 * Exercises the Japanese input helpers from three sides: turning typed romaji into kana, stepping
 * through kana rows and character forms, and offering date and time texts for words such as きょう.
 * The romaji and kana tests compare fixed inputs with fixed outputs. The date tests also depend on
 * process-wide state, the TZ variable and the current clock, so they replace both with scoped
 * objects before asking for any reading. Instants are given in UTC and expectations in local time,
 * so the zone conversion is tested too.
 */
#include "core/compose/ja.h"

#include "base/clock.h"
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tavik::core::ja {
namespace {

using base::decode_lossy;
using base::encode_utf8;

TEST(JaRomaji, TableShape) {
    EXPECT_EQ(romaji_key_count(), 254u);
    const auto prefixes = romaji_prefixes();
    EXPECT_EQ(prefixes.size(), 57u);
    // Since no key begins another, a completed key can be converted at once, without waiting for a
    // longer match.
    for (const auto& p : prefixes) EXPECT_FALSE(romaji_is_key(p)) << p;  // no key is a prefix of another
    for (const char* p : {"k", "ky", "ts", "xts"}) EXPECT_TRUE(romaji_is_prefix(p)) << p;
    EXPECT_TRUE(romaji_is_key("ji"));
    EXPECT_TRUE(romaji_is_key("tsu"));
}

TEST(JaRomaji, Conversion) {
    struct Case {
        std::string romaji;
        bool finish;
        std::string kana, left;
    };
    // Without finish, input that may still grow stays in left: "tc" waits because "tcha" gives
    // っちゃ. Input that can't grow is settled: in "kz" the k comes out as a letter and z stays. A
    // double n yields one ん before k, but "nna" keeps its second n for な. With finish nothing
    // waits, so n becomes ん and x stays a letter.
    const std::vector<Case> cases = {
        {"k", false, "", "k"},
        {"ka", false, "か", ""},
        {"kya", false, "きゃ", ""},
        {"kz", false, "k", "z"},
        {"n", false, "", "n"},
        {"n", true, "ん", ""},
        {"nk", false, "ん", "k"},
        {"n'a", false, "んあ", ""},
        {"nya", false, "にゃ", ""},
        {"nn", false, "", "nn"},
        {"nn", true, "ん", ""},
        {"nna", false, "んな", ""},
        {"nnk", false, "ん", "k"},
        {"tt", false, "っ", "t"},
        {"tc", false, "", "tc"},
        {"tcha", false, "っちゃ", ""},
        {"aa", false, "ああ", ""},
        {"x", true, "x", ""},
        {"x", false, "", "x"},
        {"shi", false, "し", ""},
        {"z.", false, "…", ""},
        {"zh", false, "←", ""},
        {"-", false, "ー", ""},
        {"kk", false, "っ", "k"},
        {"wyi", false, "ゐ", ""},
        {"ltsu", false, "っ", ""},
        {"q", true, "q", ""},
    };
    for (const auto& c : cases) {
        // The call shortens its romaji argument to the unconverted tail, so it works on a copy.
        std::string romaji = c.romaji;
        std::u32string kana;
        romaji_to_kana(romaji, kana, c.finish);
        EXPECT_EQ(encode_utf8(kana), c.kana) << c.romaji;
        EXPECT_EQ(romaji, c.left) << c.romaji;
    }
}

TEST(JaKana, RowsModifiersAndForms) {
    const auto a = kana_row(U'あ');
    ASSERT_TRUE(a);
    // Stepping wraps at both ends of the row, and a character outside the row gives nullopt.
    EXPECT_EQ(cycle_in_row(*a, U'ぉ', 1), U'あ');
    EXPECT_EQ(cycle_in_row(*a, U'あ', -1), U'ぉ');
    EXPECT_EQ(cycle_in_row(*a, U'か', 1), std::nullopt);
    EXPECT_FALSE(kana_row(U'い'));
    EXPECT_EQ(*kana_row(U'、'), U"、。？！");

    const auto u = modifier_row(U'う');
    ASSERT_TRUE(u);
    EXPECT_EQ(cycle_in_row(*u, U'う', 1), U'ぅ');
    EXPECT_EQ(cycle_in_row(*u, U'ぅ', 1), U'ゔ');
    EXPECT_EQ(cycle_in_row(*u, U'ゔ', 1), U'う');
    EXPECT_EQ(cycle_in_row(*modifier_row(U'ウ'), U'ウ', 1), U'ゥ');
    EXPECT_FALSE(modifier_row(U'サ'));
    // A modified form finds its row as well: っ returns the row that starts with つ.
    EXPECT_EQ(*modifier_row(U'っ'), U"つっづ");

    EXPECT_EQ(to_katakana("きょうー"), "キョウー");
    EXPECT_EQ(to_katakana("ゔabc"), "ヴabc");
    // A voiced kana becomes two characters, so ガ turns into ｶ plus ﾞ.
    EXPECT_EQ(to_half_width("ガッコウ・パン"), "ｶﾞｯｺｳ･ﾊﾟﾝ");
    EXPECT_EQ(face_marks().size(), 16u);
    EXPECT_EQ(face_marks().front(), "(^^)");
    EXPECT_EQ(face_marks().back(), "(笑)");
    EXPECT_EQ(char_pairs(U"アｱイ").size(), 1u);
}

// Sets $TZ for the test's life.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        // The old value is copied first because setenv may invalidate the pointer from getenv;
        // tzset then makes the C library reread TZ.
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneOverride() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set, in which case the destructor unsets it instead of restoring a
    // value.
    std::optional<std::string> old_;
};

// Milliseconds since 1970 of a UTC time (an independent computation through timegm).
std::int64_t utc_ms(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so April 2019 is 119 and 3. timegm ignores TZ,
    // which keeps the result independent of ZoneOverride.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

TEST(JaDates, ReadingsOfDayWords) {
    ZoneOverride zone("Asia/Tokyo");
    base::TestClock clock;
    base::ClockOverride over(clock);
    clock.set_wall_ms(utc_ms(2019, 4, 30, 3, 0));  // 12:00 in Tokyo, a Tuesday
    EXPECT_EQ(date_readings(U"きょう"),
              (std::vector<std::string>{"4/30", "2019/04/30", "4月30日", "4月30日(火)", "2019年4月30日", "火曜日"}));
    // Reiwa began on 1 May 2019, so tomorrow has era forms that 30 April lacks.
    EXPECT_EQ(date_readings(U"あした"),
              (std::vector<std::string>{"5/1", "2019/05/01", "5月1日", "5月1日(水)", "2019年5月1日", "令和1年5月1日",
                                        "R01/05/01", "水曜日"}));
    EXPECT_EQ(date_readings(U"おととい")[0], "4/28");
    EXPECT_EQ(date_readings(U"いま"), (std::vector<std::string>{"12:00", "12時0分", "2019年4月30日 12:00"}));
    // A bare 2019 gets no era form, while 2020 is 令和2年 (2020 − 2018).
    EXPECT_EQ(date_readings(U"ことし"), (std::vector<std::string>{"2019年"}));
    EXPECT_EQ(date_readings(U"らいねん"), (std::vector<std::string>{"2020年", "令和2年"}));
    EXPECT_EQ(date_readings(U"ようび"), (std::vector<std::string>{"火曜日"}));
    EXPECT_EQ(date_readings(U"こんげつ"), (std::vector<std::string>{"4月", "2019年4月"}));
    // The whole reading must be a day word; a trailing particle gives nothing.
    EXPECT_TRUE(date_readings(U"きょうは").empty());
    clock.set_wall_ms(utc_ms(2019, 5, 1, 3, 5));
    const auto today = date_readings(U"ほんじつ");
    EXPECT_NE(std::find(today.begin(), today.end(), "令和1年5月1日"), today.end());
    EXPECT_NE(std::find(today.begin(), today.end(), "R01/05/01"), today.end());
    EXPECT_EQ(year_readings(2019), (std::vector<std::string>{"2019年"}));
    EXPECT_EQ(year_readings(2024), (std::vector<std::string>{"2024年", "令和6年"}));
}

TEST(JaDates, CalendarDaysAcrossDaylightSaving) {
    // New York falls back on 2024-11-03 (a 25-hour day). At 23:30 local that night, a shift by
    // 86,400 s would still land on the 3rd; tomorrow is the 4th.
    ZoneOverride zone("America/New_York");
    base::TestClock clock;
    base::ClockOverride over(clock);
    clock.set_wall_ms(utc_ms(2024, 11, 4, 4, 30));  // 23:30 EST on the 3rd
    EXPECT_EQ(date_readings(U"きょう")[0], "11/3");
    EXPECT_EQ(date_readings(U"あした")[0], "11/4");
    // 24 hours before 23:30 EST is 00:30 EDT, still the 3rd, so only calendar arithmetic reaches
    // the 2nd.
    EXPECT_EQ(date_readings(U"きのう")[0], "11/2");
    // Spring forward, 2024-03-10 (23 hours): at 00:30 on the 11th yesterday is the 10th.
    clock.set_wall_ms(utc_ms(2024, 3, 11, 4, 30));
    // Here 24 hours back would be 23:30 EST on the 9th, skipping the short day.
    EXPECT_EQ(date_readings(U"きのう")[0], "3/10");
}

}  // namespace
}  // namespace tavik::core::ja
