// Measures each dictation from the release of the shortcut to the written text, per request id,
// and writes one trace line when the round ends. Shared by the main thread, the audio queue, the
// cloud layer's callbacks and the transcript listener: every access takes the lock, and the trace
// line is written after it is released.
#pragma once

#include "cloud/transport/request_timing.h"
#include "os/dispatch/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::app {

class VoiceTimeline {
public:
    struct Entry {
        std::int64_t startMs = 0;  // monotonic, when the recording stopped
        std::vector<std::pair<std::string, std::int64_t>> steps;
        std::vector<std::string> details;
    };

    // More entries than this are dropped at the next begin: rounds that never finish (stale, too
    // short) must not pile up.
    static constexpr std::size_t kMaxEntries = 8;

    VoiceTimeline(os::dispatch::Clock& clock, std::function<void(std::string_view)> note)
        : clock_(clock), note_(std::move(note)) {}

    void begin(const std::string& id, std::int64_t atMs);
    void mark(const std::string& id, std::string_view step);
    void note(const std::string& id, std::string detail);
    // Adds "写入完", drops the entry and writes its trace line with the outcome.
    void finish(const std::string& id, std::string_view outcome);
    // The cloud layer's timing hook.
    void milestone(const std::string& id, const cloud::CloudMilestone& milestone);

    std::size_t size() const;

private:
    os::dispatch::Clock& clock_;
    std::function<void(std::string_view)> note_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace tavik::app
