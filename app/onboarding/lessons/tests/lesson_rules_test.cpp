// The lesson panes' rules without a toolkit: the status line, the remedies, the buttons, the key
// demonstration's blinking, the translation target and the summary's count.
#include "app/onboarding/lessons/lesson_rules.h"
#include "app/onboarding/tests/flow_bench.h"
#include "platform/settings/tavik_settings.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Phase = VoiceControllerInterface::Phase;
using Fix = VoiceControllerInterface::Fix;
using Kind = LessonStatus::Kind;
using Does = FixButton::Does;

// Walks the status rule through its order of precedence. Learned comes first, then a round of this
// lesson's own action, and last the idle content, which is empty for dictate and a hint or a count
// for rewrite.
TEST(LessonRules, StatusLine) {
    constexpr auto rewrite = VoiceAction::rewrite;
    constexpr auto dictate = VoiceAction::dictate;
    // One row is one call of lessonStatus(): the lesson's own action, whether it is learned, the
    // record mode, the round as phase, action and fix, and the number of selected characters. The
    // name appears in the failure message.
    struct Case {
        const char* name;
        VoiceAction lesson;
        bool learned;
        RecordMode mode;
        LessonRound round;
        std::int64_t selected;
        LessonStatus want;
    };
    // Shared by the rows where rewrite has nothing selected, so that they must agree on the text.
    const LessonStatus hint{Kind::selectHint, "还没选中：在框里拖选，或按 Ctrl+A 全选", std::nullopt};
    // The round carries its own action, which may differ from the lesson's. In the row with
    // rewrite open, 32 characters selected and dictate failing, the failure belongs to another
    // action, so the count is still shown and no sign-in button appears.
    const Case cases[] = {
        {"idle dictate", dictate, false, RecordMode::hold, {Phase::idle(), dictate, {}}, 0, {}},
        {"hold listening", dictate, false, RecordMode::hold, {Phase::listening(), dictate, {}}, 0,
         {Kind::listening, "在听…松开就做", {}}},
        {"toggle listening", dictate, false, RecordMode::toggle, {Phase::listening(), dictate, {}}, 0,
         {Kind::listening, "在听…再按一下就做，Esc 取消", {}}},
        {"transcribing", dictate, false, RecordMode::hold, {Phase::transcribing(), dictate, {}}, 0,
         {Kind::processing, "正在处理…", {}}},
        {"thinking", rewrite, false, RecordMode::hold, {Phase::thinking(), rewrite, {}}, 32, {Kind::processing, "正在处理…", {}}},
        {"done shows nothing", dictate, false, RecordMode::hold, {Phase::done(), dictate, {}}, 0, {}},
        {"done on rewrite shows nothing either", rewrite, false, RecordMode::hold, {Phase::done(), rewrite, {}}, 0, {}},
        {"failed without a fix", dictate, false, RecordMode::hold, {Phase::failed("没听清"), dictate, {}}, 0,
         {Kind::failed, "没听清", {}}},
        {"failed sign in", dictate, false, RecordMode::hold, {Phase::failed("先登录"), dictate, Fix::signIn}, 0,
         {Kind::failed, "先登录", FixButton{"去登录", Does::goAccount}}},
        {"failed microphone", dictate, false, RecordMode::hold, {Phase::failed("m"), dictate, Fix::microphone}, 0,
         {Kind::failed, "m", FixButton{"打开麦克风权限", Does::goMicrophone}}},
        {"failed accessibility", dictate, false, RecordMode::hold, {Phase::failed("a"), dictate, Fix::accessibility}, 0,
         {Kind::failed, "a", FixButton{"打开辅助功能权限", Does::goAccessibility}}},
        {"failed selection", rewrite, false, RecordMode::hold, {Phase::failed("s"), rewrite, Fix::selectText}, 0,
         {Kind::failed, "s", FixButton{"重新选中", Does::reselect}}},
        {"failed age", dictate, false, RecordMode::hold, {Phase::failed("g"), dictate, Fix::ageConfirm}, 0,
         {Kind::failed, "g", FixButton{"去完成年龄确认", Does::ageConfirm}}},
        {"another action listening: idle content", dictate, false, RecordMode::hold, {Phase::listening(), VoiceAction::compose, {}},
         0, {}},
        {"another action on rewrite keeps the hint", rewrite, false, RecordMode::hold, {Phase::listening(), dictate, {}}, 0, hint},
        {"another action failing keeps the count", rewrite, false, RecordMode::hold, {Phase::failed("x"), dictate, Fix::signIn},
         32, {Kind::selected, "已选中 32 字，按键说怎么改", {}}},
        {"rewrite nothing selected", rewrite, false, RecordMode::toggle, {Phase::idle(), rewrite, {}}, 0, hint},
        {"rewrite 32 selected", rewrite, false, RecordMode::toggle, {Phase::idle(), rewrite, {}}, 32,
         {Kind::selected, "已选中 32 字，按键说怎么改", {}}},
        {"learned wins over a later failure", dictate, true, RecordMode::hold, {Phase::failed("x"), dictate, Fix::signIn}, 0,
         {Kind::learned, "结果在右边的练习框里。在任何 App 里都这样用；想再练就再说一次。", {}}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run names each row that fails.
    for (const Case& c : cases) EXPECT_EQ(lessonStatus(c.lesson, c.learned, c.mode, c.round, c.selected), c.want) << c.name;
}

TEST(LessonRules, TextsByRecordModeAndButtonsByLearned) {
    // The words before and after the keycaps form one sentence around them, so both halves have to
    // change with the record mode.
    EXPECT_EQ(shortcutRowTexts(RecordMode::hold).before, "按住");
    EXPECT_EQ(shortcutRowTexts(RecordMode::hold).after, "说话，松开就做");
    EXPECT_EQ(shortcutRowTexts(RecordMode::toggle).before, "按一下");
    EXPECT_EQ(shortcutRowTexts(RecordMode::toggle).after, "开始说，再按一下就做");

    using B = LessonButton;
    // Skipping and going on do the same thing, next; they differ in label, style and key. Escape
    // belongs to the button that skips and Return to the one that goes on after success.
    EXPECT_EQ(lessonButtons(false), (std::vector<B>{{"跳过", B::Style::secondary, B::Does::next, B::Key::escapeKey}}));
    EXPECT_EQ(lessonButtons(true), (std::vector<B>{{"再试一次", B::Style::quiet, B::Does::resetPractice, B::Key::none},
                                                  {"下一个", B::Style::primary, B::Does::next, B::Key::returnKey}}));
    // The text says the passage is already selected, which holds only while the practice box
    // selects everything when the rewrite lesson takes focus.
    EXPECT_EQ(lessonTexts(VoiceAction::rewrite).instruction, "先选中右边那段（已帮你选好），再按键说：");
}

TEST(LessonRules, FixActions) {
    FlowBench b;
    // The bench's executor holds posted tasks until the test runs them, which lets the age check
    // below look at the state before and after the task.
    b.flow = OnboardingFlow::create({&b.model, b.meter, b.defaults, nullptr, &b.executor, [](std::string_view) {}}, [] {}, [] {});
    const std::pair<Does, OnboardingStep::Case> goes[] = {
        {Does::goAccount, OnboardingStep::account},
        {Does::goMicrophone, OnboardingStep::microphone},
        {Does::goAccessibility, OnboardingStep::accessibility}};
    for (auto [does, step] : goes) {
        // Returning to dictate before each remedy makes every jump start from the same step, so a
        // remedy that did nothing would fail instead of passing on the step left by the one
        // before.
        b.flow->go(OnboardingStep::dictate);
        runFix(does, *b.flow, b.account);
        EXPECT_EQ(*b.flow->step(), step);
    }

    b.flow->go(OnboardingStep::rewrite);
    // Copied before the call, since reselecting replaces the seed and the checks compare the old
    // token with the new.
    const auto seed = *b.flow->practiceSeed();
    const auto focus = *b.flow->practiceFocus();
    runFix(Does::reselect, *b.flow, b.account);
    // The practice box acts only on a token it has not seen, so both tokens must change: the focus
    // token for the selection to be made again, and the seed token for an emptied box to get its
    // sentence back.
    EXPECT_EQ(*b.flow->practiceFocus(), focus + 1);
    EXPECT_TRUE(b.flow->practiceSeed()->onlyIfEmpty);  // the sentence comes back only into an empty box
    EXPECT_NE(b.flow->practiceSeed()->token, seed.token);

    // The age page opens from a task, once per press.
    b.account.clearCalls();
    runFix(Does::ageConfirm, *b.flow, b.account);
    // Nothing may have been called yet: the press only posts the task. The list compared after
    // run_pending() has exactly one entry, so a second opening would fail too.
    EXPECT_TRUE(b.account.calls().empty());
    b.executor.run_pending();
    EXPECT_EQ(b.account.calls(), std::vector<std::string>{"openAgeConfirmation"});
}

TEST(LessonRules, KeyDemoBlinks) {
    constexpr std::int64_t reference = 978'307'200'000;  // 2001-01-01 00:00 UTC in ms since 1970
    // The offset counts from the reference instant, so a row reads as a time within the blink: at
    // 0 a cycle begins.
    struct Case {
        std::int64_t offsetMs;
        bool tap;
        bool reduce;
        bool pressed;
    };
    // Held keys are down for 800 ms of each 1600: 799 is still pressed, 800 is released and 1600
    // is pressed again. Tapped keys repeat every 1500 ms and are up again by 250. With reduced
    // motion even offset 0 is released. For the later rows, 9,000,000 / 1600 = 5625 and 9,000,000
    // / 1500 = 6000, both without remainder, so the extra 800 lands on the released half.
    const Case cases[] = {
        {0, false, false, true},     {800, false, false, false}, {1600, false, false, true}, {799, false, false, true},
        {0, true, false, true},      {250, true, false, false},  {1500, true, false, true},  {1250, true, false, false},
        {0, false, true, false},     {0, true, true, false},
        // Hours later the same rhythm: 9000 s is a whole number of both periods.
        {9'000'000, false, false, true}, {9'000'000 + 800, false, false, false}, {9'000'000, true, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyDemoPressed(reference + c.offsetMs, c.tap, c.reduce), c.pressed)
            << c.offsetMs << (c.tap ? " tap" : " hold") << (c.reduce ? " reduced" : "");
}

TEST(LessonRules, TargetLanguageIdOutsideTheTableStoresNothing) {
    // An in-memory store replaces the real one, so the test starts without a stored language and
    // leaves the user's settings alone.
    auto suite = std::make_shared<os::defaults::MemoryDefaults>();
    platform::TavikSettings::setStoreForTesting(suite);
    EXPECT_FALSE(useTargetLanguageId("xx-unknown"));
    // Looks at the key itself, because targetLanguage() could return a default and hide a value
    // that should not have been written.
    EXPECT_FALSE(suite->string(platform::TavikSettings::targetLanguageKey).has_value());
    EXPECT_TRUE(useTargetLanguageId("ja"));
    EXPECT_EQ(suite->string(platform::TavikSettings::targetLanguageKey), std::optional<std::string>("ja"));
    // Read back through the settings as well, which shows that the stored id is one the language
    // table knows.
    EXPECT_EQ(platform::TavikSettings::targetLanguage().id, "ja");
    // The store is shared by the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which do not leave the function, so this line is reached even when
    // one fails.
    platform::TavikSettings::setStoreForTesting(std::nullopt);
}

TEST(LessonRules, SummaryCount) {
    EXPECT_EQ(learnedCountLine(4), "学会了 4 / 4 个");
    // The note depends on the count being short of all four: 4 leaves it out, and 3, the nearest
    // value below, brings it in.
    EXPECT_FALSE(showsSkippedNote(4));
    EXPECT_EQ(learnedCountLine(0), "学会了 0 / 4 个");
    EXPECT_TRUE(showsSkippedNote(3));
}

}  // namespace
}  // namespace tavik::app
