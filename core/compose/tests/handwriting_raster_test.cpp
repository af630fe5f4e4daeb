// The recogniser's input image: hand-computed cells for the simple drawings, and byte-for-byte
// agreement with the independent rendering of tools/raster_golden.py for the rest.
#include "core/compose/handwriting_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavik::core::handwriting {
namespace {

using Image = std::vector<std::uint8_t>;

InkStroke stroke(std::vector<float> xs, std::vector<float> ys) {
    InkStroke s;
    s.xs = std::move(xs);
    s.ys = std::move(ys);
    return s;
}

int at(const Image& im, int row, int column) { return im[static_cast<std::size_t>(row * 64 + column)]; }

// Rows and columns holding any ink: {first row, last row, first column, last column}.
std::array<int, 4> ink_box(const Image& im) {
    std::array<int, 4> box{64, -1, 64, -1};
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            if (!at(im, r, c)) continue;
            box = {std::min(box[0], r), std::max(box[1], r), std::min(box[2], c), std::max(box[3], c)};
        }
    }
    return box;
}

const Image kBlank(4096, 0);

TEST(HandwritingRaster, NothingToDrawGivesABlankImage) {
    const std::vector<InkStroke> two = {stroke({1, 2}, {3, 4}), stroke({}, {})};
    EXPECT_EQ(raster(two, {}), kBlank);
    EXPECT_EQ(raster(two, {2, 7, 4000000000u}), kBlank);
    EXPECT_EQ(raster(two, {1, 1}), kBlank);                    // no points
    EXPECT_EQ(raster({stroke({5, 6}, {})}, {0}), kBlank);      // no pairs
    EXPECT_EQ(raster({}, {0}), kBlank);
    EXPECT_EQ(HANDWRITING_RASTER_SIDE, 64u);
}

TEST(HandwritingRaster, OnePointDrawsTheMiddleDot) {
    // Cell centres 0.71, 1.58 and 2.12 pixels from the dot at (32, 32).
    const int expected[4][4] = {{33, 171, 171, 33}, {171, 255, 255, 171}, {171, 255, 255, 171}, {33, 171, 171, 33}};
    const Image dot = raster({stroke({417.5f}, {-3.25f})}, {0});
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(at(dot, 30 + r, 30 + c), expected[r][c]) << r << "," << c;
    }
    EXPECT_EQ(ink_box(dot), (std::array<int, 4>{30, 33, 30, 33}));
    // Several points on one spot, in several strokes: extent 0 draws the same dot.
    EXPECT_EQ(raster({stroke({7, 7, 7}, {9, 9, 9}), stroke({7}, {9})}, {0, 1}), dot);
}

TEST(HandwritingRaster, HorizontalLineSpansFiveToFiftyNine) {
    const Image line = raster({stroke({0, 100}, {0, 0})}, {0});
    for (int c = 5; c <= 59; ++c) {
        EXPECT_EQ(at(line, 31, c), 255) << c;
        EXPECT_EQ(at(line, 32, c), 255) << c;
        // Column 59's centre lies half a pixel past the line's end.
        EXPECT_EQ(at(line, 30, c), c < 59 ? 191 : 171) << c;
        EXPECT_EQ(at(line, 33, c), c < 59 ? 191 : 171) << c;
    }
    const int start[5] = {0, 0, 0, 171, 255};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(at(line, 31, c), start[c]) << c;
    EXPECT_EQ(ink_box(line), (std::array<int, 4>{30, 33, 3, 60}));
}

TEST(HandwritingRaster, BoxIsNormalised) {
    const std::vector<InkStroke> drawing = {stroke({0, 40, 40, 10}, {0, 8, 30, 25}), stroke({20}, {15})};
    const Image base = raster(drawing, {0, 1});
    // Moved, and scaled by powers of two, so that the pad coordinates stay exact.
    std::vector<InkStroke> moved = drawing, scaled = drawing;
    for (auto& s : moved) {
        for (auto& x : s.xs) x += 512;
        for (auto& y : s.ys) y -= 64;
    }
    for (auto& s : scaled) {
        for (auto& x : s.xs) x *= 4;
        for (auto& y : s.ys) y *= 4;
    }
    EXPECT_EQ(raster(moved, {0, 1}), base);
    EXPECT_EQ(raster(scaled, {0, 1}), base);
    // Extra values of the longer list are ignored.
    std::vector<InkStroke> longer = drawing;
    longer[0].xs.push_back(-1000);
    longer[1].ys.insert(longer[1].ys.end(), {1e9f, NAN});
    EXPECT_EQ(raster(longer, {0, 1}), base);
}

TEST(HandwritingRaster, WideDrawingIsCentredVertically) {
    // 2:1 rectangle: 54 columns (5 to 59) by 27 rows (18.5 to 45.5), ink 2.25 pixels beyond.
    const Image im = raster({stroke({0, 200, 200, 0, 0}, {0, 0, 100, 100, 0})}, {0});
    EXPECT_EQ(ink_box(im), (std::array<int, 4>{16, 47, 3, 60}));
    EXPECT_EQ(at(im, 18, 32), 255);
    EXPECT_EQ(at(im, 45, 32), 255);
    EXPECT_EQ(at(im, 32, 32), 0);
}

struct GoldenSet {
    std::string name;
    std::vector<InkStroke> strokes;
    std::vector<std::uint32_t> indices;
    Image image = Image(4096, 0);
};

std::vector<GoldenSet> golden_sets() {
    std::ifstream in(TAVIK_COMPOSE_TEST_DATA "/raster_golden.txt");
    std::vector<GoldenSet> sets;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "set") {
            sets.emplace_back();
            words >> sets.back().name;
        } else if (word == "xs" || word == "ys") {
            if (word == "xs") sets.back().strokes.emplace_back();
            auto& values = word == "xs" ? sets.back().strokes.back().xs : sets.back().strokes.back().ys;
            while (words >> word) values.push_back(std::strtof(word.c_str(), nullptr));
        } else if (word == "indices") {
            std::uint32_t i;
            while (words >> i) sets.back().indices.push_back(i);
        } else if (word == "ink") {
            while (words >> word) {
                const auto colon = word.find(':');
                sets.back().image[std::stoul(word.substr(0, colon))] =
                    static_cast<std::uint8_t>(std::stoul(word.substr(colon + 1)));
            }
        }
    }
    return sets;
}

TEST(HandwritingRaster, MatchesIndependentRendering) {
    const auto sets = golden_sets();
    ASSERT_EQ(sets.size(), 7u);
    for (const auto& set : sets) {
        const Image got = raster(set.strokes, set.indices);
        int differing = 0;
        for (std::size_t k = 0; k < got.size(); ++k) differing += got[k] != set.image[k];
        EXPECT_EQ(differing, 0) << set.name;
        if (set.name == "nothing_finite") EXPECT_EQ(got, kBlank);
        else EXPECT_NE(got, kBlank) << set.name;
    }
}

TEST(HandwritingRaster, HugeFiniteCoordinatesStillGiveAnImage) {
    // The box's width overflows to infinity; nothing may reach an undefined conversion.
    const Image im = raster({stroke({-3e38f, 3e38f, 3e38f}, {0, 1, 3e38f})}, {0});
    EXPECT_EQ(im.size(), 4096u);
}

}  // namespace
}  // namespace tavik::core::handwriting
