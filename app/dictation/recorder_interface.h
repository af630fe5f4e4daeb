// What the dictation controller, onboarding and the settings page need of the microphone
// recorder. AudioRecorder is the real one; app/testing's FakeRecorder stands in for it in tests.
#pragma once

#include "base/result.h"
#include "cloud/audio/voice_segment_writer.h"
#include "os/audio/audio_input.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tavik::app {

// Why a recording could not start.
struct RecorderFailure {
    struct encoder {  // the clip file cannot be created
        std::string error;
        bool operator==(const encoder&) const = default;
    };
    struct engine {  // capture did not start
        std::string error;
        bool operator==(const engine&) const = default;
    };
    struct noInput {  // no usable input format, or no converter from it to the clip format
        bool operator==(const noInput&) const = default;
    };
    std::variant<encoder, engine, noInput> value;

    // For trace lines.
    std::string description() const;
    bool operator==(const RecorderFailure&) const = default;
};

struct RecorderClip {
    std::vector<std::uint8_t> audio;  // a finished M4A file
    std::uint64_t durationMs = 0;
    bool operator==(const RecorderClip&) const = default;
};

struct RecorderRecording {
    RecorderClip whole;
    cloud::VoiceSegmentWriter::Split split;  // the final segment and the count cut, or none
    bool operator==(const RecorderRecording&) const = default;
};

// What stop gives: the recording; nothing (levels only, nothing captured, idle); or failed (the
// clip could not be converted, written or finished). A failed recording must be reported to the
// user, never taken for a short tap.
struct RecorderStop {
    struct recorded {
        RecorderRecording recording;
        bool operator==(const recorded&) const = default;
    };
    struct nothing {
        bool operator==(const nothing&) const = default;
    };
    struct failed {
        bool operator==(const failed&) const = default;
    };
    std::variant<recorded, nothing, failed> value;

    const RecorderRecording* recording() const {
        const auto* r = std::get_if<recorded>(&value);
        return r ? &r->recording : nullptr;
    }
    bool isFailed() const { return std::holds_alternative<failed>(value); }
    bool operator==(const RecorderStop&) const = default;
};

class RecorderInterface {
public:
    using LevelHandler = std::function<void(float)>;
    using BandsHandler = std::function<void(std::vector<float>)>;
    using SegmentHandler = std::function<void(cloud::VoiceSegment)>;

    virtual ~RecorderInterface() = default;

    // Set before start. The handlers run on the main executor, level first, once per kept buffer;
    // bands are computed only while a bands handler is set (a levels-only meter sets only onLevel).
    virtual void setOnLevel(LevelHandler handler) = 0;
    virtual void setOnBands(BandsHandler handler) = 0;
    // Longest recording in seconds (300 at construction).
    virtual void setMaxSeconds(double seconds) = 0;

    // Gets the next start ready while a shortcut press is still unconfirmed: finds the device it
    // would open and loads the encoder. Opens no microphone and creates no file; a start within
    // about a second uses what it found. Called on the audio queue.
    virtual void prepare() = 0;
    // Discards any previous recording, then captures: with `record`, into a clip (and segments
    // when `onSegment` is given); without, levels only. Input arriving in the next `quietSeconds`
    // is ignored entirely. Called on the audio queue (or the main thread for a levels-only meter).
    virtual base::Result<void, RecorderFailure> start(bool record, SegmentHandler onSegment,
                                                      double quietSeconds) = 0;
    // The recorder's host time now (ticks = CLOCK_MONOTONIC nanoseconds), and the cutoff: audio
    // that began at or after it is ignored, while capture runs on until stop. Set under the
    // recorder's lock; any thread.
    virtual std::uint64_t hostTime() = 0;
    virtual void setCutoff(std::uint64_t hostTime) = 0;
    // Ends the recording and stops capture.
    virtual RecorderStop stop() = 0;
    // Throws the recording away (clip deleted, segments dropped) and stops capture; safe when idle.
    virtual void discard() = 0;

    // The microphones the settings page offers; empty when no sound server answers.
    virtual std::vector<os::audio::Microphone> microphones() = 0;
};

}  // namespace tavik::app
