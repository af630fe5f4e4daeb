// ICU-backed text rules of the personal vocabulary.
#include "platform/terms/term_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tavik::platform::term_text {
namespace {

// Applies the vocabulary's text rules with ICU. normalize, characterCount, caselessKey and
// lowercase convert the UTF-8 input to UTF-16 and work on that copy, while splitLines, trimSpaces
// and trimQuotes return views into the caller's text, which must outlive them. The line break test
// serves both splitLines and, as part of the blank test, normalize. No state is kept between
// calls.
bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlankScalar(UChar32 c) { return isLineBreak(c) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Narrower than isBlankScalar: U+00A0 and U+3000 count, line breaks do not.
bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A fresh character break iterator per call: ICU iterators are not thread-safe, and creating one
// from the cached rules is cheap.
std::unique_ptr<icu::BreakIterator> characterIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Callers must handle null: normalize then returns its input unchanged and characterCount
    // counts code points.
    if (U_FAILURE(status)) return nullptr;
    return it;
}

}  // namespace

std::string normalize(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto it = characterIterator();
    if (!it) return std::string(text);
    // The iterator refers to u without owning it, so u must stay alive and unchanged during the
    // loop.
    it->setText(u);
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // The first scalar decides for the whole character, so CR LF, a single character here, is
        // one blank.
        if (isBlankScalar(u.char32At(start))) {
            // The space is held back until another character follows, and is not noted while out
            // is empty. That drops blanks at both ends: "  a  b " gives "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(static_cast<UChar>(0x20));
        pendingSpace = false;
        out.append(u, start, end - start);
    }
    return toUtf8(out);
}

std::size_t characterCount(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto it = characterIterator();
    if (!it) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t n = 0;
    // Each boundary after the start closes one character, so "e" with U+0301 counts as 1 and empty
    // text as 0.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++n;
    return n;
}

std::string caselessKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status)) return toUtf8(u.foldCase());
    // Canonical caseless match: NFD(fold(NFD(x))).
    icu::UnicodeString folded = nfd->normalize(u, status).foldCase();
    // Folding can leave text that is no longer decomposed, hence the second pass. "CAFÉ" and
    // "café" end as the same key whether the accent was precomposed or combining.
    icu::UnicodeString key = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return toUtf8(folded);
    return toUtf8(key);
}

std::string lowercase(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the key independent of the user's language; Turkish rules would map
    // "I" to a dotless i.
    return toUtf8(u.toLower(icu::Locale::getRoot()));
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    int32_t i = 0;
    while (i < length) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative c for ill-formed bytes, which stay in the line. It has also
        // moved i past the character, so at ends this line and i starts the next.
        if (c >= 0 && isLineBreak(c)) {
            lines.push_back(text.substr(lineStart, at - lineStart));
            lineStart = i;
        }
    }
    // The remainder is added even when empty: "a\n" gives "a" and "", and empty text gives one
    // empty line.
    lines.push_back(text.substr(lineStart));
    return lines;
}

std::string_view trimSpaces(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isSpaceOrTab(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Bounded by begin, so text made only of blanks ends as an empty view instead of being trimmed
    // twice.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !isSpaceOrTab(c)) break;
        end = prev;
    }
    return text.substr(begin, end - begin);
}

std::string_view trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

}  // namespace tavik::platform::term_text
