/*
 * Supplies the text tables and conversions behind Japanese input. romaji_to_kana works on two
 * strings owned by the caller, moving finished kana into one and leaving undecided letters in the
 * other for the next call. Beside it stand lookups that step through related kana, conversions to
 * katakana and half width, and date_readings, which answers words such as きょう from the local
 * clock. The lookup tables are constants or are built on first use and not changed afterwards.
 */
#include "core/compose/ja.h"

#include "base/clock.h"
#include "base/time.h"
#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace tavik::core::ja {
namespace {

// 256 (romaji, kana) pairs; a later pair replaces an earlier one with the same romaji.
constexpr std::string_view kRomaji =
    "a あ i い u う e え o お ka か ki き ku く "
    "ke け ko こ ca か cu く co こ qa くぁ qi くぃ qu く "
    "qe くぇ qo くぉ ga が gi ぎ gu ぐ ge げ go ご sa さ "
    "si し shi し su す se せ so そ za ざ zi じ ji じ "
    "zu ず ze ぜ zo ぞ ta た ti ち chi ち tu つ tsu つ "
    "te て to と da だ di ぢ du づ de で do ど na な "
    "ni に nu ぬ ne ね no の ha は hi ひ hu ふ fu ふ "
    "he へ ho ほ ba ば bi び bu ぶ be べ bo ぼ pa ぱ "
    "pi ぴ pu ぷ pe ぺ po ぽ ma ま mi み mu む me め "
    "mo も ya や yu ゆ yo よ ye いぇ ra ら ri り ru る "
    "re れ ro ろ wa わ wi うぃ wu う we うぇ wo を va ゔぁ "
    "vi ゔぃ vu ゔ ve ゔぇ vo ゔぉ fa ふぁ fi ふぃ fe ふぇ fo ふぉ "
    "fyu ふゅ ja じゃ ji じ ju じゅ je じぇ jo じょ jya じゃ jyi じぃ "
    "jyu じゅ jye じぇ jyo じょ kya きゃ kyi きぃ kyu きゅ kye きぇ kyo きょ "
    "gya ぎゃ gyi ぎぃ gyu ぎゅ gye ぎぇ gyo ぎょ sya しゃ syi しぃ syu しゅ "
    "sye しぇ syo しょ sha しゃ shu しゅ she しぇ sho しょ zya じゃ zyi じぃ "
    "zyu じゅ zye じぇ zyo じょ tya ちゃ tyi ちぃ tyu ちゅ tye ちぇ tyo ちょ "
    "cha ちゃ chu ちゅ che ちぇ cho ちょ cya ちゃ cyi ちぃ cyu ちゅ cye ちぇ "
    "cyo ちょ dya ぢゃ dyi ぢぃ dyu ぢゅ dye ぢぇ dyo ぢょ tha てゃ thi てぃ "
    "thu てゅ the てぇ tho てょ dha でゃ dhi でぃ dhu でゅ dhe でぇ dho でょ "
    "twu とぅ dwu どぅ tsa つぁ tsi つぃ tse つぇ tso つぉ nya にゃ nyi にぃ "
    "nyu にゅ nye にぇ nyo にょ hya ひゃ hyi ひぃ hyu ひゅ hye ひぇ hyo ひょ "
    "bya びゃ byi びぃ byu びゅ bye びぇ byo びょ pya ぴゃ pyi ぴぃ pyu ぴゅ "
    "pye ぴぇ pyo ぴょ mya みゃ myi みぃ myu みゅ mye みぇ myo みょ rya りゃ "
    "ryi りぃ ryu りゅ rye りぇ ryo りょ kwa くぁ gwa ぐぁ xa ぁ xi ぃ "
    "xu ぅ xe ぇ xo ぉ la ぁ li ぃ lu ぅ le ぇ lo ぉ "
    "xya ゃ xyu ゅ xyo ょ lya ゃ lyu ゅ lyo ょ xtu っ ltu っ "
    "xtsu っ ltsu っ xwa ゎ lwa ゎ xka ゕ xke ゖ xn ん wha うぁ "
    "whi うぃ whe うぇ who うぉ wyi ゐ wye ゑ qwa くぁ qwi くぃ qwe くぇ "
    "qwo くぉ gwi ぐぃ gwe ぐぇ gwo ぐぉ tsu つ twa とぁ twi とぃ twe とぇ "
    "two とぉ dwa どぁ dwi どぃ dwe どぇ dwo どぉ zh ← zj ↓ zk ↑ "
    "zl → z. … z, ‥ z/ ・ z- 〜 z[ 『 z] 』 - ー";

// prefixes holds strict prefixes only: a complete spelling is in it just when some longer spelling
// begins with it. romaji_to_kana uses this to tell whether more letters could still change the
// result.
struct RomajiTables {
    std::unordered_map<std::string, std::u32string> kana;
    std::unordered_set<std::string> prefixes;
};

// The romaji table: built once, on first use.
const RomajiTables& romaji_table() {
    static const RomajiTables tables = [] {
        RomajiTables t;
        std::vector<std::string_view> words;
        // The <= with end + 1 lets the last word through, which has no space after it. Words must
        // be parted by exactly one space, as a second would add an empty word and shift every
        // later pair.
        for (std::size_t at = 0; at <= kRomaji.size();) {
            std::size_t end = kRomaji.find(' ', at);
            if (end == std::string_view::npos) end = kRomaji.size();
            words.push_back(kRomaji.substr(at, end - at));
            at = end + 1;
        }
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
            t.kana[std::string(words[i])] = base::decode_lossy(words[i + 1]);
            // Stops short of the full spelling: kya adds k and ky.
            for (std::size_t n = 1; n < words[i].size(); ++n) t.prefixes.emplace(words[i].substr(0, n));
        }
        return t;
    }();
    return tables;
}

