// A recorder on paper for the controller's, onboarding's and the pages' tests: it remembers how it
// was driven, answers what the test scripts, and sends levels, bands and segments when told.
#pragma once

#include "app/dictation/recorder_interface.h"

#include <mutex>
#include <optional>

namespace tavik::app {

class FakeRecorder final : public RecorderInterface {
public:
    struct StartCall {
        bool record = false;
        bool segments = false;  // an onSegment handler was given
        double quietSeconds = 0;
        bool operator==(const StartCall&) const = default;
    };

    void setOnLevel(LevelHandler handler) override;
    void setOnBands(BandsHandler handler) override;
    void setMaxSeconds(double seconds) override;
    void prepare() override;
    base::Result<void, RecorderFailure> start(bool record, SegmentHandler onSegment, double quietSeconds) override;
    std::uint64_t hostTime() override;
    void setCutoff(std::uint64_t hostTime) override;
    RecorderStop stop() override;
    void discard() override;
    std::vector<os::audio::Microphone> microphones() override;

    // Script.
    void failNextStarts(std::optional<RecorderFailure> failure);  // every start fails while set
    void setStopResult(RecorderStop result);                      // what stop gives (nothing by default)
    void setMicrophones(std::vector<os::audio::Microphone> mics);
    // The host clock; without one, hostTime() answers setHostTime's value (0 at first).
    void setHostClock(std::function<std::uint64_t()> clock);
    void setHostTime(std::uint64_t ticks);

    // What happened.
    std::vector<StartCall> starts() const;
    int prepares() const;
    int stops() const;
    int discards() const;
    bool running() const;  // started and not yet stopped or discarded
    std::optional<std::uint64_t> cutoff() const;  // none until set after the last start
    double maxSeconds() const;
    bool hasLevelHandler() const;
    bool hasBandsHandler() const;

    // As the real recorder does for a kept buffer: posts the level, then the bands when a bands
    // handler is set, to the main executor. Nothing when not running.
    void emitLevel(float level, std::vector<float> bands = {0, 0, 0, 0});
    // Hands a segment to the running recording's onSegment (on the calling thread, as the segment
    // writer's queue would); false when there is none.
    bool emitSegment(cloud::VoiceSegment segment);

private:
    mutable std::mutex mutex_;
    LevelHandler onLevel_;
    BandsHandler onBands_;
    double maxSeconds_ = 300.0;
    SegmentHandler onSegment_;
    std::optional<RecorderFailure> startFailure_;
    RecorderStop stopResult_{RecorderStop::nothing{}};
    std::vector<os::audio::Microphone> mics_;
    std::function<std::uint64_t()> clock_;
    std::uint64_t hostTime_ = 0;
    std::vector<StartCall> starts_;
    int prepares_ = 0;
    int stops_ = 0;
    int discards_ = 0;
    bool running_ = false;
    std::optional<std::uint64_t> cutoff_;
};

}  // namespace tavik::app
