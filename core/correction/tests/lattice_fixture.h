// The tiny lexicon the lattice and decoding-run tests share (lattice_golden.py holds the same one),
// observations made from key centres of the default letter grid, and a decoder loaded from a model
// written into a temporary directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/correction/fix_state.h"
#include "core/correction/lattice.h"
#include "core/correction/shadow_model.h"
#include "testing/shadow/model_writer.h"
#include "testing/temp_container.h"

namespace tavik::core::lattice_fixture {

inline testing::shadow::ModelBuilder tiny_lexicon() {
    testing::shadow::ModelBuilder b;
    b.syllables({"ni", "hao", "zhong", "guo", "wo", "men"})
        .sentence_start(0, 0)
        .sentence_end(0, 0)
        .word("你", 3000, 500)
        .word("好", 3500, 400)
        .word("你好", 4000, 300)
        .word("中国", 4500, 200)
        .word("我们", 3800, 300)
        .entry("你", 800, {"ni"})
        .entry("好", 600, {"hao"})
        .entry("你好", 200, {"ni", "hao"})
        .entry("中国", 100, {"zhong", "guo"})
        .entry("我们", 150, {"wo", "men"})
        .bigram("<s>", "你好", 1500)
        .bigram("你", "好", 2500)
        .bigram("你好", "</s>", 900)
        .bigram("<s>", "我们", 1800)
        .bigram("我们", "</s>", 1200);
    return b;
}

inline ShadowDecoder load(const testing::TempContainer& temp, const testing::shadow::ModelBuilder& b,
                          const std::string& name = "m.bin") {
    auto path = testing::shadow::write_file(temp.root(), name, b.bytes());
    auto loaded = load_decoder(path.string());
    if (!loaded) ADD_FAILURE() << loaded.error();
    return std::move(loaded).value();
}

inline assist::Point centre(char c) {
    for (const auto& k : QWERTY_GRID())
        if (k.label == static_cast<char32_t>(c)) return {k.cx, k.cy};
    return {};
}

inline std::vector<assist::Point> centres(std::string_view typed) {
    std::vector<assist::Point> out;
    for (char c : typed) out.push_back(centre(c));
    return out;
}

// The letters within 7.0 of the best at a touch, spread 0.4, as the decoding run makes them.
inline lattice::Observation observe(assist::Point p) {
    const assist::Layout layout{QWERTY_GRID(), false};
    auto probs = layout.log_probs(p.x, p.y, 0.4, 0.4);
    lattice::Observation o;
    const double t = probs.front().second - 7.0;
    for (const auto& [label, lp] : probs)
        if (lp >= t) o.alternatives.emplace_back(static_cast<std::uint8_t>(label), static_cast<float>(lp));
    return o;
}

}  // namespace tavik::core::lattice_fixture
