// The rules of the lesson panes, without a toolkit: the texts by action and record mode, what the
// status line shows for a round, the remedy button of a failure, the action buttons, and when the
// key demonstration lights its keycaps.
#pragma once

#include "app/dictation/key_names.h"
#include "app/dictation/record_mode.h"
#include "app/dictation/voice_action.h"
#include "app/dictation/voice_controller_interface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

class OnboardingFlow;
class AccountModelInterface;

struct LessonTexts {
    std::string_view title;
    std::string_view detail;
    std::string_view instruction;
    std::string_view example;
};
LessonTexts lessonTexts(VoiceAction action);

// The shortcut row's words around the field: "按住" … "说话，松开就做" or their toggle forms.
struct ShortcutRowTexts {
    std::string_view before;
    std::string_view after;
};
ShortcutRowTexts shortcutRowTexts(RecordMode mode);

// The remedy of a failed round and what it does.
struct FixButton {
    enum class Does { goAccount, goMicrophone, goAccessibility, reselect, ageConfirm };
    std::string_view label;
    Does does;
    bool operator==(const FixButton&) const = default;
};
std::optional<FixButton> fixButton(std::optional<VoiceControllerInterface::Fix> fix);
// Runs the remedy; the age-confirmation page opens from a task on the main executor.
void runFix(FixButton::Does does, OnboardingFlow& flow, AccountModelInterface& account);

// What the status line under the prompt card shows.
struct LessonStatus {
    enum class Kind { nothing, learned, listening, processing, failed, selectHint, selected };
    Kind kind = Kind::nothing;
    std::string text;                  // listening words, failure message or the selection count line
    std::optional<FixButton> fix;      // failed only
    bool operator==(const LessonStatus&) const = default;
};
struct LessonRound {
    VoiceControllerInterface::Phase phase;
    VoiceAction action = VoiceAction::dictate;
    std::optional<VoiceControllerInterface::Fix> fix;
};
LessonStatus lessonStatus(VoiceAction lesson, bool learned, RecordMode mode, const LessonRound& round,
                          std::int64_t selected);

inline constexpr std::string_view learnedNote = "结果在右边的练习框里。在任何 App 里都这样用；想再练就再说一次。";
inline constexpr std::string_view selectHintLead = "还没选中：在框里拖选，或按 ";
inline constexpr std::string_view selectHintTail = " 全选";
inline constexpr std::string_view selectHint = keys::joined<selectHintLead, keys::selectAll, selectHintTail>;
inline constexpr std::string_view selectForMe = "帮我选中";

// The step's action buttons, left to right.
struct LessonButton {
    enum class Style { primary, secondary, quiet };
    enum class Does { next, resetPractice };
    enum class Key { none, returnKey, escapeKey };
    std::string_view label;
    Style style;
    Does does;
    Key key;
    bool operator==(const LessonButton&) const = default;
};
std::vector<LessonButton> lessonButtons(bool learned);

// Whether the key demonstration's keycaps are pressed at wall-clock `wallMs` (ms since 1970):
// a hold blinks 0.8 s on, 0.8 s off; a tap flashes 0.25 s every 1.5 s; never under reduce motion.
bool keyDemoPressed(std::int64_t wallMs, bool tap, bool reduceMotion);
// The demonstration's tick interval.
inline constexpr std::int64_t keyDemoIntervalMs(bool tap) { return tap ? 250 : 800; }

// Stores the first table record with `id` as the translation target; false (nothing stored) when
// the table has none.
bool useTargetLanguageId(std::string_view id);

// The summary's count line and whether the skipped note shows.
std::string learnedCountLine(int learned);
bool showsSkippedNote(int learned);

}  // namespace tavik::app
