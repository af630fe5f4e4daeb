/*
 * Maps a round to the row it leaves in history and usage, choosing kinds, source text and counted
 * seconds from the action and from whether anything was spoken.
 */
#include "app/dictation/voice_round.h"

namespace tavik::app {

VoiceDelivery VoiceDelivery::forRound(VoiceAction action, const std::string& transcript, const std::string& spoken,
                                      const std::optional<std::string>& selectedText, std::uint64_t clipMs) {
    using History = platform::InputHistory::Kind;
    using Usage = platform::UsageStats::Kind;
    // Integer division drops the remainder: 2900 ms counts as 2 seconds, 900 ms as 0.
    const auto voiceSeconds = static_cast<std::int64_t>(clipMs / 1000);
    if (action == VoiceAction::dictate || spoken.empty()) {
        return {History::voice, "", transcript, Usage::voice, voiceSeconds};
    }
    switch (action) {
        case VoiceAction::compose:
            // Compose and rewrite count as writing, so they add no voice seconds.
            return {History::compose, spoken, std::nullopt, Usage::write, 0};
        case VoiceAction::rewrite:
            return {History::rewrite, selectedText.value_or(""), std::nullopt, Usage::write, 0};
        case VoiceAction::translate:
            return {History::voice, spoken, std::nullopt, Usage::voice, voiceSeconds};
        case VoiceAction::dictate:
            break;
    }
    return {History::voice, "", transcript, Usage::voice, voiceSeconds};
}

}  // namespace tavik::app
