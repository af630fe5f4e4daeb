/*
 * Turns runs of the digits 2 to 9 into pinyin and matches characters back to the digits typed.
 * Spelling rests on one shared table of syllables and their codes: locked syllables are cut off
 * the front, then a cheapest-path search spells what is left. The readings half parses a text
 * table, keeps it for the whole process behind a mutex and hands out views into its text. A
 * character's usable readings come out in the form the matcher takes.
 */
#include "core/compose/t9.h"

#include "base/unicode.h"
#include "core/compose/white_space.h"
#include "os/files/files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace tavik::core {
namespace {

// True for an empty run as well; a caller that needs at least one digit checks for that itself.
bool all_key_digits(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= '2' && c <= '9'; });
}

}  // namespace

namespace t9 {
namespace {

constexpr std::array<std::string_view, 8> kKeyLetters{"abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};

}  // namespace

std::string_view key_letters(char digit) {
    if (digit < '2' || digit > '9') return {};
    return kKeyLetters[static_cast<std::size_t>(digit - '2')];
}

// A listed syllable costs its place in the list, so the earlier one wins where two share a code:
// 64 spells "ni" (1) rather than "mi" (2), and 94264 "xiang" (4) rather than "zhang" (5).
std::uint32_t syllable_cost(std::string_view s) {
    static constexpr std::array<std::string_view, 6> kCheap{"ni", "mi", "hao", "xiang", "zhang", "zha"};
    for (std::size_t i = 0; i < kCheap.size(); ++i)
        if (kCheap[i] == s) return static_cast<std::uint32_t>(i + 1);
    return 100;
}

const std::vector<SyllableCode>& syllable_codes() {
    static const std::vector<SyllableCode> codes = [] {
        std::vector<SyllableCode> v;
        // The dereference needs each listed syllable to be non-empty and made of a to z;
        // t9_digit_string gives nullopt for anything else.
        for (std::string_view s : assist::pinyin_syllable_list()) v.push_back({*t9_digit_string(s), s});
        return v;
    }();
    return codes;
}

std::optional<std::vector<ReadingMatch>> match_readings(std::span<const std::vector<Reading>> characters,
                                                        std::string_view digits) {
    const std::size_t width = digits.size() + 1;
    // One flag per (character, digit position) pair known to lead nowhere, so backtracking does
    // not explore the same tail twice. The extra column is the position after the last digit.
    std::vector<bool> failed((characters.size() + 1) * width, false);
    std::vector<ReadingMatch> out(characters.size());
    auto search = [&](auto& self, std::size_t depth, std::size_t index) -> bool {
        if (depth == characters.size()) return index == digits.size();
        if (failed[depth * width + index]) return false;
        for (const Reading& r : characters[depth]) {
            const std::string_view rest = digits.substr(index);
            std::size_t common = 0;
            while (common < r.digits.size() && common < rest.size() && r.digits[common] == rest[common]) ++common;
            // Longest prefix first, and at least one digit per character. With the readings "ni"
            // and "hao" and the digits 644, "ni" takes 64 and "hao" takes the single 4.
            for (std::size_t k = common; k >= 1; --k)
                if (self(self, depth + 1, index + k)) {
                    // Written while the recursion returns from a full match, so a failed branch
                    // leaves nothing behind in `out`.
                    out[depth] = {r.text, k};
                    return true;
                }
        }
        failed[depth * width + index] = true;
        return false;
    };
    if (!search(search, 0, 0)) return std::nullopt;
    return out;
}

// Entries hold offsets rather than views, because moving the table can move the characters of its
// string and stored views would then dangle.
std::optional<Readings> Readings::parse(std::string text) {
    if (!fits(text.size())) return std::nullopt;
    Readings r;
    r.text_ = std::move(text);
    const std::string_view all = r.text_;
    std::size_t line_start = 0;
    while (line_start <= all.size()) {
        std::size_t line_end = all.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = all.size();
        std::size_t end = line_end;
        while (end > line_start && (all[end - 1] == '\r' || all[end - 1] == '\n')) --end;
        const std::string_view line = all.substr(line_start, end - line_start);
        const std::size_t tab = line.find('\t');
        // A line with no tab, nothing before the tab or more than one character before it is
        // skipped; it does not fail the parse.
        if (tab != std::string_view::npos && tab > 0) {
            const std::u32string head = base::decode_lossy(line.substr(0, tab));
            if (head.size() == 1)
                r.entries_.push_back({head[0], static_cast<std::uint32_t>(line_start + tab + 1),
                                      static_cast<std::uint32_t>(end)});
        }
        if (line_end == all.size()) break;
        line_start = line_end + 1;
    }
    // Stable, so lines for the same character stay in file order; lookup relies on that to find
    // the last of them.
    std::ranges::stable_sort(r.entries_, {}, &Entry::character);
    return r;
}

// The size is checked before reading, so an oversized file is not pulled into memory; parse checks
// again the text actually read.
std::optional<Readings> Readings::load(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !fits(size)) return std::nullopt;
    auto text = os::files::read_file(path);
    if (!text) return std::nullopt;
    return parse(std::move(*text));
}

namespace {

// The process-wide table. A table once handed out stays until the process ends: callers keep
// the pointer without a lock.
struct SharedReadings {
    std::mutex mutex;
    // Set by the first attempt, whether or not it succeeds.
    bool loaded = false;
    // Null, or the newest element of `tables`.
    const Readings* current = nullptr;
    // Held by pointer, so that growth of the vector leaves the tables already handed out where
    // they are.
    std::vector<std::unique_ptr<const Readings>> tables;
};

SharedReadings& shared_readings() {
    static SharedReadings s;
    return s;
}

}  // namespace

// Only the call that does the loading looks at the directory. The lock is held during the load, so
// a second caller waits for its result instead of loading too.
const Readings* Readings::shared(const std::filesystem::path& prebuilt_dir) {
    SharedReadings& s = shared_readings();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        s.loaded = true;
        if (auto table = load(prebuilt_dir / kFileName)) {
            s.tables.push_back(std::make_unique<const Readings>(std::move(*table)));
            s.current = s.tables.back().get();
        }
    }
    return s.current;
}

