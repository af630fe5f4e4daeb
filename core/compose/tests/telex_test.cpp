#include "core/compose/telex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::core {
namespace {

TEST(Telex, KeysRewriteTheWord) {
    struct Case {
        std::string word, key, result;
    };
    const std::vector<Case> cases = {
        // tones and where they sit
        {"hoa", "s", "hóa"},
        {"hóa", "n", "hoán"},  // a final consonant moves the tone
        {"hoàn", "g", "hoàng"},
        {"qua", "s", "quá"},
        {"gi", "f", "gì"},
        {"gia", "s", "giá"},
        {"nguoi", "w", "ngươi"},
        {"ngươi", "f", "người"},  // onto the marked letter
        {"khuya", "r", "khuỷa"},  // three vowels, nothing after: the second
        {"a", "s", "á"},
        {"á", "s", "as"},
        {"á", "z", "a"},
        {"a", "z", "az"},
        {"á", "f", "à"},
        {"b", "s", "bs"},  // no vowel, no tone
        // circumflex and its undo
        {"a", "a", "â"},
        {"â", "a", "aa"},
        {"ă", "a", "â"},
        {"ơ", "o", "ô"},
        {"tiê", "e", "tiee"},
        {"toi", "o", "tôi"},
        {"xyz", "o", "xyzo"},
        // breve and horn
        {"ta", "w", "tă"},
        {"tă", "w", "taw"},
        {"Ta", "W", "Tă"},
        {"", "w", "ư"},
        {"", "W", "Ư"},
        {"ư", "w", "w"},
        {"Ư", "w", "W"},
        {"tr", "w", "trư"},
        {"thuo", "w", "thươ"},
        {"tho", "w", "thơ"},
        {"thu", "w", "thư"},
        {"thi", "w", "thiư"},
        // đ
        {"d", "d", "đ"},
        {"đ", "d", "dd"},
        {"D", "d", "Đ"},
        {"dad", "d", "đad"},
        {"đi", "d", "đid"},
        // case
        {"Hoa", "S", "Hóa"},
        {"HOA", "S", "HÓA"},
        {"viet", "E", "viêt"},
        {"a", "B", "aB"},
        // not Telex input: key appended unchanged
        {"a1", "s", "a1s"},
        {"a b", "s", "a bs"},
        {"a", "ss", "ass"},
        {"hoa", "1", "hoa1"},
        {"hoa", ".", "hoa."},
        {"hoa", "đ", "hoađ"},
        {"\xff", "s", "\xffs"},
    };
    for (const Case& c : cases) EXPECT_EQ(telex_apply(c.word, c.key), c.result) << c.word << " + " << c.key;
}

}  // namespace
}  // namespace tavik::core
