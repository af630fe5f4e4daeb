// Cuts the live audio of one dictation into separately encoded M4A segments at the pauses the
// segmenter finds, so that each can be uploaded while the user is still speaking. Levels are
// measured on the caller's (audio) thread; all encoding runs on the writer's own serial queue,
// lagging the live audio by the segmenter's look-back window so that a cut placed in the recent
// past is still exact. Any encoding failure ends segmentation; the recorder's whole clip remains.
#pragma once

#include "base/result.h"
#include "cloud/audio/audio_error.h"
#include "cloud/audio/segment_clip.h"
#include "cloud/audio/voice_segment.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tavik::os::dispatch { class SerialQueue; }

namespace tavik::cloud {

// The pause detector the writer feeds: the core's VoiceSegmenter through its binding.
class VoiceSegmenterPort {
public:
    virtual ~VoiceSegmenterPort() = default;
    // Levels in dBFS, one per frame; the frame index where the next segment starts, if any.
    virtual std::optional<std::uint64_t> push(std::span<const float> levels) = 0;
    virtual bool tailWorthSending() = 0;
};

// The segmenter's frame length and look-back.
struct VoiceSegmentFraming {
    int frameMs = 0;
    int lookbackFrames = 0;
    // The values the core's segmenter counts in, read through the bindings so the two cannot drift.
    static VoiceSegmentFraming core();
    bool operator==(const VoiceSegmentFraming&) const = default;
};

class VoiceSegmentWriter {
public:
    using Segment = VoiceSegment;

    struct Split {
        // Segmentation worked: `segments` were handed out (at least 1); `segment` is the audio
        // after the last cut, or none when it was not worth sending.
        struct tail {
            std::optional<Segment> segment;
            int segments = 0;
            bool operator==(const tail&) const = default;
        };
        // No segmentation result: the caller uses the whole clip.
        struct none {
            bool operator==(const none&) const = default;
        };
        std::variant<tail, none> value;
        bool operator==(const Split&) const = default;
    };

    using Framing = VoiceSegmentFraming;

    static constexpr const char* queueLabel = "app.tavik.voice.segment-writer";

    // Fails with the first clip's error (the recorder then records without segmentation).
    // Clips are in-memory M4A unless `makeClip` says otherwise.
    [[nodiscard]] static base::Result<std::unique_ptr<VoiceSegmentWriter>, AudioError> create(
        double sampleRate, std::unique_ptr<VoiceSegmenterPort> segmenter, std::function<void(Segment)> onSegment,
        Framing framing = VoiceSegmentFraming::core(), SegmentClipFactory makeClip = {});
    ~VoiceSegmentWriter();
    VoiceSegmentWriter(const VoiceSegmentWriter&) = delete;
    VoiceSegmentWriter& operator=(const VoiceSegmentWriter&) = delete;

    // One buffer of mono float samples, on the recorder's audio thread. Returns at once.
    void append(std::span<const float> samples);
    // Ends the writer; blocks until the queue has worked off everything before it.
    Split finish();
    // Drops the current clip and the pending samples; nothing is handed out afterwards.
    void discard();

    int frameSamples() const { return frameSamples_; }
    int keepSamples() const { return keepSamples_; }

    // The level of one frame: −180 for digital silence, else 20·log10(rms), in single precision.
    static float level(std::span<const float> frame);

private:
    VoiceSegmentWriter(double sampleRate, std::unique_ptr<VoiceSegmenterPort> segmenter,
                       std::function<void(Segment)> onSegment, Framing framing, SegmentClipFactory makeClip);
    void consume(std::vector<float> samples, std::optional<std::int64_t> cutAt);
    void cut(std::int64_t p);
    void encode(std::int64_t upTo);
    Split settle(bool worth);
    void reset();

    std::unique_ptr<VoiceSegmenterPort> segmenter_;
    std::unique_ptr<os::dispatch::SerialQueue> queue_;
    std::function<void(Segment)> onSegment_;
    SegmentClipFactory makeClip_;
    double sampleRate_;
    int frameSamples_;
    int keepSamples_;
    std::vector<float> unmeasured_;  // audio thread only
    // Queue only:
    std::unique_ptr<SegmentClip> current_;
    std::vector<float> pending_;
    std::int64_t pendingStart_ = 0;
    std::int64_t segmentStart_ = 0;
    int cuts_ = 0;
};

}  // namespace tavik::cloud
