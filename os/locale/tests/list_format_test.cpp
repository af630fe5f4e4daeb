/*
 * Checks that format_list joins items by the rules of the given locale: Chinese uses "、" with "和"
 * before the last item, English uses commas including one before "and", and no items give an empty
 * string.
 */
#include "os/locale/list_format.h"

#include <gtest/gtest.h>

namespace tavik::os::locale {
namespace {

TEST(ListFormat, LanguagesJoinTheirOwnWay) {
    struct Row {
        std::vector<std::string> items;
        const char* locale;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{"甲（美国）", "乙（新加坡）", "丙（中国大陆）"}, "zh_CN", "甲（美国）、乙（新加坡）和丙（中国大陆）"},
        {{"甲", "乙"}, "zh_CN", "甲和乙"},
        {{"甲"}, "zh_CN", "甲"},
        {{"A", "B", "C"}, "en_US", "A, B, and C"},
        {{}, "zh_CN", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_list(row.items, row.locale), row.expected);
    }
}

}  // namespace
}  // namespace tavik::os::locale
