/*
 * Builds Korean syllables from a run of typed jamo. compose_jamo is the one judge of whether a run
 * forms a syllable or the start of one; render_live turns its answer into a character, and
 * add_jamo uses it to decide whether a new jamo joins the run or closes it. hangul_key and
 * hangul_backspace wrap these for UTF-8 callers and hold no state: the run comes in, is edited and
 * goes back out. hangul_same_field stands apart and only compares text tails.
 */
#include "core/compose/hangul.h"

#include "base/unicode.h"

#include <algorithm>
#include <array>

namespace tavik::core {
namespace hangul {
namespace {

// Initials in syllable-index order (the Unicode L index is the position).
constexpr std::u32string_view kInitials = U"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ";
// Finals in syllable-index order; T index = position + 1.
constexpr std::u32string_view kFinals = U"ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ";
constexpr std::u32string_view kSimpleVowels = U"ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅛㅜㅠㅡㅣ";

struct Pair {
    char32_t first, second, combined;
};
constexpr std::array<Pair, 7> kVowelPairs{{
    {U'ㅗ', U'ㅏ', U'ㅘ'}, {U'ㅗ', U'ㅐ', U'ㅙ'}, {U'ㅗ', U'ㅣ', U'ㅚ'}, {U'ㅜ', U'ㅓ', U'ㅝ'},
    {U'ㅜ', U'ㅔ', U'ㅞ'}, {U'ㅜ', U'ㅣ', U'ㅟ'}, {U'ㅡ', U'ㅣ', U'ㅢ'},
}};
constexpr std::array<Pair, 11> kFinalPairs{{
    {U'ㄱ', U'ㅅ', U'ㄳ'}, {U'ㄴ', U'ㅈ', U'ㄵ'}, {U'ㄴ', U'ㅎ', U'ㄶ'}, {U'ㄹ', U'ㄱ', U'ㄺ'},
    {U'ㄹ', U'ㅁ', U'ㄻ'}, {U'ㄹ', U'ㅂ', U'ㄼ'}, {U'ㄹ', U'ㅅ', U'ㄽ'}, {U'ㄹ', U'ㅌ', U'ㄾ'},
    {U'ㄹ', U'ㅍ', U'ㄿ'}, {U'ㄹ', U'ㅎ', U'ㅀ'}, {U'ㅂ', U'ㅅ', U'ㅄ'},
}};

// Order counts: ㄱ then ㅅ gives ㄳ, while ㅅ then ㄱ gives nothing.
template <std::size_t N>
std::optional<char32_t> pair_of(const std::array<Pair, N>& pairs, char32_t a, char32_t b) {
    for (const Pair& p : pairs)
        if (p.first == a && p.second == b) return p.combined;
    return std::nullopt;
}

// These three are initials but have no place in kFinals. If they passed, the lookup in render_live
// would yield npos, and npos + 1 wraps to 0, silently losing the final.
bool single_final(char32_t c) { return is_consonant(c) && c != U'ㄸ' && c != U'ㅃ' && c != U'ㅉ'; }

}  // namespace

bool is_consonant(char32_t c) { return kInitials.find(c) != std::u32string_view::npos; }
bool is_vowel(char32_t c) { return kSimpleVowels.find(c) != std::u32string_view::npos; }

// Reads the run left to right as an optional consonant, one or two vowels, then up to two final
// consonants, and refuses it if anything is left over. The run holds the jamo as typed, so a
// compound final takes two places.
std::optional<Syllable> compose_jamo(std::u32string_view run) {
    if (run.empty() || !std::ranges::all_of(run, is_jamo)) return std::nullopt;
    Syllable s;
    std::size_t i = 0;
    if (is_consonant(run[0])) s.initial = run[i++];
    if (i == run.size()) return s;
    std::size_t vowels = 0;
    while (i + vowels < run.size() && is_vowel(run[i + vowels])) ++vowels;
    // No vowel here means two consonants in a row, which cannot start a syllable; three or more
    // vowels cannot combine either.
    if (vowels == 1) {
        s.medial = run[i];
    } else if (vowels == 2) {
        s.medial = pair_of(kVowelPairs, run[i], run[i + 1]);
        if (!s.medial) return std::nullopt;
    } else {
        return std::nullopt;
    }
    i += vowels;
    if (i == run.size()) return s;
    // Vowels without an initial may stand alone but cannot take a final.
    if (!s.initial) return std::nullopt;
    const std::u32string_view rest = run.substr(i);
    if (rest.size() == 1 && single_final(rest[0])) {
        s.final = rest[0];
    } else if (rest.size() == 2) {
        s.final = pair_of(kFinalPairs, rest[0], rest[1]);
        if (!s.final) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return s;
}

std::u32string render_live(std::u32string_view run) {
    const auto s = compose_jamo(run);
    if (!s) return std::u32string(run);
    if (!s->initial && !s->medial) return {};
    if (!s->initial) return std::u32string(1, *s->medial);
    if (!s->medial) return std::u32string(1, *s->initial);
    const auto l = static_cast<char32_t>(kInitials.find(*s->initial));
    // The compatibility vowels from ㅏ to ㅣ are contiguous and already in syllable order, compounds
    // included, so no table is needed.
    const auto v = static_cast<char32_t>(*s->medial - U'ㅏ');
    const auto t = s->final ? static_cast<char32_t>(kFinals.find(*s->final) + 1) : char32_t{0};
    // The standard Hangul formula with 21 medials and 28 final slots, slot 0 being no final. For
    // 한, l = 18, v = 0 and t = 4 give 10588, which is U+D55C.
    return std::u32string(1, 0xAC00 + (l * 21 + v) * 28 + t);
}

std::u32string add_jamo(std::u32string& run, char32_t jamo) {
    std::u32string longer = run + jamo;
    if (compose_jamo(longer)) {
        run = std::move(longer);
        return {};
    }
    const auto s = compose_jamo(run);
    // A consonant that does not fit, or a vowel with no final to borrow, closes the run and starts
    // a new one.
    if (is_consonant(jamo) || !s || !s->final) {
        std::u32string done = render_live(run);
        run.assign(1, jamo);
        return done;
    }
    // A vowel after a final: the final's last consonant opens the next syllable.
    const char32_t moved = run.back();
    // Only one jamo moves, so a compound final keeps its first half: ㄷㅏㄹㄱ plus ㅏ finishes 달 and
    // leaves ㄱㅏ.
    run.pop_back();
    std::u32string done = render_live(run);
    run = {moved, jamo};
    return done;
}

}  // namespace hangul

namespace {

// A run that does not compose is dropped, so the callers start from an empty one.
std::u32string live_run(std::string_view live) {
    std::u32string run = base::decode_lossy(live);
    if (!hangul::compose_jamo(run)) run.clear();
    return run;
}

std::u32string last_scalars(std::string_view text, std::size_t n) {
    std::u32string s = base::decode_lossy(text);
    if (s.size() > n) s.erase(0, s.size() - n);
    return s;
}

}  // namespace

HangulStep hangul_key(std::string_view live, std::string_view key) {
    std::u32string run = live_run(live);
    const std::u32string k = base::decode_lossy(key);
    // Any other key, several characters included, closes the syllable and is appended unchanged,
    // leaving no live run.
    if (k.size() == 1 && hangul::is_jamo(k[0])) {
        const std::u32string done = hangul::add_jamo(run, k[0]);
        const std::u32string shown = hangul::render_live(run);
        return HangulStep{base::encode_utf8(done + shown), base::encode_utf8(run), base::encode_utf8(shown)};
    }
    return HangulStep{base::encode_utf8(hangul::render_live(run)) + std::string(key), {}, {}};
}

HangulStep hangul_backspace(std::string_view live) {
    std::u32string run = live_run(live);
    // Removes one jamo, not the whole syllable: 값 goes back to 갑.
    if (!run.empty()) run.pop_back();
    const std::string shown = base::encode_utf8(hangul::render_live(run));
    return HangulStep{shown, base::encode_utf8(run), shown};
}

bool hangul_same_field(std::span<const std::string> contexts, std::string_view before) {
    constexpr std::size_t kWindow = 24;
    const std::u32string tail = last_scalars(before, kWindow);
    // Without this, an empty field would match an empty context.
    if (tail.empty()) return false;
    return std::ranges::any_of(contexts, [&](const std::string& c) { return last_scalars(c, kWindow) == tail; });
}

}  // namespace tavik::core
