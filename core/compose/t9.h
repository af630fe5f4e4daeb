// Nine-key pinyin: digits 2-9 back to spellings (the preedit, the tappable syllable row, the
// cheapest spelling of a digit run) and the per-character readings table that maps a chosen
// Chinese text back onto the digits that were typed.
#pragma once

#include "core/correction/syllables.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

namespace t9 {

// The syllable list the whole keyboard engine shares; its order breaks ties below.
inline const std::string_view& SYLLABLES = assist::PINYIN_SYLLABLES;
// Letters that may stand alone as an abbreviated syllable (a, e and o are syllables).
inline constexpr std::string_view INITIALS = "bpmfdtnlgkhjqxrzcsyw";
inline constexpr std::uint32_t kInfiniteCost = UINT32_MAX;

// The lower-case letters of a digit's key, in key order; empty for anything but '2'-'9'.
std::string_view key_letters(char digit);
// Tie-breaking cost of a syllable: a few common ones are cheaper than the rest.
std::uint32_t syllable_cost(std::string_view syllable);

struct SyllableCode {
    std::string code;
    std::string_view syllable;
};
// (digits, syllable) for every entry of SYLLABLES, in list order.
const std::vector<SyllableCode>& syllable_codes();

// One reading a character can take, with its digits.
struct Reading {
    std::string_view text;
    std::string digits;
};
struct ReadingMatch {
    std::string_view reading;
    std::size_t digits_taken;  // a prefix of the reading's digits may stand for it
};
// Matches each character (its usable readings, in order) to a run of the typed digits; the first
// full match in reading order with longer prefixes first.
std::optional<std::vector<ReadingMatch>> match_readings(std::span<const std::vector<Reading>> characters,
                                                        std::string_view digits);

// Per-character pinyin readings: the file text plus one (character, field) entry per good line,
// sorted by character so the last line of a character wins a lookup.
class Readings {
public:
    static constexpr std::string_view kFileName = "tavik_readings.txt";

    // Offsets are 32-bit: a text this long or longer cannot be indexed.
    static bool fits(std::uint64_t bytes) { return bytes < (std::uint64_t{1} << 32); }
    // nullopt when the text is too large to index.
    static std::optional<Readings> parse(std::string text);
    // nullopt when the file cannot be read or is too large.
    static std::optional<Readings> load(const std::filesystem::path& path);
    // The process-wide table, loaded from the first prebuilt directory asked for; null when that
    // load failed (it is not retried).
    static const Readings* shared(const std::filesystem::path& prebuilt_dir);
    // Test hook: the next shared() loads again, from the directory it is given. Tables handed out
    // before stay valid.
    static void forget_shared_for_testing();

    // The readings field of a character (whitespace-separated words), if it has a line.
    std::optional<std::string_view> lookup(char32_t character) const;
    // The readings of a character that map to digits (only a to z), in field order.
    std::vector<Reading> usable(char32_t character) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        char32_t character;
        std::uint32_t start, end;
    };
    std::string text_;
    std::vector<Entry> entries_;
};

}  // namespace t9

// The key digit of every character; nullopt as soon as one has no key.
std::optional<std::vector<char>> t9_digits(std::string_view text);
// The same as a string; nullopt also for the empty text.
std::optional<std::string> t9_digit_string(std::string_view syllable);
// The digits left after the locked syllables, each of which must be a syllable whose code
// begins what is left; nullopt when they do not fit or a digit is not 2-9.
std::optional<std::string_view> strip_locked(std::string_view digits, std::span<const std::string> locked);
// The pinyin shown for typed digits (with "'" separators); empty when they do not check.
std::string t9_preedit(std::string_view input, std::span<const std::string> locked);
// What the next unlocked segment can begin with, longest first.
std::vector<std::string> t9_segment_choices(std::string_view digits, std::span<const std::string> locked);
// Cheapest spelling as syllables separated by spaces, initials where no syllable fits.
std::string spell_digits(std::string_view digits);

}  // namespace tavik::core
