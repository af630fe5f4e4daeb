// Progress curve arithmetic.
#include "platform/voice/voice_progress.h"

#include <algorithm>
#include <cmath>

namespace tavik::platform {

VoiceProgress::VoiceProgress(double start, double estimate)
    : start(start), estimate(estimate > minimumEstimate ? estimate : minimumEstimate) {}  // NaN → 0.3

void VoiceProgress::finish(double time) {
    if (finishedAt) return;
    finishedAt = time > start ? time : start;  // NaN → start
}

double VoiceProgress::waiting(double elapsed) const {
    const double e = elapsed > 0 ? elapsed : 0.0;
    // Rises quickly, then flattens below the ceiling: when elapsed equals the estimate it is 0.9 *
    // (1 - e^-2.2), about 0.80.
    return ceiling * (1.0 - std::exp(-steepness * e / estimate));
}

double VoiceProgress::value(double time) const {
    if (!finishedAt) return waiting(time - start);
    const double f = *finishedAt;
    const double w = waiting(f - start);
    const double p = (time - f) / fillDuration;
    const double u = p >= 0 ? 1.0 - std::min(p, 1.0) : 1.0;
    // Starts from the waiting value at the finish, so the curve does not jump, and eases out
    // cubically. With w = 0.8, halfway through the fill u is 0.5 and the result 0.2 * 0.875 + 0.8
    // = 0.975.
    return (1.0 - w) * (1.0 - u * u * u) + w;
}

bool VoiceProgress::isFull(double time) const {
    return finishedAt && time - *finishedAt >= fillDuration;
}

}  // namespace tavik::platform
