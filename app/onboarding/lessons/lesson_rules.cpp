/*
 * Decides what a lesson pane says and offers, from the voice action, the record mode, the current
 * round and the selection. lessonStatus picks the status line and, for a failure, attaches the
 * button from fixButton; runFix later carries out that button's action. Most functions only
 * compute a value from their arguments, while runFix and useTargetLanguageId act on the flow, the
 * account or the settings.
 */
#include "app/onboarding/lessons/lesson_rules.h"

#include "app/onboarding/onboarding_flow.h"
#include "app/shell/account_model_interface.h"
#include "os/dispatch/executor.h"
#include "platform/settings/tavik_settings.h"

namespace tavik::app {

using Phase = VoiceControllerInterface::Phase;
using Fix = VoiceControllerInterface::Fix;

// The returned views point at string literals, so they stay valid however long a caller keeps
// them.
LessonTexts lessonTexts(VoiceAction action) {
    switch (action) {
        case VoiceAction::dictate:
            return {"语音输入", "在任何 App 的输入框里按快捷键说话，说完，整理好的文字就写在光标处。口头禅、改口会自动去掉。",
                    "点右边的练习框，按键念这句：", "嗯，明天的会改到下午三点吧，我顺便把材料带过去。"};
        case VoiceAction::compose:
            return {"帮我写", "说出要写什么，AI 直接写好一整段放进来。邮件、请假条、通知都行。", "点右边的练习框，按键说：",
                    "帮我写一段请假说明，明天上午去看牙医，下午回来。"};
        case VoiceAction::rewrite:
            return {"改一改", "先选中一段文字，按快捷键说怎么改，改好的直接替换原文。",
                    "先选中右边那段（已帮你选好），再按键说：", "改正式一点。"};
        case VoiceAction::translate:
            return {"说完译成外文", "说你习惯的语言，写出去的是外文：说一句，译好再写进去。", "点右边的练习框，按键说：",
                    "这周五之前能把报价发给我吗？"};
    }
    return {};
}

ShortcutRowTexts shortcutRowTexts(RecordMode mode) {
    if (mode == RecordMode::hold) return {"按住", "说话，松开就做"};
    return {"按一下", "开始说，再按一下就做"};
}

std::optional<FixButton> fixButton(std::optional<Fix> fix) {
    // A failure without a known remedy gets no button, and the status line shows its message
    // alone.
    if (!fix) return std::nullopt;
    switch (*fix) {
        case Fix::signIn: return FixButton{"去登录", FixButton::Does::goAccount};
        case Fix::microphone: return FixButton{"打开麦克风权限", FixButton::Does::goMicrophone};
        case Fix::accessibility: return FixButton{"打开辅助功能权限", FixButton::Does::goAccessibility};
        case Fix::selectText: return FixButton{"重新选中", FixButton::Does::reselect};
        case Fix::ageConfirm: return FixButton{"去完成年龄确认", FixButton::Does::ageConfirm};
    }
    return std::nullopt;
}

void runFix(FixButton::Does does, OnboardingFlow& flow, AccountModelInterface& account) {
    switch (does) {
        case FixButton::Does::goAccount: flow.go(OnboardingStep::account); return;
        case FixButton::Does::goMicrophone: flow.go(OnboardingStep::microphone); return;
        case FixButton::Does::goAccessibility: flow.go(OnboardingStep::accessibility); return;
        case FixButton::Does::reselect: flow.focusPractice(true); return;
        case FixButton::Does::ageConfirm:
            // The task holds the account by reference, so the account must still exist when the
            // main executor gets to it.
            os::dispatch::main_executor().post([&account] { account.openAgeConfirmation(); });
            return;
    }
}

// The order of the checks is the priority: learned first, then this lesson's own round, then the
// selection lines of the rewrite lesson.
LessonStatus lessonStatus(VoiceAction lesson, bool learned, RecordMode mode, const LessonRound& round,
                          std::int64_t selected) {
    using Kind = LessonStatus::Kind;
    // Wins over a running round, so practising again after learning keeps the learned note.
    if (learned) return {Kind::learned, std::string(learnedNote), std::nullopt};
    // A round for another action is passed over: a dictate round seen on the rewrite page leaves
    // the selection line in place.
    if (round.action == lesson) {
        switch (round.phase.kind()) {
            case Phase::Case::listening:
                return {Kind::listening, mode == RecordMode::hold ? "在听…松开就做" : "在听…再按一下就做，Esc 取消", std::nullopt};
            case Phase::Case::transcribing:
            case Phase::Case::thinking: return {Kind::processing, "正在处理…", std::nullopt};
            // Returns an empty status instead of leaving the switch, so a finished rewrite does
            // not fall back to the selection line. Idle does leave it, to reach that line.
            case Phase::Case::done: return {};
            case Phase::Case::failed: return {Kind::failed, round.phase.message(), fixButton(round.fix)};
            case Phase::Case::idle: break;
        }
    }
    if (lesson != VoiceAction::rewrite) return {};
    // Zero and negative counts both mean nothing is selected; a count of 12 gives \"已选中 12
    // 字，按键说怎么改\".
    if (selected <= 0) return {Kind::selectHint, std::string(selectHint), std::nullopt};
    return {Kind::selected, "已选中 " + std::to_string(selected) + " 字，按键说怎么改", std::nullopt};
}

// Both the skip and the next button do Does::next; learning the lesson changes the label, the
// style and the key from Escape to Return.
std::vector<LessonButton> lessonButtons(bool learned) {
    using B = LessonButton;
    if (learned)
        return {{"再试一次", B::Style::quiet, B::Does::resetPractice, B::Key::none},
                {"下一个", B::Style::primary, B::Does::next, B::Key::returnKey}};
    return {{"跳过", B::Style::secondary, B::Does::next, B::Key::escapeKey}};
}

bool keyDemoPressed(std::int64_t wallMs, bool tap, bool reduceMotion) {
    if (reduceMotion) return false;
    // Ticks count from 2001-01-01 00:00 UTC, so every window blinks in step.
    constexpr std::int64_t referenceMs = 978'307'200'000;
    // Whole intervals since the reference. A tap 1600 ms after it is in tick 6, and 6 % 6 is 0, so
    // the key is down; at 300 ms it is in tick 1 and up. A hold at 1700 ms is in tick 2, down.
    const std::int64_t tick = (wallMs - referenceMs) / keyDemoIntervalMs(tap);
    return tap ? tick % 6 == 0 : tick % 2 == 0;
}

bool useTargetLanguageId(std::string_view id) {
    for (const auto& language : platform::TavikSettings::targetLanguages()) {
        if (language.id != id) continue;
        // Passes on the table's whole record, not just the caller's id.
        platform::TavikSettings::useTargetLanguage(language);
        return true;
    }
    return false;
}

// The 4 is the number of lessons and is fixed in the text; it has to change together with the 3 in
// showsSkippedNote.
std::string learnedCountLine(int learned) { return "学会了 " + std::to_string(learned) + " / 4 个"; }

// True from 0 to 3 learned and false at 4, when nothing was skipped.
bool showsSkippedNote(int learned) { return learned <= 3; }

}  // namespace tavik::app
