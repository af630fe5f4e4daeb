// The live microphone level the capsule draws, and the level statistics of one recording that
// the finish trace line carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::app {

struct LevelMeter {
    float level = 0;
    std::vector<float> bands{0, 0, 0, 0};
};

struct LevelStats {
    std::int64_t count = 0;
    float peak = 0;
    float sum = 0;

    void add(float level);
    // "3 次，峰值 0.80，平均 0.50"; a recording without levels has mean 0.
    std::string summary() const;
};

}  // namespace tavik::app