// `tables` is left alone, since earlier callers may still hold pointers into it.
void Readings::forget_shared_for_testing() {
    SharedReadings& s = shared_readings();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.current = nullptr;
}

// The view points into this table's text and is good only while the table stays alive and in
// place.
std::optional<std::string_view> Readings::lookup(char32_t character) const {
    // The last entry not greater than the one sought: with several lines, the last line.
    const auto it = std::ranges::upper_bound(entries_, character, {}, &Entry::character);
    if (it == entries_.begin() || std::prev(it)->character != character) return std::nullopt;
    const Entry& e = *std::prev(it);
    return std::string_view(text_).substr(e.start, e.end - e.start);
}

// A word with a character outside a to z, such as a tone-marked vowel, has no digits and is
// dropped. The texts are views into the table.
std::vector<Reading> Readings::usable(char32_t character) const {
    std::vector<Reading> out;
    const auto field = lookup(character);
    if (!field) return out;
    base::ScalarReader reader(*field);
    std::size_t word_start = 0;
    auto finish = [&](std::size_t end) {
        if (end > word_start) {
            const std::string_view word = field->substr(word_start, end - word_start);
            if (auto digits = t9_digit_string(word)) out.push_back({word, std::move(*digits)});
        }
    };
    while (auto s = reader.next()) {
        if (is_white_space(s->value)) {
            finish(s->offset);
            // Adds the scalar's size because a white-space character can take several bytes.
            word_start = s->offset + s->size;
        }
    }
    finish(field->size());
    return out;
}

}  // namespace t9

// An empty text gives an empty vector, not nullopt; t9_digit_string adds that check.
std::optional<std::vector<char>> t9_digits(std::string_view text) {
    std::vector<char> out;
    out.reserve(text.size());
    for (char c : text) {
        // Multi-byte characters have no key; each of their bytes fails here.
        bool found = false;
        for (char d = '2'; d <= '9' && !found; ++d)
            if (c >= 'a' && c <= 'z' && t9::key_letters(d).find(c) != std::string_view::npos) {
                out.push_back(d);
                found = true;
            }
        if (!found) return std::nullopt;
    }
    return out;
}

std::optional<std::string> t9_digit_string(std::string_view syllable) {
    if (syllable.empty()) return std::nullopt;
    auto digits = t9_digits(syllable);
    if (!digits) return std::nullopt;
    return std::string(digits->begin(), digits->end());
}

// The whole run is checked before anything is cut, so a "'", 0 or 1 anywhere fails even with
// nothing locked. With "ni" locked, 64426 leaves 426. A locked piece missing from the syllable
// list fails even if its letter is on the right key.
std::optional<std::string_view> strip_locked(std::string_view digits, std::span<const std::string> locked) {
    if (!all_key_digits(digits)) return std::nullopt;
    for (const std::string& syllable : locked) {
        const auto& codes = t9::syllable_codes();
        const auto it = std::ranges::find(codes, std::string_view(syllable), &t9::SyllableCode::syllable);
        if (it == codes.end() || !digits.starts_with(it->code)) return std::nullopt;
        digits.remove_prefix(it->code.size());
    }
    return digits;
}