bool is_vowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// The first kana of a row is its key in kana_row, so it must stay first and differ from row to
// row.
constexpr std::array<std::u32string_view, 11> kRows = {
    U"あいうえおぁぃぅぇぉ", U"かきくけこ", U"さしすせそ", U"たちつてとっ", U"なにぬねの", U"はひふへほ",
    U"まみむめも", U"やゆよゃゅょ", U"らりるれろ", U"わをんゎー", U"、。？！"};

// Variants of one kana in the order they are stepped through. modifier_row takes the first row
// that holds the character, so a kana belongs in one row only.
constexpr std::array<std::u32string_view, 36> kModifierRows = {
    U"かが", U"きぎ", U"くぐ", U"けげ", U"こご", U"さざ", U"しじ", U"すず", U"せぜ", U"そぞ", U"ただ", U"ちぢ",
    U"つっづ", U"てで", U"とど", U"はばぱ", U"ひびぴ", U"ふぶぷ", U"へべぺ", U"ほぼぽ", U"あぁ", U"いぃ",
    U"うぅゔ", U"えぇ", U"おぉ", U"やゃ", U"ゆゅ", U"よょ", U"わゎ", U"カガ", U"キギ", U"クグ", U"ケゲ",
    U"コゴ", U"ハバパ", U"ウゥヴ"};

// Full and half width characters alternate, without separators, for char_pairs to split. One
// character missing would misalign all pairs after it.
constexpr std::u32string_view kHalfPlain =
    U"ァｧアｱィｨイｲゥｩウｳェｪエｴォｫオｵカｶキｷクｸケｹコｺサｻシｼスｽセｾソｿタﾀチﾁッｯツﾂテﾃトﾄナﾅニﾆヌﾇネﾈノﾉハﾊヒﾋ"
    U"フﾌヘﾍホﾎマﾏミﾐムﾑメﾒモﾓャｬヤﾔュｭユﾕョｮヨﾖラﾗリﾘルﾙレﾚロﾛワﾜヲｦンﾝーｰ、､。｡「｢」｣・･";
// The second of each pair is the unvoiced half-width base; to_half_width appends the sound mark.
constexpr std::u32string_view kHalfVoiced =
    U"ガｶギｷグｸゲｹゴｺザｻジｼズｽゼｾゾｿダﾀヂﾁヅﾂデﾃドﾄバﾊビﾋブﾌベﾍボﾎヴｳ";
