/*
 * Ranks punctuation marks to offer for the text before the cursor, in Chinese, English or
 * Japanese. Shared rules run first and may settle the answer, often with no offers. Otherwise the
 * last sentence and its last clause are cut out, and language rules order the likely marks from
 * wording and length. The offers go into a list that drops repeated labels, so the order of adding
 * is the ranking: a closing bracket or quote, the chosen marks, then defaults and empty pairs.
 */
#include "core/compose/punct_suggest.h"

#include "base/unicode.h"
#include "core/compose/white_space.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

namespace tavik::core {
namespace {

using Text = std::u32string;
using View = std::u32string_view;
using Words = std::initializer_list<View>;

// Counted in characters, not bytes, and applied before trailing spaces are removed. An opening
// bracket further back is not seen.
constexpr std::size_t kWindow = 40;

constexpr View kTerminators = U"。！？.!?\n…";
constexpr View kClauseMarks = U"，；：,;:";
constexpr View kJapaneseClauseMarks = U"、，：,:";
// An opener starts a new sentence and clause, so text inside a bracket or quote is judged on its
// own.
constexpr View kOpeners = U"(‘“《「『【（";
constexpr std::array<std::pair<char32_t, char32_t>, 8> kPairs{{
    {U'“', U'”'}, {U'‘', U'’'}, {U'《', U'》'}, {U'（', U'）'}, {U'「', U'」'}, {U'『', U'』'}, {U'【', U'】'}, {U'(', U')'},
}};
// Includes each terminator except the newline, each clause mark and each opener. Text that gets
// past the shared rules therefore ends in none of them, and its last sentence and clause are never
// empty.
constexpr View kPunctuation = U"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~¥·—‘’“”…、。《》「」『』【】！％（），：；？～";

constexpr Words kExclamationOpeners{U"天哪", U"天啊", U"我的天", U"哇", U"哎呀", U"哎哟", U"妈呀", U"卧槽", U"好家伙", U"天呐"};
constexpr Words kIntensifiers{U"简直", U"多么", U"竟然这么"};
constexpr Words kConcessive{U"不管", U"无论", U"不论", U"任凭", U"随便", U"管他"};
constexpr Words kEmbeddedCues{U"不知道", U"不清楚", U"不明白", U"不记得", U"不确定", U"不晓得",
                              U"不懂",   U"忘了",   U"想知道", U"看看",   U"问问",   U"猜猜"};
// Longer words must stand before the shorter ones they contain, such as 为什么 before 什么, because the
// scan lets the first word claim its characters.
constexpr Words kQuestionWords{U"为什么", U"怎么样", U"什么", U"怎么", U"为啥", U"干嘛", U"干吗", U"多少",
                               U"多久",   U"多大",   U"多长", U"多远", U"多高", U"如何", U"怎样", U"是否",
                               U"难道",   U"哪",     U"谁",   U"几",   U"啥",   U"咋"};
constexpr Words kEnumerationCues{U"比如", U"例如", U"譬如", U"包括", U"诸如", U"像是", U"分别是", U"有如", U"包含"};
constexpr Words kListCues{U"买了", U"带了", U"准备了", U"需要", U"喜欢", U"还有", U"要买", U"爱吃"};
// Words in which 太 is not the "too" of 太…了.
constexpr Words kTaiExclusions{U"太太", U"太阳", U"太平", U"太极", U"太空", U"太原", U"太监", U"太湖"};
constexpr Words kChineseDefaults{U"，", U"。", U"？", U"！", U"、", U"：", U"；"};
constexpr Words kChinesePairs{U"“”", U"《》", U"（）"};
constexpr Words kEnglishAuxiliaries{
    U"is",    U"are",    U"am",     U"was",     U"were",     U"do",       U"does",     U"did",
    U"can",   U"could",  U"will",   U"would",   U"should",   U"shall",    U"may",      U"might",
    U"have",  U"has",    U"had",    U"isn't",   U"aren't",   U"don't",    U"doesn't",  U"didn't",
    U"can't", U"won't",  U"wasn't", U"weren't", U"shouldn't", U"couldn't", U"wouldn't", U"haven't",
    U"hasn't", U"must",  U"need",   U"dare",    U"ain't"};
constexpr Words kEnglishDefaults{U",", U".", U"?", U"!", U":", U";"};
constexpr Words kEnglishPairs{U"\"\"", U"()"};
constexpr Words kJapaneseQuestionParticles{U"か", U"かな", U"かい", U"の"};
constexpr Words kJapaneseSentenceParticles{U"よ", U"ね", U"わ", U"ぞ", U"ぜ"};
constexpr Words kJapaneseQuestionWords{U"何", U"どこ", U"誰", U"いつ", U"どう", U"なぜ"};

const std::vector<View> kQuestion{U"？", U"。", U"，"};
const std::vector<View> kExclamation{U"！", U"。", U"，"};

bool in(View set, char32_t c) { return set.find(c) != View::npos; }
bool any_contained(View s, Words words) {
    return std::ranges::any_of(words, [&](View w) { return s.find(w) != View::npos; });
}
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Judges only the token after the last white space. Besides the plain signs of an address, it
// accepts dotted ASCII text whose last part is all letters.
bool looks_like_address(View work) {
    std::size_t start = 0;
    for (std::size_t i = work.size(); i > 0; --i)
        if (is_white_space(work[i - 1])) {
            start = i;
            break;
        }
    const Text token = base::decode_lossy(base::to_lower(base::encode_utf8(work.substr(start))));
    if (token.find(U'@') != Text::npos || token.find(U"://") != Text::npos || token.find(U"www.") != Text::npos)
        return true;
    // Walking back over ASCII characters drops other text glued to the front: 请看example.com leaves
    // example.com, which splits into "example" and "com" and counts as an address.
    std::size_t run = token.size();
    while (run > 0 && (ascii_letter(token[run - 1]) || ascii_digit(token[run - 1]) || token[run - 1] == U'-' ||
                       token[run - 1] == U'.'))
        --run;
    const View tail = View(token).substr(run);
    std::vector<View> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t dot = tail.find(U'.', from);
        pieces.push_back(tail.substr(from, dot == View::npos ? View::npos : dot - from));
        if (dot == View::npos) break;
        from = dot + 1;
    }
    // An empty part rejects "ok." and "a..b", and the letters test on the last part rejects
    // "3.14".
    if (pieces.size() < 2 || std::ranges::any_of(pieces, &View::empty)) return false;
    return std::ranges::all_of(pieces.back(), ascii_letter);
}

// The working text after the rules every language shares, or the offers those rules settle.
struct Prepared {
    Text work{};
    std::uint32_t spaces = 0;
    // An empty list here is a final answer of no offers; only an unset value lets the language
    // rules run.
    std::optional<std::vector<PunctOffer>> settled;
};

Prepared prepare(std::string_view before, PunctField field, bool japanese) {
    Prepared p;
    if (field != PunctField::Text) return {.settled = std::vector<PunctOffer>{}};
    Text chars = base::decode_lossy(before);
    if (chars.size() > kWindow) chars.erase(0, chars.size() - kWindow);
    // Trailing spaces, including the full-width one, are removed but counted, so that an offer can
    // ask for their deletion.
    while (!chars.empty() && (chars.back() == U' ' || chars.back() == U'\u3000')) {
        chars.pop_back();
        ++p.spaces;
    }
    p.work = std::move(chars);
    const char32_t last = p.work.empty() ? 0 : p.work.back();
    // The address test comes before the digit test, so an address ending in a digit, such as
    // "a@b1", gets no offers instead of the number marks.
    if (p.work.empty() || last == U'\n' || looks_like_address(p.work)) {
        p.settled = std::vector<PunctOffer>{};
    } else if (p.spaces == 0 && ascii_digit(last)) {
        p.settled = std::vector<PunctOffer>{};
        for (std::string_view m : {".", ",", ":", "%"}) p.settled->push_back(PunctOffer{std::string(m), std::string(m), 0, 0});
    } else if (in(kPunctuation, last) || (japanese && (last == U'・' || last == U'ー' || last == U'〜'))) {
        p.settled = std::vector<PunctOffer>{};
    }
    return p;
}

// The mark that closes the innermost open bracket or quote, if any.
std::optional<Text> closing_mark(View work, bool english) {
    Text stack;
    bool quoted = false;
    for (char32_t c : work) {
        // The straight quote looks the same at both ends, so a flag tells whether this one opens
        // or closes. It is tracked for English only.
        if (english && c == U'"') {
            if (!quoted) {
                stack.push_back(c);
            } else if (const auto at = stack.rfind(U'"'); at != Text::npos) {
                stack.erase(at);
            }
            quoted = !quoted;
            continue;
        }
        for (const auto& [open, close] : kPairs) {
            if (c == open) {
                stack.push_back(c);
                break;
            }
            if (c == close) {
                if (const auto at = stack.rfind(open); at != Text::npos) stack.erase(at);
                break;
            }
        }
    }
    if (stack.empty()) return std::nullopt;
    if (stack.back() == U'"') return Text(U"\"");
    for (const auto& [open, close] : kPairs)
        if (stack.back() == open) return Text(1, close);
    return std::nullopt;
}

// Returns what follows the last character found in either set, or the whole text when there is
// none.
View tail_after_last(View s, View marks_a, View marks_b) {
    for (std::size_t i = s.size(); i > 0; --i)
        if (in(marks_a, s[i - 1]) || in(marks_b, s[i - 1])) return s.substr(i);
    return s;
}

class Offers {
public:
    void add(std::string label, std::string text, std::uint32_t cursor_back, std::uint32_t delete_before) {
        // The first offer with a label wins, which lets callers add the defaults without checking
        // what was already ranked.
        if (std::ranges::any_of(list_, [&](const PunctOffer& o) { return o.label == label; })) return;
        list_.push_back(PunctOffer{std::move(label), std::move(text), cursor_back, delete_before});
    }
    std::vector<PunctOffer> take() { return std::move(list_); }

private:
    std::vector<PunctOffer> list_;
};

// Characters after the last occurrence of the nearest of `cues` in `s`; nullopt when none occurs.
std::optional<std::size_t> fewest_after(View s, Words cues) {
    std::optional<std::size_t> best;
    for (View cue : cues) {
        const std::size_t at = s.rfind(cue);
        if (at == View::npos) continue;
        // In 我买了苹果 the cue 买了 starts at 1, so 5 - 1 - 2 = 2 characters follow it.
        const std::size_t after = s.size() - at - cue.size();
        if (!best || after < *best) best = after;
    }
    return best;
}

// Decides whether this occurrence really asks something, from the text before it and the
// characters on either side. A neighbour of 0 stands for the edge of the sentence.
bool question_word_asks(View s, View word, std::size_t at) {
    const View before = s.substr(0, at);
    // Words like 不管 or 不知道 earlier in the sentence make the question part of a statement, as in
    // 不知道他是谁.
    if (any_contained(before, kConcessive) || any_contained(before, kEmbeddedCues)) return false;
    const char32_t prev = at > 0 ? s[at - 1] : 0;
    const std::size_t end = at + word.size();
    const char32_t next = end < s.size() ? s[end] : 0;
    std::size_t after = end;
    if (word == U"哪" && in(U"个些里儿", next) && next != 0) ++after;
    // A following 也 or 都 gives the sense of "any" or "every", as in 什么都. For 哪 one more character
    // may lie between: in 哪里都 the test looks at index 2, past 里.
    if (after < s.size() && (s[after] == U'也' || s[after] == U'都')) return false;
    if (word == U"为什么") return !(before.ends_with(U"就是") || before.ends_with(U"这是"));
    if (word == U"怎么样" || word == U"怎么" || word == U"怎样") return prev != U'不' && prev != U'没';
    // 没什么 and a closing 什么的 are statements, while 什么 with 的 and more text after it still asks.
    if (word == U"什么") return prev != U'不' && prev != U'没' && !(s.size() - end == 1 && next == U'的');
    if (word == U"多少") return !(next != 0 && in(U"会有还", next));
    if (word == U"多久" || word == U"多大" || word == U"多长" || word == U"多远" || word == U"多高")
        return !(prev != 0 && in(U"不好差很许", prev));
    if (word == U"谁" || word == U"啥") return prev != U'没';
    if (word == U"哪") return prev != U'天' && next != U'怕';
    // Rejects 几 as an indefinite number, as in 好几 or 几百, and inside words such as 几乎.
    if (word == U"几")
        return !(prev != 0 && in(U"前十后头好小有末没茶过这那零", prev)) && !(next != 0 && in(U"万乎分十千百", next));
    return true;
}

// The rules run from the strongest signal to the weakest and the first match returns, so moving
// one changes the results of those after it. Each result lists marks from most to least likely.
std::vector<View> chinese_marks(View sentence, View clause, bool clause_after_colon) {
    const View s = sentence;
    if (std::ranges::any_of(kExclamationOpeners, [&](View w) { return s.starts_with(w); })) return kExclamation;
    // 2: sentence-final question particles.
    if (s.ends_with(U"吗") || s.ends_with(U"没有") || (s.size() >= 3 && s.ends_with(U"了没"))) return kQuestion;
    // 么 asks in 好么, but after characters such as 什 or 怎 it is part of a longer word, which the
    // question-word step judges with its own exceptions.
    if (s.ends_with(U"么") && (s.size() == 1 || !in(U"什多怎要那这", s[s.size() - 2]))) return kQuestion;
    // 3: X不X and X没X.
    for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
        const char32_t x = s[i];
        // The repeated character must lie between U+4E00 and U+9FFF, so 是不是 matches but a repeated
        // letter or digit does not.
        if (x < 0x4E00 || x > 0x9FFF || (s[i + 1] != U'不' && s[i + 1] != U'没') || s[i + 2] != x) continue;
        const View triple = s.substr(i, 3);
        if (triple == U"时不时" || triple == U"动不动" || triple == U"一不一") continue;
        // A concessive word before the pattern cancels it: 不管好不好 matches at index 2, with 不管 in
        // front.
        if (!any_contained(s.substr(0, i), kConcessive)) return kQuestion;
    }
    // 4: question words; an examined occurrence claims its characters even when it does not ask.
    std::vector<bool> claimed(s.size(), false);
    for (View word : kQuestionWords)
        for (std::size_t at = s.find(word); at != View::npos; at = s.find(word, at + 1)) {
            // In 这是为什么 the word 为什么 claims indexes 2 to 4 and is rejected because of 这是. Without
            // the claim, 什么 at index 3 would be tried next and would wrongly ask.
            if (std::any_of(claimed.begin() + at, claimed.begin() + at + word.size(), [](bool b) { return b; })) continue;
            std::fill(claimed.begin() + at, claimed.begin() + at + word.size(), true);
            if (question_word_asks(s, word, at)) return kQuestion;
        }
    // 5
    if (s.ends_with(U"呢") && std::ranges::none_of(s, [](char32_t c) { return in(U"可在才正着还", c); })) return kQuestion;
    // 6
    if (!s.empty() && in(U"呀哇啊啦", s.back())) return kExclamation;
    if (any_contained(s, kIntensifiers)) return kExclamation;
    if (s.ends_with(U"了"))
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != U'太') continue;
            const View from = s.substr(i);
            if (std::ranges::any_of(kTaiExclusions, [&](View w) { return from.starts_with(w); })) continue;
            // The second 太 of 太太 is skipped here, since the exclusion list only matches from the
            // first.
            if (i > 0 && s[i - 1] == U'太') continue;
            // At most eight characters may run from 太 to the end. 太好了 has three; in a longer
            // stretch the two are less likely to belong together.
            if (s.size() - i < 9) return kExclamation;
        }
    // 7: the 真 rule.
    if (const std::size_t z = s.rfind(U'真'); z != View::npos && z + 1 < s.size()) {
        const bool prev_ok = z == 0 || !in(U"传当果纯认逼", s[z - 1]);
        if (prev_ok && !in(U"实心是的相空人假正理", s[z + 1]) && s.size() - z - 1 < 4) return kExclamation;
    }
    // 8: enumeration, 9: lists.
    const std::vector<View> enumeration{U"、", U"，", U"。"};
    bool skip_to_default = false;
    // The 、 is not a clause mark, so it is still inside the clause. 苹果、香蕉 has two characters after
    // it and continues the list; with more than four, the cue rules are skipped and the last
    // character decides.
    if (const std::size_t dun = clause.rfind(U'、'); dun != View::npos) {
        if (clause.size() - dun - 1 <= 4) return enumeration;
        skip_to_default = true;
    } else if (clause_after_colon && clause.size() < 5) {
        return enumeration;
    }
    if (!skip_to_default) {
        // At least one character must follow the cue, because right after 比如 there is no item yet
        // to separate.
        if (const auto after = fewest_after(clause, kEnumerationCues); after && *after >= 1 && *after <= 4) return enumeration;
        if (const auto after = fewest_after(clause, kListCues); after && *after >= 1 && *after <= 3)
            return {U"，", U"、", U"。"};
    }
    // 10: by the last character.
    const char32_t last = s.empty() ? U' ' : s.back();
    if (last == U'吧') return {U"。", U"？", U"，"};
    if (in(U"了哈嘛的", last)) return {U"。", U"，"};
    // A short clause in a short sentence probably goes on, so the comma leads; from 15 characters
    // in the clause or 25 in the sentence the full stop does.
    if (clause.size() < 15 && s.size() < 25) return {U"，", U"。"};
    return {U"。", U"，"};
}