namespace {

// best[0] of the cheapest-spelling program; nullopt when there is no spelling. `initials` lets a
// position fall back to a lone initial at a high cost, and separates syllables with spaces. Each
// position keeps only its first piece and where the rest of its spelling starts.
std::optional<std::string> cheapest(std::string_view d, bool initials) {
    struct Link {
        std::string_view piece;
        std::size_t next = 0;
    };
    // Works from the last digit to the first, so the cost of every shorter tail is known. For
    // 64426 the tail 426 costs 3 ("hao"), and "ni" in front makes 4, beating "mi" with 5.
    const std::size_t n = d.size();
    std::vector<std::uint32_t> cost(n + 1, t9::kInfiniteCost);
    std::vector<Link> best(n + 1);
    cost[n] = 0;
    for (std::size_t pos = n; pos-- > 0;) {
        const std::string_view s = d.substr(pos);
        for (const t9::SyllableCode& sc : t9::syllable_codes()) {
            std::uint32_t value;
            Link candidate;
            // The infinite cost is ruled out before adding, or the unsigned sum would wrap to a
            // small number and look cheap.
            if (s.starts_with(sc.code) && cost[pos + sc.code.size()] != t9::kInfiniteCost) {
                value = t9::syllable_cost(sc.syllable) + cost[pos + sc.code.size()];
                candidate = {sc.syllable, pos + sc.code.size()};
            } else if (sc.code.size() > s.size() && std::string_view(sc.code).starts_with(s)) {
                value = t9::syllable_cost(sc.syllable);  // an unfinished last syllable
                // Shows as many letters as there are digits: a lone 6 becomes "n", by way of "ni"
                // at cost 1.
                candidate = {sc.syllable.substr(0, s.size()), n};
            } else {
                continue;
            }
            // Strictly less, so among equally cheap spellings the first in list order stays.
            if (value < cost[pos]) {
                cost[pos] = value;
                best[pos] = candidate;
            }
        }
        if (initials && cost[pos + 1] != t9::kInfiniteCost && cost[pos + 1] + 1000 < cost[pos]) {
            const std::string_view letters = t9::key_letters(d[pos]);
            const std::size_t i = letters.find_first_of(t9::INITIALS);
            if (i != std::string_view::npos) {
                cost[pos] = cost[pos + 1] + 1000;
                best[pos] = {letters.substr(i, 1), pos + 1};
            }
        }
    }
    if (cost[0] == t9::kInfiniteCost) return std::nullopt;
    std::string out;
    for (std::size_t pos = 0; pos < n; pos = best[pos].next) {
        if (initials && pos > 0) out += ' ';
        out += best[pos].piece;
    }
    return out;
}

}  // namespace

// Pieces between "'" marks are spelled separately and empty ones just keep their marks: 64'426
// gives "ni'hao". One piece that fails the check empties the whole result.
std::string t9_preedit(std::string_view input, std::span<const std::string> locked) {
    std::string out;
    bool first_piece = true;  // the first non-empty piece takes the locked syllables
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t cut = input.find('\'', start);
        const std::string_view piece = input.substr(start, cut == std::string_view::npos ? input.npos : cut - start);
        if (!first) out += '\'';
        if (!piece.empty()) {
            const auto rest = strip_locked(piece, first_piece ? locked : std::span<const std::string>{});
            if (!rest) return {};
            if (first_piece)
                for (const std::string& s : locked) out += s;
            first_piece = false;
            if (auto spelled = cheapest(*rest, false)) out += *spelled;
        }
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return out;
}

std::vector<std::string> t9_segment_choices(std::string_view digits, std::span<const std::string> locked) {
    const auto rest = strip_locked(digits, locked);
    if (!rest || rest->empty()) return {};
    const auto& codes = t9::syllable_codes();
    // Whether the digits after a choice can still be split into syllables, the last of which may
    // be unfinished. reach[p] says so for the tail starting at p, filled from the end.
    auto can_continue = [&](std::string_view r) -> bool {
        std::vector<bool> reach(r.size() + 1, false);
        reach[r.size()] = true;
        for (std::size_t p = r.size(); p-- > 0;) {
            const std::string_view tail = r.substr(p);
            for (const t9::SyllableCode& sc : codes) {
                if (std::string_view(sc.code).starts_with(tail) ||
                    (tail.starts_with(sc.code) && reach[p + sc.code.size()])) {
                    reach[p] = true;
                    break;
                }
            }
        }
        return reach[0];
    };
    std::vector<std::string> out;
    for (const t9::SyllableCode& sc : codes)
        if (rest->starts_with(sc.code) && (sc.code.size() == rest->size() || can_continue(rest->substr(sc.code.size()))))
            out.emplace_back(sc.syllable);
    // Initials are offered even when the digits after them cannot be spelled.
    for (char letter : t9::key_letters((*rest)[0])) {
        const std::string single(1, letter);
        if (t9::INITIALS.find(letter) != std::string_view::npos && std::ranges::find(out, single) == out.end())
            out.push_back(single);
    }
    // Besides the display order, sorting puts equal strings side by side, which std::unique needs.
    // For 64, "mi" and "ni" come before "m" and "n".
    std::ranges::sort(out, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string spell_digits(std::string_view digits) {
    if (digits.empty() || !all_key_digits(digits)) return {};
    return cheapest(digits, true).value_or(std::string());
}

}  // namespace tavik::core
