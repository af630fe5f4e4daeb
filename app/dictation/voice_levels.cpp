/*
 * Accumulates one recording's levels and formats them: 0.2, 0.5 and 0.8 give a peak of 0.80 and a
 * mean of 1.5 / 3 = 0.50.
 */
#include "app/dictation/voice_levels.h"

#include <algorithm>
#include <cstdio>

namespace tavik::app {

void LevelStats::add(float level) {
    ++count;
    peak = std::max(peak, level);
    sum += level;
}

std::string LevelStats::summary() const {
    const double mean = count >= 1 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%.2f，平均 %.2f", static_cast<double>(peak), mean);
    return std::to_string(count) + " 次，峰值 " + numbers;
}

}  // namespace tavik::app
