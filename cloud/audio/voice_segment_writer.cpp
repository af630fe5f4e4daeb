// The segment writer's level measurement, cut handling and encoding lag.
#include "cloud/audio/voice_segment_writer.h"

#include "cloud/audio/m4a_memory_clip.h"
#include "os/dispatch/serial_queue.h"
#include "platform/trace/trace_log.h"

#include <cmath>
#include <future>

namespace tavik::cloud {

// Turns a running recording into separate clips while it is still being made. The caller's thread
// measures loudness per frame and asks the segmenter for cuts; a serial queue then does the
// encoding and owns the clip, the pending samples and the positions. Encoding trails the input by
// the look-back length, so a cut may lie in the recent past. Any failure drops the current clip,
// which makes later audio pass unused and finish answer `none`. Silence is held at −180 dB, so no
// logarithm of zero is taken.
float VoiceSegmentWriter::level(std::span<const float> frame) {
    float sum = 0.0f;
    for (float s : frame) sum += s * s;
    const float rms = std::sqrt(sum / float(frame.size()));
    if (rms <= 1e-9f) return -180.0f;
    return 20.0f * std::log10(rms);
}

// Sizes use whole-number arithmetic and round down: 16,000 · 20 / 1000 is 320, and 11,025 Hz gives
// 220 instead of 220.5.
VoiceSegmentWriter::VoiceSegmentWriter(double sampleRate, std::unique_ptr<VoiceSegmenterPort> segmenter,
                                       std::function<void(Segment)> onSegment, Framing framing,
                                       SegmentClipFactory makeClip)
    : segmenter_(std::move(segmenter)),
      queue_(std::make_unique<os::dispatch::SerialQueue>(queueLabel)),
      onSegment_(std::move(onSegment)),
      makeClip_(std::move(makeClip)),
      sampleRate_(sampleRate),
      frameSamples_(int(std::int64_t(sampleRate) * framing.frameMs / 1000)),
      keepSamples_(frameSamples_ * framing.lookbackFrames) {}

VoiceSegmentWriter::~VoiceSegmentWriter() {
    queue_.reset();  // runs what is queued, then joins: nothing touches the fields afterwards
}

base::Result<std::unique_ptr<VoiceSegmentWriter>, AudioError> VoiceSegmentWriter::create(
    double sampleRate, std::unique_ptr<VoiceSegmenterPort> segmenter, std::function<void(Segment)> onSegment,
    Framing framing, SegmentClipFactory makeClip) {
    if (!makeClip) {
        makeClip = [](double rate) -> base::Result<std::unique_ptr<SegmentClip>, AudioError> {
            return std::unique_ptr<SegmentClip>(TAVIK_TRY(M4AMemoryClip::create(rate)));
        };
    }
    auto first = TAVIK_TRY(makeClip(sampleRate));
    std::unique_ptr<VoiceSegmentWriter> writer(
        new VoiceSegmentWriter(sampleRate, std::move(segmenter), std::move(onSegment), framing, std::move(makeClip)));
    // A frame of zero samples, as 40 Hz with 20 ms would give, must be refused: the measuring loop
    // in append would never advance and its overflow check would divide by zero.
    if (writer->frameSamples_ <= 0) return base::failure(AudioError::step("PCM 格式", kParameterError));
    writer->current_ = std::move(first);
    return writer;
}

void VoiceSegmentWriter::append(std::span<const float> samples) {
    if (samples.empty()) return;
    // The job runs after this call returns, when the caller's buffer may be gone, so it gets its
    // own copy.
    std::vector<float> copy(samples.begin(), samples.end());
    unmeasured_.insert(unmeasured_.end(), samples.begin(), samples.end());
    const std::size_t frame = std::size_t(frameSamples_);
    std::vector<float> levels;
    std::size_t at = 0;
    for (; unmeasured_.size() - at >= frame; at += frame)
        levels.push_back(level(std::span<const float>(unmeasured_.data() + at, frame)));
    // Less than one frame remains and is measured together with the next buffer.
    unmeasured_.erase(unmeasured_.begin(), unmeasured_.begin() + std::ptrdiff_t(at));
    std::optional<std::int64_t> cutAt;
    if (!levels.empty()) {
        if (auto k = segmenter_->push(levels)) {
            // A frame index beyond any real recording would overflow; such a cut is ignored.
            if (*k <= std::uint64_t(INT64_MAX) / std::uint64_t(frameSamples_)) cutAt = std::int64_t(*k) * frameSamples_;
        }
    }
    // The cut travels with the samples that caused it, so the queue sees both in recording order.
    queue_->post([this, copy = std::move(copy), cutAt]() mutable { consume(std::move(copy), cutAt); });
}

void VoiceSegmentWriter::consume(std::vector<float> samples, std::optional<std::int64_t> cutAt) {
    if (!current_) return;
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    // Cutting comes first. Encoding first would move pendingStart_ forward and could carry it past
    // a cut that is still within reach.
    if (cutAt) cut(*cutAt);
    encode(pendingStart_ + std::int64_t(pending_.size()) - keepSamples_);
}

void VoiceSegmentWriter::cut(std::int64_t p) {
    // A cut must lie after the segment's start and not inside samples already encoded. One exactly
    // at pendingStart_ is fine and needs no further encoding.
    if (!(segmentStart_ < p && p >= pendingStart_)) return;
    encode(p);
    // The encode above may have failed and reset the writer.
    if (!current_) return;
    auto segment = current_->finish();
    if (!segment) {
        platform::TraceLog::note("分段收尾没成，这次只用整段");
        reset();
        return;
    }
    // Opened before the finished segment is handed out, so if this fails the callback never sees
    // that segment.
    auto next = makeClip_(sampleRate_);
    if (!next) {
        platform::TraceLog::note("下一段编码器开不了，这次只用整段：" + next.error().message);
        reset();
        return;
    }
    current_ = std::move(next).value();
    segmentStart_ = p;
    cuts_ += 1;
    onSegment_(std::move(*segment));
}

void VoiceSegmentWriter::encode(std::int64_t upTo) {
    // The limit is negative while less than the look-back has arrived: 1,600 − 32,000 = −30,400,
    // so nothing is written yet.
    if (!current_ || upTo <= pendingStart_) return;
    const std::int64_t n = std::min<std::int64_t>(std::int64_t(pending_.size()), upTo - pendingStart_);
    if (n <= 0) return;
    if (auto written = current_->write(std::span<const float>(pending_.data(), std::size_t(n))); !written) {
        platform::TraceLog::note("分段编码出错，这次只用整段：" + written.error().message);
        reset();
        return;
    }
    // Samples leave only after a successful write, and both steps go together: pendingStart_ is
    // the position of pending_[0] in the whole recording.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    pendingStart_ += n;
}

void VoiceSegmentWriter::reset() {
    current_.reset();
    pending_.clear();
}

VoiceSegmentWriter::Split VoiceSegmentWriter::settle(bool worth) {
    // Without an accepted cut there is nothing to complete, so even a healthy clip is thrown away.
    if (!current_ || cuts_ <= 0) {
        reset();
        return Split{Split::none{}};
    }
    if (worth) {
        // No further cut can come, so the held-back samples are encoded too.
        encode(pendingStart_ + std::int64_t(pending_.size()));
        if (current_) {
            auto segment = current_->finish();
            if (segment) {
                reset();
                return Split{Split::tail{std::move(*segment), cuts_}};
            }
        }
        reset();
        return Split{Split::none{}};
    }
    reset();
    return Split{Split::tail{std::nullopt, cuts_}};
}

VoiceSegmentWriter::Split VoiceSegmentWriter::finish() {
    const bool worth = segmenter_->tailWorthSending();
    std::promise<Split> result;
    auto future = result.get_future();
    // Capturing the local promise by reference works because get() blocks until the job has run.
    // Calling finish from the segment callback would block the queue on itself.
    queue_->post([this, worth, &result] { result.set_value(settle(worth)); });
    return future.get();
}

void VoiceSegmentWriter::discard() {
    queue_->post([this] { reset(); });
}

}  // namespace tavik::cloud
