// The recorder on paper.
#include "app/testing/fake_recorder.h"

#include "os/dispatch/executor.h"

namespace tavik::app {

void FakeRecorder::setOnLevel(LevelHandler handler) {
    std::lock_guard lock(mutex_);
    onLevel_ = std::move(handler);
}

void FakeRecorder::setOnBands(BandsHandler handler) {
    std::lock_guard lock(mutex_);
    onBands_ = std::move(handler);
}

void FakeRecorder::setMaxSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    maxSeconds_ = seconds;
}

// Failed attempts are listed in starts() too. A failed start still ends the earlier recording, and
// startFailure_ is kept, so later starts fail as well until failNextStarts(std::nullopt).
base::Result<void, RecorderFailure> FakeRecorder::start(bool record, SegmentHandler onSegment, double quietSeconds) {
    std::lock_guard lock(mutex_);
    // Whether a handler came is read here, before onSegment is moved from below.
    starts_.push_back({record, static_cast<bool>(onSegment), quietSeconds});
    // A start discards what ran before.
    running_ = false;
    onSegment_ = nullptr;
    // Drops the last recording's cutoff, so one set before start is lost; stop and discard leave
    // it readable.
    cutoff_.reset();
    if (startFailure_) return base::failure(*startFailure_);
    running_ = true;
    onSegment_ = std::move(onSegment);
    return {};
}

// A set clock wins over hostTime_. It is copied out and called after the lock is released, because
// the mutex is not recursive and a clock that asks the recorder anything would deadlock.
std::uint64_t FakeRecorder::hostTime() {
    std::function<std::uint64_t()> clock;
    {
        std::lock_guard lock(mutex_);
        if (!clock_) return hostTime_;
        clock = clock_;
    }
    return clock();
}

void FakeRecorder::setCutoff(std::uint64_t hostTime) {
    std::lock_guard lock(mutex_);
    cutoff_ = hostTime;
}

RecorderStop FakeRecorder::stop() {
    std::lock_guard lock(mutex_);
    ++stops_;
    // A second stop, or one after discard or a failed start, gives nothing whatever setStopResult
    // holds, yet it is counted.
    if (!running_) return RecorderStop{RecorderStop::nothing{}};
    running_ = false;
    onSegment_ = nullptr;
    // Copied, not moved: the scripted result serves later recordings too.
    return stopResult_;
}

void FakeRecorder::prepare() {
    std::lock_guard lock(mutex_);
    ++prepares_;
}

int FakeRecorder::prepares() const {
    std::lock_guard lock(mutex_);
    return prepares_;
}

void FakeRecorder::discard() {
    std::lock_guard lock(mutex_);
    ++discards_;
    running_ = false;
    onSegment_ = nullptr;
}

std::vector<os::audio::Microphone> FakeRecorder::microphones() {
    std::lock_guard lock(mutex_);
    return mics_;
}

void FakeRecorder::failNextStarts(std::optional<RecorderFailure> failure) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(failure);
}

void FakeRecorder::setStopResult(RecorderStop result) {
    std::lock_guard lock(mutex_);
    stopResult_ = std::move(result);
}

void FakeRecorder::setMicrophones(std::vector<os::audio::Microphone> mics) {
    std::lock_guard lock(mutex_);
    mics_ = std::move(mics);
}

void FakeRecorder::setHostClock(std::function<std::uint64_t()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void FakeRecorder::setHostTime(std::uint64_t ticks) {
    std::lock_guard lock(mutex_);
    hostTime_ = ticks;
}

std::vector<FakeRecorder::StartCall> FakeRecorder::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int FakeRecorder::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

int FakeRecorder::discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
}

bool FakeRecorder::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::uint64_t> FakeRecorder::cutoff() const {
    std::lock_guard lock(mutex_);
    return cutoff_;
}

double FakeRecorder::maxSeconds() const {
    std::lock_guard lock(mutex_);
    return maxSeconds_;
}

bool FakeRecorder::hasLevelHandler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(onLevel_);
}

bool FakeRecorder::hasBandsHandler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(onBands_);
}

void FakeRecorder::emitLevel(float level, std::vector<float> bands) {
    LevelHandler onLevel;
    BandsHandler onBands;
    {
        std::lock_guard lock(mutex_);
        // Running is checked when emitting, not on delivery: a level already posted still reaches
        // the handlers copied here after a stop or a later setOnLevel.
        if (!running_) return;
        onLevel = onLevel_;
        onBands = onBands_;
    }
    os::dispatch::main_executor().post([onLevel, onBands, level, bands = std::move(bands)] {
        if (onLevel) onLevel(level);
        if (onBands) onBands(bands);
    });
}

bool FakeRecorder::emitSegment(cloud::VoiceSegment segment) {
    SegmentHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Empty after stop, discard or a failed start, but also in a recording started without a
        // handler, so a false answer does not prove that running() is false.
        handler = onSegment_;
    }
    if (!handler) return false;
    // Called with the lock released, so the handler may itself call stop() or start(); this copy
    // stays valid when they clear onSegment_.
    handler(std::move(segment));
    return true;
}

}  // namespace tavik::app
