// Reading the user's correction of a text the keyboard inserted (a transcription, a rewrite): the
// anchors remembered around it at insertion, and the later judgement of what became of the
// stretch between them. Lengths and positions count Unicode scalar values.
#pragma once

#include "core/interface/records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::core {

inline constexpr std::size_t kCorrectionAnchorChars = 16;
// How much shorter or longer than the inserted text the edited stretch may be.
inline constexpr std::size_t kCorrectionStretchSlack = 24;

// Up to 16 characters on each side of `inserted`, while it is still selected or right before the
// caret; none otherwise.
std::optional<CorrectionAnchors> correction_anchors(std::string_view inserted, const FieldSnapshot& current);

// What became of the inserted stretch: unchanged, one term replaced (and which), a change that
// does not count, not judgeable now (a selection is active), or lost.
CorrectionRead read_correction(std::string_view inserted, const CorrectionAnchors& anchors,
                               std::string_view document_id, const FieldSnapshot& current);

// A term's shape: 1 to 12 characters, no white space at either end, only term characters
// (alphanumeric, space, combining marks, - _ . · ' & + # @), at least one alphanumeric.
bool boundary_at(std::u32string_view chars);
// The alphabetic and numeric characters of `chars`, in order.
std::string alnum_only(std::u32string_view chars);
// The positions p in [from, to] at which `needle` occurs in `haystack`, ascending.
std::vector<std::size_t> find_chars(std::u32string_view haystack, std::u32string_view needle, std::size_t from,
                                    std::size_t to);

// Han ideographs: U+3400–4DBF, U+4E00–9FFF, U+F900–FAFF, U+20000–2FA1F.
bool is_han(char32_t c);

}  // namespace tavik::core