bool one_of(View w, Words words) { return std::ranges::find(words, w) != words.end(); }

// Works on lower-case words, chiefly the first two and the word count, and returns the likely
// marks in order.
std::vector<View> english_marks(View sentence) {
    const Text lower = base::decode_lossy(base::to_lower(base::encode_utf8(sentence)));
    std::vector<Text> words;
    Text piece;
    // Trims a word at both ends to letters, digits and apostrophes, so "oh," matches "oh" and
    // "don't" stays whole. A piece with nothing left is not counted as a word.
    auto finish = [&] {
        auto keep = [](char32_t c) { return c == U'\'' || base::is_alphanumeric(c); };
        std::size_t a = 0, b = piece.size();
        while (a < b && !keep(piece[a])) ++a;
        while (b > a && !keep(piece[b - 1])) --b;
        if (b > a) words.push_back(piece.substr(a, b - a));
        piece.clear();
    };
    for (char32_t c : lower) {
        if (is_white_space(c))
            finish();
        else
            piece.push_back(c);
    }
    // The last word has no white space after it, so it must be finished by hand.
    finish();
    const View first = words.size() > 0 ? View(words[0]) : View();
    const View second = words.size() > 1 ? View(words[1]) : View();
    const std::size_t n = words.size();
    const std::vector<View> question{U"?", U".", U","}, exclamation{U"!", U".", U","};

    if (one_of(first, {U"oh", U"wow", U"omg", U"yay", U"ouch", U"hooray", U"thanks", U"awesome", U"congrats",
                       U"congratulations"}))
        return exclamation;
    if (first == U"what" && (second == U"a" || second == U"an")) return exclamation;
    // "how nice" exclaims, while "how long" and "how are you" are held back by the list and reach
    // the question rule at the end. A lone "how" does too, having no second word.
    if (first == U"how" && !second.empty() && n < 5 &&
        !one_of(second, {U"are", U"was", U"did", U"can", U"is", U"am", U"do", U"to", U"were", U"does", U"will",
                         U"much", U"many", U"long", U"could", U"would", U"should", U"often", U"about", U"come",
                         U"have", U"soon", U"else", U"far", U"old", U"has", U"big"}))
        return exclamation;

    View trimmed = lower;
    while (!trimmed.empty() && is_white_space(trimmed.back())) trimmed.remove_suffix(1);
    // A tag needs text in front of it, so "or not" alone is no question.
    auto has_text = [](View s) { return std::ranges::any_of(s, [](char32_t c) { return !is_white_space(c); }); };
    bool tag = false;
    for (View t : {View(U"isn't it"), View(U"aren't you"), View(U"don't you"), View(U"won't you"), View(U"or not"),
                   View(U"didn't you")})
        if (trimmed.ends_with(t) && has_text(trimmed.substr(0, trimmed.size() - t.size()))) tag = true;
    if (trimmed.ends_with(U"right")) {
        View rest = trimmed.substr(0, trimmed.size() - 5);
        while (!rest.empty() && is_white_space(rest.back())) rest.remove_suffix(1);
        // The comma separates "it's nice, right" from "turn right".
        if (!rest.empty() && rest.back() == U',') tag = true;
    }

    const bool statement_short = n <= 5;
    // Up to five words the sentence is taken as unfinished and the comma leads.
    const std::vector<View> statement = statement_short ? std::vector<View>{U",", U"."} : std::vector<View>{U".", U","};
    if (one_of(first, kEnglishAuxiliaries) &&
        one_of(second, {U"a", U"i", U"we", U"he", U"it", U"an", U"my", U"you", U"she", U"the", U"his", U"her",
                        U"our", U"they", U"this", U"that", U"your", U"these", U"those", U"there", U"their",
                        U"anyone", U"anybody", U"someone", U"everyone", U"everything"})) {
        // "do" also starts commands, so it asks only with a subject from the shorter list: "do
        // you" is a question, "do it" a statement. The other auxiliaries ask with each subject
        // listed above.
        if (tag || first != U"do" ||
            one_of(second, {U"i", U"we", U"he", U"you", U"she", U"they", U"anyone", U"anybody"}))
            return question;
        return statement;
    }
    if (tag || one_of(first, {U"what", U"how", U"why", U"when", U"where", U"who", U"whom", U"whose", U"which"}))
        return question;
    return statement;
}

