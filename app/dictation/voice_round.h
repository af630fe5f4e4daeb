// The state of one dictation round and what it records once its text is written.
#pragma once

#include "app/dictation/text_inserter.h"
#include "app/dictation/voice_action.h"
#include "cloud/jobs/cloud_ports.h"
#include "platform/history/input_history.h"
#include "platform/usage/usage_stats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavik::app {

// One dictation. A continuation of a round acts only while the controller's current round has
// the same number; any other round is stale and its results are dropped silently.
struct VoiceRound {
    int number = 0;  // the round counter after its increment at begin
    VoiceAction action = VoiceAction::dictate;
    std::optional<TextInserter::Selection> selection;  // read at begin, rewrite only
    std::optional<std::int32_t> target;                 // frontmost process when the recording stopped
    std::string requestId;                              // empty until finish
    double clipSeconds = 0;                             // from the start of the recording to its stop
    std::shared_ptr<cloud::VoiceSegmentUpload> upload;  // segmented recognition only
    std::string userId;                                 // signed in at begin: whose history it goes to
};

// What a round records in the history and the usage statistics once its text is written.
struct VoiceDelivery {
    platform::InputHistory::Kind kind = platform::InputHistory::Kind::voice;
    std::string source;
    std::optional<std::string> raw;
    platform::UsageStats::Kind usage = platform::UsageStats::Kind::voice;
    std::int64_t seconds = 0;

    // The row for `action`. `transcript` is the text as first transcribed, `spoken` the trimmed
    // text the round went on with (tidied when it was); a non-dictate round with nothing spoken
    // records as a dictation. Voice seconds are whole seconds of the clip.
    static VoiceDelivery forRound(VoiceAction action, const std::string& transcript, const std::string& spoken,
                                  const std::optional<std::string>& selectedText, std::uint64_t clipMs);

    bool operator==(const VoiceDelivery&) const = default;
};

}  // namespace tavik::app
