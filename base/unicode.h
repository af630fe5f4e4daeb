// Unicode text as the typing helpers see it (ICU underneath). Text arrives from callers unchecked,
// so everything here reads ill-formed UTF-8 leniently: each maximal subpart of an ill-formed
// sequence counts as one U+FFFD, as repair_utf8 in base/utf8.h writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One scalar value of a text and the bytes it came from. An ill-formed sequence gives U+FFFD with
// `valid` false; `offset` and `size` cover its maximal subpart.
struct Scalar {
    char32_t value = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    bool valid = true;
};

// Forward walk over the scalar values of a text, lossy as above.
//   for (ScalarReader r(text); auto s = r.next();) use(s->value);
class ScalarReader {
public:
    explicit ScalarReader(std::string_view text, std::size_t offset = 0) : text_(text), offset_(offset) {}
    std::optional<Scalar> next();
    // Byte offset of the next scalar value.
    std::size_t offset() const { return offset_; }
    bool done() const { return offset_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t offset_;
};

// The scalar values of `text` (U+FFFD for each maximal ill-formed subpart).
std::u32string decode_lossy(std::string_view text);
// The scalar value that ends at byte `end` (the last one before it); nullopt at the start. Bytes
// that do not end a well-formed sequence there read as U+FFFD with `valid` false.
std::optional<Scalar> scalar_before(std::string_view text, std::size_t end);

// UTF-8 of one scalar value; surrogates and values above U+10FFFF give U+FFFD.
std::string encode_utf8(char32_t c);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view scalars);

// Character properties. Numeric means general category Nd, Nl or No; Uppercase and Lowercase are
// the derived binary properties (not just Lu/Ll).
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

// Full case mapping in the root locale (SpecialCasing included: "ß" upper-cases to "SS", "İ"
// lower-cases to "i̇", a final "Σ" becomes "ς"). Ill-formed input is read leniently.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Full mapping of one character on its own (no context, so "Σ" gives "σ").
std::string char_to_lower(char32_t c);
std::string char_to_upper(char32_t c);
// `text` with its first character upper-cased in full ("ßa" gives "SSa") and the rest unchanged.
std::string upper_first(std::string_view text);

// UTF-16 code units of `text` read leniently (a scalar above U+FFFF counts two).
std::size_t utf16_length(std::string_view text);
std::size_t utf16_length(char32_t c);
std::u16string to_utf16(std::string_view text);

// UTF-16 back to UTF-8. The result notes where the first unpaired surrogate stood (in code units);
// each unpaired surrogate becomes U+FFFD in `text`.
struct FromUtf16 {
    std::string text;
    std::optional<std::size_t> first_unpaired;
};
FromUtf16 from_utf16(std::u16string_view units);

// Byte offsets of the extended grapheme cluster boundaries of `text`, from 0 to text.size()
// inclusive ("👍🏽" and "e\u0301" are one cluster each). An empty text gives {0}.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);
// The clusters themselves, as views into `text`.
std::vector<std::string_view> grapheme_clusters(std::string_view text);
std::size_t grapheme_count(std::string_view text);

}  // namespace tavik::base
