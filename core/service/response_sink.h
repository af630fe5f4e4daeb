// Streamed replies: the sink the transport feeds while an event-stream body arrives, and the
// reading of that body into events.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interface/records.h"
#include "core/service/json_read.h"
#include "core/service/transcript_listener.h"

namespace tavik::core {

struct StreamEvent {
    std::string name;  // "message" when the block names none
    Json data;

    bool operator==(const StreamEvent&) const = default;
};

// Events of an event-stream body in order. Without `final` the text after the last blank line is
// treated as incomplete and left out.
std::vector<StreamEvent> take_stream_events(std::string_view body, bool final);

// The members of every object event merged in stream order (later members win); nullopt when
// nothing was merged.
std::optional<Json> stream_value(std::string_view body);

class ResponseSink {
public:
    explicit ResponseSink(std::shared_ptr<TranscriptListener> listener = nullptr)
        : listener_(std::move(listener)) {}

    // A new response head: collection starts over; the transcript is never delivered twice.
    void start(std::uint16_t status);
    // One body chunk; true once the final "tidy" event is complete. Each complete event is read
    // once, as it completes, so a long stream costs in proportion to its length.
    bool push(std::string_view chunk);

    HttpResponse take_response() const;
    bool transcript_delivered() const;

private:
    mutable std::mutex mutex_;
    std::string body_;
    std::uint16_t status_ = 0;
    bool transcript_delivered_ = false;
    // Reading state of the current body: where its next unread event starts, where the search
    // for that event's end resumes, whether the first "transcript" event was met, and whether a
    // "tidy" event was.
    std::size_t event_start_ = 0;
    std::size_t search_from_ = 0;
    bool transcript_seen_ = false;
    bool tidy_seen_ = false;
    const std::shared_ptr<TranscriptListener> listener_;
};

}  // namespace tavik::core