constexpr std::u32string_view kHalfSemiVoiced = U"パﾊピﾋプﾌペﾍポﾎ";

}  // namespace

std::size_t romaji_key_count() { return romaji_table().kana.size(); }
bool romaji_is_key(std::string_view s) { return romaji_table().kana.contains(std::string(s)); }
bool romaji_is_prefix(std::string_view s) { return romaji_table().prefixes.contains(std::string(s)); }
std::vector<std::string> romaji_prefixes() {
    const auto& p = romaji_table().prefixes;
    std::vector<std::string> out(p.begin(), p.end());
    // The set has no fixed iteration order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Works from the front of romaji, and each pass either removes at least one byte or returns, so
// the loop ends. Without finish, it returns as soon as the remaining letters could still grow into
// something longer; with finish, nothing is left waiting and romaji ends up empty.
void romaji_to_kana(std::string& romaji, std::u32string& kana, bool finish) {
    const auto& tables = romaji_table();
    while (!romaji.empty()) {
        const char c = romaji[0];
        // A zero byte stands for a missing letter and matches none of the tests for real ones.
        const char d = romaji.size() > 1 ? romaji[1] : '\0';
        const char e = romaji.size() > 2 ? romaji[2] : '\0';
        // An apostrophe not used up by an n before it is only a separator and yields nothing.
        if (c == '\'') {
            romaji.erase(0, 1);
            continue;
        }
        if (c == 'n') {
            // A lone n may be ん or the start of な, so it waits for the next letter unless input is
            // finished.
            if (romaji.size() == 1) {
                if (finish) {
                    kana += U'ん';
                    romaji.clear();
                }
                return;
            }
            if (d == '\'') {
                kana += U'ん';
                romaji.erase(0, 2);
                continue;
            }
            if (d == 'n') {
                // After nn the next letter decides how many are used up, so this waits as well; at
                // the end the two make a single ん.
                if (romaji.size() == 2) {
                    if (finish) {
                        kana += U'ん';
                        romaji.clear();
                    }
                    return;
                }
                kana += U'ん';
                // Before a vowel or y the second n starts the next syllable: nna gives んな.
                // Otherwise both are spent on one ん, so nnk leaves k.
                romaji.erase(0, is_vowel(e) || e == 'y' ? 1 : 2);
                continue;
            }
            // With a vowel or y next, the n falls through to the table; before another letter it
            // is ん, so nk leaves k.
            if (!is_vowel(d) && d != 'y') {
                kana += U'ん';
                romaji.erase(0, 1);
                continue;
            }
        } else if (c == 't' && d == 'c') {
            // The spelling tch doubles the ch sound: only the t goes, and matcha becomes まっちゃ.
            if (e == 'h') {
                kana += U'っ';
                romaji.erase(0, 1);
                continue;
            }
            // An h may still follow, so tc waits for it.
            if (romaji.size() == 2 && !finish) return;
        } else if (d != '\0' && c == d && c >= 'a' && c <= 'z' && !is_vowel(c)) {
            // A doubled consonant gives っ and loses one letter, so kka becomes っ and then か.
            // Vowels are excluded because aa is simply ああ, and nn was dealt with above.
            kana += U'っ';
            romaji.erase(0, 1);
            continue;
        }
        // Lookup.
        const bool open = tables.prefixes.contains(romaji);
        if (auto it = tables.kana.find(romaji); it != tables.kana.end()) {
            // A complete spelling is still held back while a longer one could begin with it,
            // unless input is finished.
            if (finish || !open) {
                kana += it->second;
                romaji.clear();
            }
            return;
        }
        if (open && !finish) return;
        bool taken = false;
        // The whole string matched nothing, so the longest spelling at its front is taken: kas
        // yields か and leaves s. For a single letter the loop does not run at all.
        for (std::size_t len = romaji.size() - 1; len >= 1; --len) {
            if (auto it = tables.kana.find(romaji.substr(0, len)); it != tables.kana.end()) {
                kana += it->second;
                romaji.erase(0, len);
                taken = true;
                break;
            }
        }
        if (!taken) {
            // No spelling fits, so one byte goes through as it is. The cast to unsigned char keeps
            // a byte above 127 from turning into a huge value by sign extension.
            kana += static_cast<char32_t>(static_cast<unsigned char>(c));
            romaji.erase(0, 1);
        }
    }
}

std::optional<std::u32string_view> kana_row(char32_t c) {
    for (auto row : kRows)
        if (row[0] == c) return row;
    return std::nullopt;
}

// Wraps at both ends. In C++ the remainder takes the sign of the dividend, hence the correction: か
// with step -1 in かきくけこ gives -1, then 4, which is こ. An empty row cannot reach the division, as
// nothing is found in it.
std::optional<char32_t> cycle_in_row(std::u32string_view row, char32_t c, std::int32_t step) {
    const auto at = row.find(c);
    if (at == std::u32string_view::npos) return std::nullopt;
    const auto n = static_cast<std::int64_t>(row.size());
    std::int64_t next = (static_cast<std::int64_t>(at) + step) % n;
    if (next < 0) next += n;
    return row[static_cast<std::size_t>(next)];
}

std::optional<std::u32string_view> modifier_row(char32_t c) {
    for (auto row : kModifierRows)
        if (row.find(c) != std::u32string_view::npos) return row;
    return std::nullopt;
}

const std::vector<std::string>& face_marks() {
    static const std::vector<std::string> marks = {
        "(^^)",  "(^_^)", "(*^_^*)", "(^o^)",  "(^-^)",  "(≧▽≦)",  "(・∀・)",   "(・ω・)",
        "(´・ω・`)", "(>_<)", "(T_T)",   "(;_;)", "(^_^;)", "(-_-;)", "m(_ _)m", "(笑)"};
    return marks;
}

// Covers ぁ to ゖ, the range whose katakana lie exactly 0x60 higher: か U+304B becomes カ U+30AB.
// Marks such as ー fall outside and stay as they are.
bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }

std::u32string to_katakana(std::u32string_view text) {
    std::u32string out(text);
    for (auto& c : out)
        if (is_hiragana(c)) c += 0x60;
    return out;
}

std::string to_katakana(std::string_view text) { return base::encode_utf8(to_katakana(base::decode_lossy(text))); }

// A character left without a partner at the end is ignored.
std::vector<std::pair<char32_t, char32_t>> char_pairs(std::u32string_view text) {
    std::vector<std::pair<char32_t, char32_t>> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.emplace_back(text[i], text[i + 1]);
    return out;
}

// Voiced and semi-voiced kana turn into two characters, ガ into ｶ plus U+FF9E, so the result can be
// longer than the input. Hiragana is not in the table and passes through, so it has to go through
// to_katakana first.
std::string to_half_width(std::string_view katakana) {
    static const auto table = [] {
        std::unordered_map<char32_t, std::u32string> m;
        for (auto [full, half] : char_pairs(kHalfPlain)) m[full] = std::u32string(1, half);
        for (auto [full, half] : char_pairs(kHalfVoiced)) m[full] = std::u32string{half, U'\uFF9E'};
        for (auto [full, half] : char_pairs(kHalfSemiVoiced)) m[full] = std::u32string{half, U'\uFF9F'};
        return m;
    }();
    std::u32string out;
    for (char32_t c : base::decode_lossy(katakana)) {
        if (auto it = table.find(c); it != table.end())
            out += it->second;
        else
            out += c;
    }
    return base::encode_utf8(out);
}