std::string utf8(View s) { return base::encode_utf8(s); }

}  // namespace

// For 你好吗 the rules give ？。， and the defaults then add only ！、：； before the pairs.
std::vector<PunctOffer> suggest_punctuation(std::string_view before, bool english, PunctField field) {
    Prepared p = prepare(before, field, false);
    if (p.settled) return std::move(*p.settled);
    const View work = p.work;
    Offers offers;
    if (const auto close = closing_mark(work, english)) offers.add(utf8(*close), utf8(*close), 0, p.spaces);
    const View sentence = tail_after_last(work, kTerminators, kOpeners);
    const View clause = tail_after_last(sentence, kClauseMarks, kOpeners);
    if (english) {
        // English marks insert a space after themselves, while the label shows the mark alone.
        // Typed spaces go into the delete count, so the mark can join the word.
        for (View m : english_marks(sentence)) offers.add(utf8(m), utf8(m) + " ", 0, p.spaces);
        for (View m : kEnglishDefaults) offers.add(utf8(m), utf8(m) + " ", 0, p.spaces);
        // Pairs ask for the cursor one step back, between the two halves, and for no deletion, so
        // spaces already typed stay.
        for (View m : kEnglishPairs) offers.add(utf8(m), utf8(m), 1, 0);
    } else {
        // A clause shorter than its sentence was cut at a mark, which sits just before it. In 买：苹果
        // the sizes are 4 and 2, so index 1 holds the colon.
        const bool after_colon = clause.size() < sentence.size() && in(U":：", sentence[sentence.size() - clause.size() - 1]);
        for (View m : chinese_marks(sentence, clause, after_colon)) offers.add(utf8(m), utf8(m), 0, p.spaces);
        for (View m : kChineseDefaults) offers.add(utf8(m), utf8(m), 0, p.spaces);
        for (View m : kChinesePairs) offers.add(utf8(m), utf8(m), 1, 0);
    }
    return offers.take();
}

