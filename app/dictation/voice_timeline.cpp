/*
 * Collects timed steps and free-form details per request id and joins them into one line at
 * finish. begin must come first: mark, note and finish do nothing for an id without an entry, so a
 * second finish writes no second line. milestone feeds cloud events into the same marks and notes.
 */
#include "app/dictation/voice_timeline.h"

#include <optional>
#include <variant>

namespace tavik::app {

void VoiceTimeline::begin(const std::string& id, std::int64_t atMs) {
    std::lock_guard lock(mutex_);
    // Checked before the insert, so the map can hold nine entries; the next begin then clears them
    // all, and later marks for those ids are ignored.
    if (entries_.size() > kMaxEntries) entries_.clear();
    entries_[id] = Entry{atMs, {}, {}};
}

void VoiceTimeline::mark(const std::string& id, std::string_view step) {
    // Read before locking, so a wait for the mutex does not count as elapsed time.
    const std::int64_t now = clock_.monotonic_ms();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.steps.emplace_back(std::string(step), now - it->second.startMs);
}

void VoiceTimeline::note(const std::string& id, std::string detail) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.details.push_back(std::move(detail));
}

void VoiceTimeline::finish(const std::string& id, std::string_view outcome) {
    // mark locks the non-recursive mutex itself, so it must run outside the block below.
    mark(id, "写入完");
    std::optional<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        // Moved out under the lock, so the line can be built without it and note_ may call back
        // into the timeline without a deadlock.
        entry = std::move(it->second);
        entries_.erase(it);
    }
    std::string line = "Mac 说完到写入（毫秒，从松开算）：";
    for (std::size_t i = 0; i < entry->steps.size(); ++i) {
        if (i > 0) line += " → ";
        line += entry->steps[i].first + " " + std::to_string(entry->steps[i].second);
    }
    line += "，";
    line += outcome;
    if (!entry->details.empty()) {
        for (const std::string& detail : entry->details) line += "；" + detail;
    }
    if (note_) note_(line);
}

void VoiceTimeline::milestone(const std::string& id, const cloud::CloudMilestone& milestone) {
    using M = cloud::CloudMilestone;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, M::firstByte>) {
                mark(id, "首字节");
                if (m.summary && !m.summary->empty()) note(id, "后台 " + *m.summary);
            } else if constexpr (std::is_same_v<T, M::connection>) {
                note(id, m.text);
            } else if constexpr (std::is_same_v<T, M::requestSent>) {
                mark(id, "请求发出");
            } else {
                mark(id, "上传完成");
            }
        },
        milestone.value);
}

std::size_t VoiceTimeline::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tavik::app