namespace {

struct LocalNow {
    std::int64_t year;
    int month, day, hour, minute, weekday;  // month 1-12, weekday 0 = Sunday
};

std::optional<LocalNow> local_now() {
    const std::time_t t = static_cast<std::time_t>(base::clock().wall_ms() / 1000);
    std::tm tm{};
    tzset();  // follow a changed $TZ
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    // std::tm counts years from 1900 and months from 0.
    return LocalNow{tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_wday};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
using base::days_from_civil;

struct Date {
    std::int64_t year;
    int month, day, weekday;
};

Date civil_from_days(std::int64_t z) {
    // The 11 is 4 for Thursday plus 7 to keep the sum positive, since z % 7 can be as low as -6.
    // Day 0 gives 4, and day -1 gives 3, a Wednesday.
    const int weekday = static_cast<int>(((z % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    const base::CivilDay c = base::civil_from_days(z);
    return Date{c.year, static_cast<int>(c.month), static_cast<int>(c.day), weekday};
}

std::string two(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string weekday_char(int w) {
    // Indexed by weekday with Sunday first, so w must lie in 0 to 6.
    static constexpr std::array<std::string_view, 7> kDays = {"日", "月", "火", "水", "木", "金", "土"};
    return std::string(kDays[static_cast<std::size_t>(w)]);
}

std::vector<std::string> date_forms(const Date& d) {
    const std::string Y = std::to_string(d.year), M = std::to_string(d.month), D = std::to_string(d.day);
    const std::string W = weekday_char(d.weekday);
    std::vector<std::string> out = {M + "/" + D, Y + "/" + two(d.month) + "/" + two(d.day), M + "月" + D + "日",
                                    M + "月" + D + "日(" + W + ")", Y + "年" + M + "月" + D + "日"};
    // The Reiwa era began on 1 May 2019, and that year counts as its first, hence 2018 as the
    // base. 5 March 2024 adds 令和6年3月5日 and R06/03/05.
    if (d.year > 2019 || (d.year == 2019 && d.month >= 5)) {
        const std::int64_t era = d.year - 2018;
        out.push_back("令和" + std::to_string(era) + "年" + M + "月" + D + "日");
        out.push_back("R" + two(era) + "/" + two(d.month) + "/" + two(d.day));
    }
    out.push_back(W + "曜日");
    return out;
}

}  // namespace

std::vector<std::string> year_readings(std::int64_t year) {
    std::vector<std::string> out = {std::to_string(year) + "年"};
    // 2019 gets no era form here, because a bare year cannot tell which side of 1 May is meant.
    if (year > 2019) out.push_back("令和" + std::to_string(year - 2018) + "年");
    return out;
}

std::vector<std::string> date_readings(std::u32string_view reading) {
    static const std::unordered_map<std::u32string_view, int> kDayWords = {
        {U"きょう", 0},  {U"ほんじつ", 0}, {U"あす", 1},     {U"あした", 1},   {U"みょうにち", 1},
        {U"あさって", 2}, {U"きのう", -1},  {U"さくじつ", -1}, {U"おととい", -2}};
    const bool day_word = kDayWords.contains(reading);
    // Filters before the clock is read, so other readings cost only these comparisons. The final
    // return serves こんげつ by elimination, so a word added here needs its own branch above that
    // return.
    if (!day_word && reading != U"いま" && reading != U"じこく" && reading != U"ことし" && reading != U"らいねん" &&
        reading != U"きょねん" && reading != U"ようび" && reading != U"こんげつ")
        return {};
    const auto now = local_now();
    if (!now) return {};
    // Whole calendar days, so a 23- or 25-hour day cannot move the date by one too many or few.
    const std::int64_t today = days_from_civil(now->year, now->month, now->day);
    // Adding to the day number carries over month and year ends: きのう on 1 January gives 31
    // December of the year before.
    if (day_word) return date_forms(civil_from_days(today + kDayWords.at(reading)));
    const std::string Y = std::to_string(now->year), M = std::to_string(now->month), D = std::to_string(now->day);
    if (reading == U"いま" || reading == U"じこく") {
        // Minutes are padded only in the colon form: five past nine reads 9:05 but 9時5分.
        const std::string hm = std::to_string(now->hour) + ":" + two(now->minute);
        return {hm, std::to_string(now->hour) + "時" + std::to_string(now->minute) + "分",
                Y + "年" + M + "月" + D + "日 " + hm};
    }
    if (reading == U"ことし") return year_readings(now->year);
    if (reading == U"らいねん") return year_readings(now->year + 1);
    if (reading == U"きょねん") return year_readings(now->year - 1);
    if (reading == U"ようび") return {weekday_char(now->weekday) + "曜日"};
    return {M + "月", Y + "年" + M + "月"};
}

}  // namespace tavik::core::ja