// Follows the same path as the other languages, but one of four fixed orders replaces the long
// rule chain. Each order holds all four marks, so no defaults have to be added.
std::vector<PunctOffer> suggest_japanese_punctuation(std::string_view before, PunctField field) {
    Prepared p = prepare(before, field, true);
    if (p.settled) return std::move(*p.settled);
    const View work = p.work;
    Offers offers;
    if (const auto close = closing_mark(work, false)) offers.add(utf8(*close), utf8(*close), 0, p.spaces);
    const View sentence = tail_after_last(work, kTerminators, kOpeners);
    const View clause = tail_after_last(sentence, kJapaneseClauseMarks, kOpeners);
    std::array<View, 4> ordering{U"。", U"、", U"？", U"！"};  // A
    // The tests run in order of strength: a question sign beats a closing particle such as よ, and
    // both beat the length of the clause. 元気ですか ends in か and puts ？ first.
    if (std::ranges::any_of(kJapaneseQuestionParticles, [&](View w) { return sentence.ends_with(w); }) ||
        any_contained(sentence, kJapaneseQuestionWords))
        ordering = {U"？", U"。", U"、", U"！"};  // D
    else if (std::ranges::any_of(kJapaneseSentenceParticles, [&](View w) { return sentence.ends_with(w); }))
        ordering = {U"。", U"！", U"、", U"？"};  // C
    else if (clause.size() < 8)
        ordering = {U"、", U"。", U"？", U"！"};  // B
    for (View m : ordering) offers.add(utf8(m), utf8(m), 0, p.spaces);
    for (View m : {View(U"「」"), View(U"（）")}) offers.add(utf8(m), utf8(m), 1, 0);
    return offers.take();
}

}  // namespace tavik::core
