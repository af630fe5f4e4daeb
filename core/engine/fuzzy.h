// Fuzzy pinyin: the sound groups a user may merge and the rewrite that turns a prebuilt pinyin
// schema into its fuzzy variant (the spelling rules of the groups after a fixed anchor line).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavik::core::fuzzy {

struct Group {
    std::string_view key;
    std::string_view rule1;
    std::string_view rule2;
};

inline constexpr std::array<Group, 8> GROUPS{{
    {"z_zh", "fuzz/^zh/z/", "fuzz/^z([^h])/zh$1/"},
    {"c_ch", "fuzz/^ch/c/", "fuzz/^c([^h])/ch$1/"},
    {"s_sh", "fuzz/^sh/s/", "fuzz/^s([^h])/sh$1/"},
    {"n_l", "fuzz/^n/l/", "fuzz/^l/n/"},
    {"f_h", "fuzz/^f/h/", "fuzz/^h/f/"},
    {"an_ang", "fuzz/ang$/an/", "fuzz/an$/ang/"},
    {"en_eng", "fuzz/eng$/en/", "fuzz/en$/eng/"},
    {"in_ing", "fuzz/ing$/in/", "fuzz/in$/ing/"},
}};

// The keys of GROUPS, in table order, that `groups` names exactly; others ignored, repeats once.
std::vector<std::string> normalise(const std::vector<std::string>& groups);

// The line after which the rules go, with its line feed; empty for a schema without one.
std::string_view schema_rule_anchor(std::string_view base);

// A line the rewrite needs and did not find.
enum class Missing { SchemaId, Prism, Anchor };

// The generated schema `<base>_fuzzy` from the source of `base`: new id and prism, the rules of
// `selected` after the first anchor line, no fix-schema dependency, no build data.
base::Result<std::string, Missing> rewrite(std::string_view source, std::string_view base,
                                           const std::vector<std::string>& selected);

}  // namespace tavik::core::fuzzy
