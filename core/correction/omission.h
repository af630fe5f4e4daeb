// Omission restore: the letter strings a fast typist may have meant when one letter was left out
// (zan for zhan, fangan for fanggan, wmen for women, niuan for niguan).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/correction/syllable_index.h"

namespace tavik::core::assist {

struct Restore {
    std::string input;         // the whole letter string after the fix
    std::string fixed;         // the corrected syllable with the syllables before and after it
    std::string typed;         // that neighbourhood as typed; empty when the text did not split
    OmissionKind kind = 0;
    std::size_t from_end = 0;  // syllables after the corrected one; 0 when the text did not split
    bool operator==(const Restore&) const = default;
};

namespace omission {

// Restorations of `text` (lowercase letters), ordered by (kind, from_end), no two with the same
// input and none equal to the text. `window` is how many syllables at the end are examined when
// the text splits into syllables; a text that does not split is tried with one inserted letter.
std::vector<Restore> candidates(std::string_view text, std::size_t window);

}  // namespace omission
}  // namespace tavik::core::assist
