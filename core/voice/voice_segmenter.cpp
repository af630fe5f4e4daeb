// Levels, floor and thresholds are kept in single precision on purpose: cut positions must come out
// the same on every front end, and those compute in 32-bit floats.
#include "core/voice/voice_segmenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavik::core {
namespace {

constexpr float kClampDb = -120.0f;
constexpr float kSpeechAboveFloor = 6.0f;
constexpr float kLoudAboveFloor = 12.0f;
constexpr float kLoudAbsolute = -50.0f;
// At 20 ms a frame the floor climbs 1 dB a second.
constexpr float kFloorRisePerFrame = 0.02f;
constexpr std::uint64_t kMinPauseFrames = 9;
// 400 frames are 8 s; this applies to cuts in a pause, measured to the pause's middle.
constexpr std::uint64_t kMinSegmentFrames = 400;
constexpr std::uint64_t kForcedCutFrames = 1000;
constexpr std::size_t kLookbackFrames = 100;
constexpr std::size_t kQuietWindowFrames = 10;
constexpr std::uint64_t kTailMinFrames = 15;

}  // namespace

std::optional<std::uint64_t> VoiceSegmenter::push(std::span<const float> levels_db) {
    std::lock_guard lock(mutex_);
    std::optional<std::uint64_t> cut;
    for (float v : levels_db) {
        // A later cut replaces an earlier one, so a caller that needs every cut has to push small
        // batches.
        if (auto c = push_one(v)) cut = c;
    }
    return cut;
}

std::optional<std::uint64_t> VoiceSegmenter::push_one(float v) {
    const float x = std::isnan(v) ? kClampDb : std::max(v, kClampDb);
    const std::uint64_t i = frames_;
    frames_ = i + 1;
    // The thresholds use the floor from before this frame. The first frame is its own floor, so it
    // is neither speech nor loud.
    const float f0 = floor_ ? *floor_ : x;
    if (x > f0 + kSpeechAboveFloor) speech_at_ = i;
    // The floor drops to a quieter frame at once but rises slowly, so speech hardly lifts it.
    floor_ = std::min(x, f0 + kFloorRisePerFrame);
    recent_.push_back(x);
    if (recent_.size() > kLookbackFrames) recent_.pop_front();

    // Stricter than speech: -55 dB over a floor of -100 is speech, yet it does not end a pause.
    const bool loud = x > f0 + kLoudAboveFloor && x > kLoudAbsolute;
    if (loud) {
        pause_start_.reset();
        if (frames_ - last_cut_ >= kForcedCutFrames) return forced_cut();
        return std::nullopt;
    }
    if (!pause_start_) pause_start_ = i;
    const std::uint64_t length = frames_ - *pause_start_;
    const std::uint64_t middle = *pause_start_ + length / 2;
    if (length >= kMinPauseFrames && middle >= last_cut_ + kMinSegmentFrames) {
        const std::uint64_t back = frames_ - std::min<std::uint64_t>(frames_, kLookbackFrames);
        // In a long pause the middle may be far back; the cut is kept within the last 100 frames.
        const std::uint64_t c = std::max(middle, back);
        last_cut_ = c;
        // The rest of the pause starts at the cut, so the next middle cannot fall before it.
        pause_start_ = std::max(*pause_start_, c);
        return c;
    }
    // Reached at 1000 frames only in a pause shorter than 9 frames; a longer one has its middle at
    // least 500 past the last cut.
    if (frames_ - last_cut_ >= kForcedCutFrames) return forced_cut();
    return std::nullopt;
}

// The middle of the quietest window of the recent frames; the earliest wins a tie.
std::uint64_t VoiceSegmenter::forced_cut() {
    const std::size_t n = recent_.size();
    const std::size_t w = std::min(n, kQuietWindowFrames);
    std::vector<double> power(n);
    // Summed as power, one loud frame outweighs many quiet ones: -20 dB is 0.01, -60 dB is
    // 0.000001.
    for (std::size_t k = 0; k < n; ++k) power[k] = std::pow(10.0, static_cast<double>(recent_[k]) / 10.0);
    std::size_t best = 0;
    double best_sum = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j + w <= n; ++j) {
        double sum = 0.0;
        for (std::size_t k = j; k < j + w; ++k) sum += power[k];
        if (sum < best_sum) {
            best_sum = sum;
            best = j;
        }
    }
    // The first two terms give the frame number of the oldest kept level. At 1000 frames with 100
    // kept, the cut falls between 905 and 995.
    const std::uint64_t c = frames_ - n + best + w / 2;
    last_cut_ = c;
    if (pause_start_) pause_start_ = std::max(*pause_start_, c);
    return c;
}

bool VoiceSegmenter::tail_worth_sending() const {
    std::lock_guard lock(mutex_);
    if (frames_ - last_cut_ >= kTailMinFrames) return true;
    // The cut frame itself already belongs to the tail, hence the inclusive comparison.
    return speech_at_ && *speech_at_ >= last_cut_;
}

}  // namespace tavik::core
