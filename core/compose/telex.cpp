/*
 * Applies one typed key to a Vietnamese word by taking the word apart, editing the parts and
 * spelling it again. telex_apply checks key and word, parse turns the characters into lower-case
 * bases with case flags and vowel marks and lifts the tone out to the whole word, apply_key edits
 * that, and write picks precomposed characters again. Because the tone belongs to the word and not
 * to a letter, write places it afresh after each key. One vowel table serves both reading and
 * writing.
 */
#include "core/compose/telex.h"

#include "base/unicode.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace tavik::core {
namespace {

using telex::Letter;
using telex::Word;

// The position in forms is the tone number, and both letter_table and write index by it, so a row
// needs six single code points in this order.
struct VowelRow {
    char32_t base;
    std::uint8_t mark;
    std::u32string_view forms;  // no tone, then tones 1 to 5
};
constexpr std::array<VowelRow, 12> kVowels{{
    {U'a', 0, U"aáàảãạ"}, {U'a', 2, U"ăắằẳẵặ"}, {U'a', 1, U"âấầẩẫậ"}, {U'e', 0, U"eéèẻẽẹ"},
    {U'e', 1, U"êếềểễệ"}, {U'i', 0, U"iíìỉĩị"}, {U'o', 0, U"oóòỏõọ"}, {U'o', 1, U"ôốồổỗộ"},
    {U'o', 3, U"ơớờởỡợ"}, {U'u', 0, U"uúùủũụ"}, {U'u', 3, U"ưứừửữự"}, {U'y', 0, U"yýỳỷỹỵ"},
}};

struct Parsed {
    Letter letter;
    std::uint8_t tone = 0;
};

char32_t upper_of(char32_t c) {
    // An upper case of several code points would not fit one Letter, so the character then stays
    // as it is.
    const std::u32string u = base::decode_lossy(base::char_to_upper(c));
    return u.size() == 1 ? u[0] : c;
}

// Every character a word may hold, in both cases.
const std::unordered_map<char32_t, Parsed>& letter_table() {
    static const auto table = [] {
        std::unordered_map<char32_t, Parsed> t;
        auto add = [&](char32_t lower, Parsed p) {
            t[lower] = p;
            p.letter.upper = true;
            t[upper_of(lower)] = p;
        };
        for (char32_t c = U'a'; c <= U'z'; ++c) add(c, {Letter{c, false, 0}, 0});
        add(U'đ', {Letter{U'đ', false, 0}, 0});
        for (const VowelRow& row : kVowels)
            for (std::size_t tone = 0; tone < row.forms.size(); ++tone)
                add(row.forms[tone], {Letter{row.base, false, row.mark}, static_cast<std::uint8_t>(tone)});
        return t;
    }();
    return table;
}

bool is_vowel(const Letter& l) {
    return l.base == U'a' || l.base == U'e' || l.base == U'i' || l.base == U'o' || l.base == U'u' || l.base == U'y';
}

std::optional<Word> parse(std::u32string_view text) {
    Word w;
    for (char32_t c : text) {
        const auto it = letter_table().find(c);
        // One character outside the table, such as a digit or a combining accent, rejects the
        // whole word.
        if (it == letter_table().end()) return std::nullopt;
        w.letters.push_back(it->second.letter);
        // The first tone found wins; a second one in the same word is dropped.
        if (w.tone == 0) w.tone = it->second.tone;
    }
    return w;
}

// [first, last] of the vowel nucleus, or nullopt without a vowel.
struct Nucleus {
    std::size_t first, last;
    std::size_t size() const { return last - first + 1; }
};

std::optional<Nucleus> nucleus_of(const std::vector<Letter>& ls) {
    std::size_t end = ls.size();
    while (end > 0 && !is_vowel(ls[end - 1])) --end;
    if (end == 0) return std::nullopt;
    Nucleus n{end - 1, end - 1};
    while (n.first > 0 && is_vowel(ls[n.first - 1])) --n.first;
    // The u of qu and the i of gi belong to the consonant.
    if (n.size() >= 2 && n.first > 0) {
        // The size check above leaves a lone vowel in place: gi keeps its i and can take a tone,
        // while the nucleus of gia starts at a and that of quy at y.
        const char32_t lead = ls[n.first].base, before = ls[n.first - 1].base;
        if ((lead == U'u' && before == U'q') || (lead == U'i' && before == U'g')) ++n.first;
    }
    return n;
}

// A marked vowel takes the tone, the rightmost if there are several, so ươ carries it on ơ.
// Otherwise, at the end of a word, two vowels take it on the first (hòa) and three on the second
// (ngoài); a following consonant or a single vowel puts it on the last (toàn). Without a vowel the
// tone is lost.
std::u32string write(const Word& w) {
    std::optional<std::size_t> toned;
    if (const auto n = nucleus_of(w.letters); n && w.tone != 0) {
        // Counting down this way includes first and stops without wrapping when first is 0.
        for (std::size_t i = n->last + 1; i-- > n->first;)
            if (w.letters[i].mark != 0) {
                toned = i;
                break;
            }
        if (!toned) {
            if (n->size() >= 2 && n->last + 1 == w.letters.size())
                toned = n->first + (n->size() == 2 ? 0 : 1);
            else
                toned = n->last;
        }
    }
    std::u32string out;
    for (std::size_t i = 0; i < w.letters.size(); ++i) {
        const Letter& l = w.letters[i];
        char32_t c = l.base;
        if (is_vowel(l)) {
            for (const VowelRow& row : kVowels)
                if (row.base == l.base && row.mark == l.mark) c = row.forms[toned == i ? w.tone : 0];
        }
        out += l.upper ? upper_of(c) : c;
    }
    return out;
}

// k is always lower case; upper is the case of a letter the key adds, while a mark leaves its
// letter's own case alone.
void apply_key(Word& w, char32_t k, bool upper) {
    auto& ls = w.letters;
    const auto n = nucleus_of(ls);
    auto append = [&](char32_t base, std::uint8_t mark = 0) { ls.push_back(Letter{base, upper, mark}); };
    switch (k) {
    case U'a':
    case U'e':
    case U'o': {
        if (n)
            for (std::size_t i = n->last + 1; i-- > n->first;) {
                if (ls[i].base != k) continue;
                // Repeating the key removes the circumflex and types the letter: tân plus a gives
                // tana. A breve or horn is replaced instead, so ă plus a gives â.
                if (ls[i].mark == 1) {
                    ls[i].mark = 0;
                    append(k);
                } else {
                    ls[i].mark = 1;
                }
                return;
            }
        append(k);
        return;
    }
    case U'd': {
        for (std::size_t i = 0; i < ls.size(); ++i)
            if (ls[i].base == U'đ') {
                // Only a đ at the very end is undone: đ plus d gives dd, but đi plus d gives đid.
                if (i + 1 == ls.size()) {
                    ls[i].base = U'd';
                    append(U'd');
                    return;
                }
                break;
            }
        for (Letter& l : ls)
            if (l.base == U'd') {
                l.base = U'đ';
                return;
            }
        append(U'd');
        return;
    }
    case U's':
    case U'f':
    case U'r':
    case U'x':
    case U'j': {
        const std::uint8_t tone = k == U's' ? 1 : k == U'f' ? 2 : k == U'r' ? 3 : k == U'x' ? 4 : 5;
        if (!n) {
            append(k);
        } else if (w.tone != tone) {
            w.tone = tone;
        } else {
            // The same tone twice clears it and types the key: á plus s gives as, where á plus f
            // gives à.
            append(k);
            w.tone = 0;
        }
        return;
    }
    case U'z':
        if (w.tone != 0)
            w.tone = 0;
        else
            append(k);
        return;
    case U'w': {
        // A first w on an empty word gives ư, so the second must give w; the undo below would
        // leave uw.
        if (ls.size() == 1 && ls[0].base == U'u' && ls[0].mark == 3) {
            ls[0] = Letter{U'w', upper || ls[0].upper, 0};
            return;
        }
        if (!n) {
            append(U'u', 3);
            return;
        }
        // Both vowels take the horn at once, also from uô. An o that has its horn is passed over,
        // which lets ươ reach the undo below.
        for (std::size_t i = n->first; i < n->last; ++i)
            if (ls[i].base == U'u' && ls[i + 1].base == U'o' && ls[i + 1].mark != 3) {
                ls[i].mark = ls[i + 1].mark = 3;
                return;
            }
        for (std::size_t i = n->last + 1; i-- > n->first;) {
            Letter& l = ls[i];
            if ((l.base == U'a' || l.base == U'o' || l.base == U'u') && l.mark == 0) {
                l.mark = l.base == U'a' ? 2 : 3;
                return;
            }
        }
        bool undone = false;
        // ươ plus w gives uow. A circumflex stays, and with nothing to undo, as after i, the key
        // adds ư.
        for (std::size_t i = n->first; i <= n->last; ++i)
            if (ls[i].mark == 2 || ls[i].mark == 3) {
                ls[i].mark = 0;
                undone = true;
            }
        if (undone)
            append(U'w');
        else
            append(U'u', 3);
        return;
    }
    default:
        // Even a plain letter can move the tone, since write places it again: hòa plus n gives
        // hoàn.
        append(k);
    }
}

}  // namespace

std::string telex_apply(std::string_view word, std::string_view key) {
    const std::u32string k = base::decode_lossy(key);
    // Joins the caller's own bytes, not the decoded text, so refused input comes back exactly as
    // it was.
    auto unchanged = [&] { return std::string(word) + std::string(key); };
    if (k.size() != 1) return unchanged();
    auto parsed = parse(base::decode_lossy(word));
    if (!parsed) return unchanged();
    const char32_t c = k[0];
    const bool upper = c >= U'A' && c <= U'Z';
    if (!upper && !(c >= U'a' && c <= U'z')) return unchanged();
    apply_key(*parsed, upper ? c - U'A' + U'a' : c, upper);
    return base::encode_utf8(write(*parsed));
}

}  // namespace tavik::core
