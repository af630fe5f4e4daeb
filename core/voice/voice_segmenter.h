// Where live dictation audio may be cut into segments: one level per 20 ms frame goes in, and the
// frame index of a cut comes out at pauses, or at the quietest stretch after 20 s without a pause.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>

namespace tavik::core {

class VoiceSegmenter {
public:
    VoiceSegmenter() = default;

    // Levels in dBFS, oldest first. Returns the last cut found in this batch (a frame index
    // counted from the first level ever pushed), if any.
    std::optional<std::uint64_t> push(std::span<const float> levels_db);

    // Whether the audio after the last cut is worth a request of its own.
    bool tail_worth_sending() const;

private:
    std::optional<std::uint64_t> push_one(float v);  // lock held
    std::uint64_t forced_cut();                      // lock held

    mutable std::mutex mutex_;
    std::uint64_t frames_ = 0;
    std::uint64_t last_cut_ = 0;
    std::optional<float> floor_;
    std::deque<float> recent_;
    std::optional<std::uint64_t> pause_start_;
    std::optional<std::uint64_t> speech_at_;
};

}  // namespace tavik::core
