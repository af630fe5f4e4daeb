// Conversion over the dictionary made from IPADIC: everyday readings come out as expected.
#include "core/compose/ja_conv.h"

#include "base/unicode.h"
#include "os/files/files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tavik::core::ja_conv {
namespace {

TEST(JaRealDictionary, EverydayReadings) {
    auto shared = open("", TAVIK_JADIC_DIR);
    ASSERT_TRUE(shared) << open_checked("", TAVIK_JADIC_DIR).error();
    const std::string table = os::files::read_file(TAVIK_COMPOSE_TEST_DATA "/ja_everyday.tsv").value();
    std::istringstream lines(table);
    int total = 0, right = 0;
    std::string report;
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string reading = line.substr(0, tab), expected = line.substr(tab + 1);
        const Conversion c = convert(shared->dict, shared->learn, base::decode_lossy(reading), std::nullopt);
        std::string text;
        for (const auto& p : c.pieces) text += p.text;
        ++total;
        right += text == expected;
        report += (text == expected ? "  ok   " : "  MISS ") + reading + " → " + text + "\n";
    }
    EXPECT_EQ(total, 20);
    EXPECT_GE(right, 15) << report;
    std::printf("%d of %d as expected:\n%s", right, total, report.c_str());
}

}  // namespace
}  // namespace tavik::core::ja_conv
