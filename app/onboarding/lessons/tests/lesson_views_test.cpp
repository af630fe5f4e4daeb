// The lessons and the summary offscreen, on the owners' fakes: the practice box's seeds, focus and
// selection; the lesson's live status line, remedies and buttons; the key demonstration; the
// translate picker; our own window as the dictation target; and the first run to its end.
#include "app/dictation/qt_own_selection.h"
#include "app/dictation/text_inserter.h"
#include "app/kit/keycap.h"
#include "app/kit/motion.h"
#include "app/kit/progress_ring.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/onboarding/lessons/lesson_views.h"
#include "app/onboarding/onboarding_window.h"
#include "app/onboarding/onboarding_window_controller.h"
#include "app/testing/fake_recorder.h"
#include "app/onboarding/tests/onboarding_rig.h"
#include "app/testing/fake_voice_controller.h"
#include "os/accessibility/fake_accessibility.h"
#include "os/frontmost/frontmost.h"
#include "os/keys/key_synth.h"
#include "os/pasteboard/pasteboard.h"
#include "platform/settings/tavik_settings.h"
#include "app/kit/spaced_label.h"
#include "testing/qt/qt_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMimeData>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavik::app {
namespace {

using Phase = VoiceControllerInterface::Phase;
using Fix = VoiceControllerInterface::Fix;
using Step = OnboardingStep;

const QString sentence = QString::fromUtf8(OnboardingFlow::rewriteSentence.data(), qsizetype(OnboardingFlow::rewriteSentence.size()));

bool shows(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root)) return true;
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return true;
    return false;
}

QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &press);
}

// The practice box reads focus as Qt has it; the app counts as active while our window shows.
struct BoxFocus final : FocusProbe {
    bool applicationActive() const override { return true; }
    std::string focusedName() const override { return QtFocusProbe().focusedName(); }
};

struct LessonRig : OnboardingRig {
    FakeVoiceController& voice = model.voice();
    std::shared_ptr<os::defaults::MemoryDefaults> settings = std::make_shared<os::defaults::MemoryDefaults>();

    LessonRig() { platform::TavikSettings::setStoreForTesting(settings); }
    ~LessonRig() { platform::TavikSettings::setStoreForTesting(std::nullopt); }

    OnboardingView& openLesson(Step step) {
        flow = OnboardingFlow::create({&model, meter, defaults, std::make_shared<BoxFocus>(), &executor, [](std::string_view) {}},
                                      [] {}, [this] { ++finishes; });
        flow->go(step);
        view = std::make_unique<OnboardingView>(flow, opener);
        view->show();
        view->activateWindow();
        turn();
        return *view;
    }
    // Posted work (focus, selection reports) and Qt's events, until both are quiet.
    void turn() {
        for (int i = 0; i < 4; ++i) {
            executor.run_pending();
            settle();
        }
    }
    PracticeEditor* editor() const { return find<PracticeEditor>(); }
    QWidget* status() const { return find<QWidget>("LessonStatus"); }
    // One round of the lesson's action through the voice controller's phases.
    void round(VoiceAction action, Phase end) {
        voice.setAction(action);
        voice.setPhase(Phase::listening());
        voice.setPhase(Phase::transcribing());
        voice.setPhase(std::move(end));
        turn();
    }
};

// ---- practice box ----

TEST(PracticeEditor, RewriteFillsAndSelectsTheSentence) {
    LessonRig r;
    r.openLesson(Step::rewrite);
    ASSERT_NE(r.editor(), nullptr);
    EXPECT_EQ(r.editor()->objectName(), QStringLiteral("tavik.practiceEditor"));
    EXPECT_EQ(r.editor()->toPlainText(), sentence);
    EXPECT_EQ(*r.flow->practiceSelected(), 32);  // UTF-16 units of the sentence, not its 96 bytes
    EXPECT_TRUE(shows(r.status(), QStringLiteral("已选中 32 字，按键说怎么改")));

    // Clearing the selection brings the hint; "帮我选中" selects the text again.
    QTextCursor caret = r.editor()->textCursor();
    caret.clearSelection();
    r.editor()->setTextCursor(caret);
    r.turn();
    EXPECT_EQ(*r.flow->practiceSelected(), 0);
    ASSERT_TRUE(shows(r.status(), QStringLiteral("还没选中：在框里拖选，或按 Ctrl+A 全选")));
    buttonNamed(r.status(), QStringLiteral("帮我选中"))->click();
    r.turn();
    EXPECT_EQ(*r.flow->practiceSelected(), 32);
    EXPECT_EQ(r.editor()->toPlainText(), sentence);  // a non-empty box keeps its text
}

TEST(PracticeEditor, DictateAfterDictatedTextStartsEmptyWithTheCaretInside) {
    LessonRig r;
    r.openLesson(Step::compose);
    r.editor()->insertPlainText(QStringLiteral("写好的请假条"));
    r.flow->go(Step::dictate);
    r.turn();
    PracticeEditor* box = r.editor();
    EXPECT_TRUE(box->toPlainText().isEmpty());
    EXPECT_EQ(r.view->focusWidget(), box);
    EXPECT_EQ(*r.flow->practiceSelected(), 0);
}

TEST(PracticeEditor, FocusWaitsHalfASecondForTheWindow) {
    for (int showAfterMs : {450, 600}) {
        SCOPED_TRACE(showAfterMs);
        LessonRig r;
        r.flow = OnboardingFlow::create(r.parts(), [] {}, [] {});
        r.flow->go(Step::dictate);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLineEdit);  // where activation puts the focus by itself
        auto* card = new LessonShowcase(r.flow, r.model);
        column->addWidget(card);
        r.executor.run_pending();
        for (int t = 0; t < showAfterMs; t += 50) {
            r.executor.advance(50);
            r.executor.run_pending();
        }
        window.show();
        r.executor.advance(50);
        r.executor.run_pending();
        r.executor.advance(1000);
        r.executor.run_pending();
        EXPECT_EQ(window.focusWidget() == card->editor(), showAfterMs < 500);
    }
}

TEST(PracticeEditor, SeedsApplyOncePerToken) {
    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor scoped{executor};
    PracticeEditor box;
    std::vector<std::int64_t> reported;
    auto report = [&](std::int64_t n) { reported.push_back(n); };
    box.apply({"", false, 1}, 0, false, report);
    box.insertPlainText(QStringLiteral("用户的字"));
    box.apply({"不该出现", true, 2}, 0, false, report);  // only into an empty box
    EXPECT_EQ(box.toPlainText(), QStringLiteral("用户的字"));
    box.clear();
    box.apply({"不该出现", true, 2}, 0, false, report);  // the same token never applies later
    EXPECT_TRUE(box.toPlainText().isEmpty());
    box.apply({"新的", false, 3}, 0, false, report);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("新的"));

    // Selections report their length in UTF-16 units; 𝄞 is two of them.
    box.setPlainText(QStringLiteral("a𝄞bcd"));
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);  // 𝄞 and b
    box.setTextCursor(cursor);
    executor.run_pending();
    EXPECT_EQ(reported.back(), 3);
    cursor.setPosition(2);
    box.setTextCursor(cursor);
    executor.run_pending();
    EXPECT_EQ(reported.back(), 0);

    // Styled text arrives as plain text.
    box.clear();
    auto* styled = new QMimeData;
    styled->setHtml(QStringLiteral("<b>明天</b><i>见</i>"));
    styled->setText(QStringLiteral("明天见"));
    QApplication::clipboard()->setMimeData(styled);
    box.paste();
    EXPECT_EQ(box.toPlainText(), QStringLiteral("明天见"));
    QTextCursor first = box.textCursor();
    first.setPosition(1);
    EXPECT_NE(first.charFormat().fontWeight(), QFont::Bold);
}

TEST(PracticeEditor, CtrlLeftMovesByAWordInTheBox) {
    LessonRig r;
    r.openLesson(Step::dictate);
    PracticeEditor* box = r.editor();
    box->setPlainText(QStringLiteral("hello world"));
    box->moveCursor(QTextCursor::End);
    key(box, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(box->textCursor().position(), 6);
    EXPECT_EQ(*r.flow->step(), Step::dictate);
}

// ---- lesson step ----

TEST(LessonStep, FollowsTheRoundAndOffersTheRemedy) {
    LessonRig r;
    r.model.setRecordMode(RecordMode::hold);
    r.openLesson(Step::dictate);
    QWidget* page = r.view->page();
    EXPECT_TRUE(shows(page, QStringLiteral("按住")));
    EXPECT_TRUE(shows(page, QStringLiteral("说话，松开就做")));
    r.voice.setAction(VoiceAction::dictate);
    r.voice.setPhase(Phase::listening());
    r.turn();  // widgets added to a shown page show from the event loop
    EXPECT_TRUE(shows(r.status(), QStringLiteral("在听…松开就做")));
    for (auto* cap : r.find<LessonShowcase>()->keyDemo()->keycaps()) EXPECT_TRUE(cap->isLit());
    ShortcutField* field = r.find<LessonStep>()->shortcutField();
    ASSERT_FALSE(field->keycaps().empty());
    for (auto* cap : field->keycaps()) EXPECT_TRUE(cap->isLit());
    // The field keeps its own clear control beside the keycaps, gone while capturing, back after.
    ASSERT_NE(field->clearButton(), nullptr);
    EXPECT_EQ(field->clearButton()->toolTip(), QStringLiteral("关掉这项的快捷键"));
    EXPECT_EQ(field->clearButton()->size(), QSize(18, 18));
    field->captureButton()->click();
    EXPECT_EQ(field->clearButton(), nullptr);
    field->captureButton()->click();
    EXPECT_EQ(field->labelState(), ShortcutField::LabelState::bound);
    EXPECT_NE(field->clearButton(), nullptr);
    r.voice.setPhase(Phase::transcribing());
    r.turn();
    EXPECT_TRUE(shows(r.status(), QStringLiteral("正在处理…")));
    EXPECT_NE(r.status()->findChild<kit::ProgressRing*>("ProcessingIndicator"), nullptr);
    for (auto* cap : field->keycaps()) EXPECT_FALSE(cap->isLit());
    r.voice.setFix(Fix::microphone);
    r.voice.setPhase(Phase::failed("麦克风没开"));
    r.turn();
    EXPECT_TRUE(shows(r.status(), QStringLiteral("麦克风没开")));
    QPushButton* remedy = buttonNamed(r.status(), QStringLiteral("打开麦克风权限"));
    ASSERT_NE(remedy, nullptr);
    remedy->click();
    r.turn();
    EXPECT_EQ(*r.flow->step(), Step::microphone);
}

TEST(LessonStep, RoundInTheBoxIsLearnedElsewhereNot) {
    LessonRig r;
    r.openLesson(Step::dictate);
    // Focus on a button: the round does not count.
    QPushButton* skip = buttonNamed(r.view->page(), QStringLiteral("跳过"));
    ASSERT_NE(skip, nullptr);
    skip->setFocus();
    r.round(VoiceAction::dictate, Phase::done());
    EXPECT_TRUE(r.flow->learned()->empty());
    r.voice.setPhase(Phase::idle());

    r.editor()->setFocus();
    r.round(VoiceAction::compose, Phase::done());  // another action's round
    EXPECT_TRUE(r.flow->learned()->empty());
    r.round(VoiceAction::dictate, Phase::done());
    EXPECT_EQ(r.flow->learned()->count(VoiceAction::dictate), 1u);
    EXPECT_TRUE(shows(r.status(), QStringLiteral("学会了")));
    EXPECT_TRUE(r.find<LessonShowcase>()->showsCheck());

    // Learned stays through "再试一次" and a later failure; Return goes on.
    r.editor()->insertPlainText(QStringLiteral("明天下午三点见"));
    buttonNamed(r.view->page(), QStringLiteral("再试一次"))->click();
    r.turn();
    EXPECT_TRUE(r.editor()->toPlainText().isEmpty());
    r.round(VoiceAction::dictate, Phase::failed("网络不通"));
    EXPECT_TRUE(shows(r.status(), QStringLiteral("学会了")));
    key(r.view.get(), Qt::Key_Return);
    r.turn();
    EXPECT_EQ(*r.flow->step(), Step::compose);
    // Escape skips an unlearned lesson.
    key(r.view.get(), Qt::Key_Escape);
    r.turn();
    EXPECT_EQ(*r.flow->step(), Step::rewrite);
}

// The lesson's shortcut field is the settings' own: a capture started there survives the round's
// updates of the pane and ends when the lesson is left.
TEST(LessonStep, ShortcutFieldKeepsItsCaptureThroughUpdates) {
    LessonRig r;
    r.openLesson(Step::compose);
    ShortcutField* field = r.find<LessonStep>()->shortcutField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->action(), VoiceAction::compose);
    field->captureButton()->click();
    EXPECT_TRUE(field->isCapturing());
    r.round(VoiceAction::dictate, Phase::done());
    r.model.setRecordMode(RecordMode::toggle);
    r.turn();
    EXPECT_EQ(r.find<LessonStep>()->shortcutField(), field);
    EXPECT_TRUE(field->isCapturing());
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("开始说，再按一下就做")));
    r.flow->go(Step::rewrite);
    r.turn();
    EXPECT_EQ(*r.model.recording(), std::nullopt);
}

// Learning is animated: the done line fades and scales in over 0.2 s; under reduce motion it is
// there at once. The processing ring turns only when motion is allowed.
TEST(LessonStep, LearnedLineComesInUnlessMotionIsReduced) {
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce);
        kit::setReduceMotion(reduce);
        LessonRig r;
        r.openLesson(Step::dictate);
        r.editor()->setFocus();
        r.voice.setAction(VoiceAction::dictate);
        r.voice.setPhase(Phase::listening());
        r.voice.setPhase(Phase::transcribing());
        r.turn();
        auto* ring = r.status()->findChild<kit::ProgressRing*>("ProcessingIndicator");
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->turning(), !reduce);
        r.voice.setPhase(Phase::done());
        r.turn();
        auto* line = r.status()->findChild<DoneLine*>();
        ASSERT_NE(line, nullptr);
        if (reduce) {
            EXPECT_EQ(line->shown(), 1);
            EXPECT_EQ(line->graphicsEffect(), nullptr);
        } else {
            EXPECT_LT(line->shown(), 1);
            EXPECT_NE(line->graphicsEffect(), nullptr);
        }
        // Later updates keep the line (and its animation) rather than making a new one.
        r.voice.setPhase(Phase::idle());
        r.turn();
        EXPECT_EQ(r.status()->findChild<DoneLine*>(), line);
    }
    kit::setReduceMotion(true);
}

TEST(LessonStep, TranslatePickerStoresAChangeOnly) {
    LessonRig r;
    r.openLesson(Step::translate);
    QComboBox* picker = r.find<QComboBox>("TargetLanguagePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("en"));
    EXPECT_FALSE(r.settings->string(platform::TavikSettings::targetLanguageKey).has_value());  // shown, not stored
    picker->setCurrentIndex(picker->findData(QStringLiteral("ja")));
    EXPECT_EQ(r.settings->string(platform::TavikSettings::targetLanguageKey), std::optional<std::string>("ja"));
    r.flow->go(Step::rewrite);
    r.flow->go(Step::translate);
    r.turn();
    EXPECT_EQ(r.find<QComboBox>("TargetLanguagePicker")->currentData().toString(), QStringLiteral("ja"));
}

TEST(LessonStep, TranslatePickerNamesLanguagesAsTheSettingsPageDoes) {
    LessonRig r;
    r.openLesson(Step::translate);
    QComboBox* picker = r.find<QComboBox>("TargetLanguagePicker");
    ASSERT_NE(picker, nullptr);
    const auto& table = platform::TavikSettings::targetLanguages();
    ASSERT_EQ(picker->count(), int(table.size()));
    for (int i = 0; i < picker->count(); ++i) {
        const auto& language = table[std::size_t(i)];
        SCOPED_TRACE(language.id);
        const bool drawn = testing::qt::drawsEveryCharacter(QString::fromStdString(language.name), picker->font());
        EXPECT_EQ(picker->itemText(i).toStdString(), drawn ? language.name : language.chinese);
    }
    if (QFontDatabase::families(QFontDatabase::Thai).isEmpty()) {
        EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("th"))), QStringLiteral("泰文"));
    }
}

TEST(KeyDemo, UnboundActionAndAnotherActionsRound) {
    LessonRig r;
    ShortcutBindings bindings = *r.model.shortcuts();
    bindings.erase(VoiceAction::compose);
    r.model.setShortcuts(bindings);
    r.openLesson(Step::compose);
    KeyDemo* demo = r.find<LessonShowcase>()->keyDemo();
    EXPECT_TRUE(demo->keycaps().empty());
    EXPECT_TRUE(shows(demo, QStringLiteral("这项还没有快捷键：点左边设置一个")));
    EXPECT_NE(r.editor(), nullptr);

    // The blink runs only when motion is allowed (the fixture reduces it).
    kit::setReduceMotion(false);
    r.flow->go(Step::dictate);
    r.turn();
    demo = r.find<LessonShowcase>()->keyDemo();
    ASSERT_FALSE(demo->keycaps().empty());
    EXPECT_TRUE(demo->timerRunning());
    kit::setReduceMotion(true);
    r.voice.setAction(VoiceAction::rewrite);
    r.voice.setPhase(Phase::listening());
    demo->showAt(978'307'200'000 + 800);  // a dark instant of the blink
    for (auto* cap : demo->keycaps()) EXPECT_FALSE(cap->isLit());
}

// ---- our own window as the dictation target ----

TEST(LessonStep, OwnWindowTakesThePasteAndTheSelection) {
    LessonRig r;
    os::accessibility::FakeAccessibility a11y;
    os::frontmost::FakeFrontmost frontmost{getpid()};
    frontmost.set(os::frontmost::FrontmostApp{getpid(), "tavikkey", 7});
    os::pasteboard::FakePasteboard pasteboard;
    os::keys::FakeKeySynth keys;
    QtOwnSelection own;
    // The chord reaches the focused widget as X would deliver it, with the text our clipboard serves.
    keys.setOnPaste([&](os::keys::PasteChord) {
        for (const auto& [format, bytes] : pasteboard.current().formats)
            if (format == "text/plain;charset=utf-8" || format == "UTF8_STRING" || format == "text/plain")
                QApplication::clipboard()->setText(QString::fromStdString(bytes));
        pasteboard.serve();
        if (QWidget* focus = QApplication::focusWidget()) key(focus, Qt::Key_V, Qt::ControlModifier);
    });
    TextInserter inserter({a11y, frontmost, pasteboard, keys, own, [](std::string_view) {}});

    // One round of `action` whose text goes through the real inserter; true when it was learned.
    auto speakInto = [&](VoiceAction action, const std::string& text) {
        r.voice.setAction(action);
        r.voice.setPhase(Phase::listening());
        std::optional<TextInserter::Outcome> outcome;
        inserter.insert(text, [&](TextInserter::Outcome o) { outcome = o; });
        r.turn();
        r.executor.advance(TextInserter::kRestoreCapMs);
        r.turn();
        EXPECT_EQ(outcome, TextInserter::Outcome::pasted);
        EXPECT_EQ(r.editor()->toPlainText().toStdString(), text);
        r.voice.setPhase(Phase::done());
        r.turn();
        const bool learned = r.flow->learned()->count(action) == 1;
        r.voice.setPhase(Phase::idle());
        return learned;
    };

    // A dictation pastes into the focused box and counts.
    r.openLesson(Step::dictate);
    EXPECT_TRUE(speakInto(VoiceAction::dictate, "明天下午三点见"));

    r.flow->go(Step::rewrite);
    r.turn();
    // A rewrite reads the selection in-process, in UTF-16 units, and the paste replaces it.
    std::optional<TextInserter::Selection> selection = inserter.readSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(QString::fromStdString(selection->text), sentence);
    EXPECT_EQ(selection->range, (TextInserter::Range{0, 32, TextInserter::Range::Unit::utf16}));
    EXPECT_TRUE(speakInto(VoiceAction::rewrite, "明天的会我参加不了，请各位先开，会后烦请同步结果。"));
}

// ---- summary ----

TEST(SummaryStep, FirstRunEndsOnReturn) {
    LessonRig r;
    ShortcutBindings bindings = *r.model.shortcuts();
    bindings.erase(VoiceAction::rewrite);
    r.model.setShortcuts(bindings);
    r.openLesson(Step::summary);
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("学会了 0 / 4 个")));
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("跳过的可以之后在主界面首页再试。")));
    auto* sheet = r.find<CheatSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->dividers(), 3);
    EXPECT_TRUE(shows(sheet, QStringLiteral("未设置")));
    key(r.view.get(), Qt::Key_Return);
    r.turn();
    EXPECT_EQ(r.defaults->boolean(OnboardingFlow::onboardedKey), std::optional<bool>(true));
    EXPECT_EQ(r.finishes, 1);
}

// The how-to lines stay on one line where they fit; beside three keycaps the longer press-twice
// lines wrap rather than being cut.
TEST(SummaryStep, CheatSheetHowToWrapsOnlyWhereOneLineWouldCut) {
    for (RecordMode mode : {RecordMode::hold, RecordMode::toggle}) {
        SCOPED_TRACE(mode == RecordMode::hold ? "hold" : "toggle");
        LessonRig r;
        ASSERT_TRUE(r.defaults->set(RecordMode::defaultsKey, std::string(mode.rawValue())).ok());
        r.openLesson(Step::summary);
        auto* sheet = r.find<CheatSheet>();
        ASSERT_NE(sheet, nullptr);
        const auto hints = sheet->findChildren<SpacedLabel*>(QStringLiteral("CheatSheetHint"));
        ASSERT_EQ(hints.size(), 4);
        int wrapped = 0;
        for (SpacedLabel* hint : hints) {
            const bool fits = QFontMetricsF(hint->font()).horizontalAdvance(hint->text()) <= hint->width();
            const auto lines = hint->lines(hint->width());
            EXPECT_EQ(lines.size() == 1, fits) << hint->text().toStdString();
            wrapped += lines.size() > 1;
        }
        if (mode == RecordMode::hold) { EXPECT_EQ(wrapped, 0); }
        EXPECT_TRUE(testing::qt::textFits(*sheet));
    }
}

// The first run through the lessons to its end, in the window the controller makes; repairing
// the same way never marks onboarding done.
TEST(SummaryStep, TheWindowEndsInTheMainWindowOnlyOnAFirstRun) {
    for (bool repair : {false, true}) {
        SCOPED_TRACE(repair);
        LessonRig r;
        OnboardingWindowController controller({&r.model, r.defaults, [] { return std::make_shared<FakeRecorder>(); },
                                               std::make_shared<NoFocus>(), &r.executor, nullptr,
                                               qtOnboardingWindows(r.opener)});
        r.model.setMissingStep(repair ? std::optional<Step>(Step::accessibility) : std::nullopt);
        controller.show(repair ? std::optional<Step>(Step::accessibility) : std::nullopt, repair);
        std::weak_ptr<OnboardingFlow> flow = controller.flow();
        auto* window = currentOnboardingWindow();
        ASSERT_NE(window, nullptr);
        if (!repair) {
            flow.lock()->go(Step::dictate);
            for (int lesson = 0; lesson < 4; ++lesson) {
                key(window->view(), Qt::Key_Escape);  // "跳过"
                r.turn();
            }
            EXPECT_EQ(*flow.lock()->step(), Step::summary);
            EXPECT_TRUE(shows(window->view()->page(), QStringLiteral("学会了 0 / 4 个")));
        }
        r.model.setMissingStep(std::nullopt);
        key(window->view(), Qt::Key_Return);  // "进入 TavikKey", or "继续" once trusted
        r.turn();
        EXPECT_FALSE(controller.hasWindow());
        EXPECT_TRUE(flow.expired());
        EXPECT_EQ(r.defaults->boolean(OnboardingFlow::onboardedKey), repair ? std::nullopt : std::optional<bool>(true));
        EXPECT_EQ(r.model.mainWindow().shows().empty(), repair);
    }
}

}  // namespace
}  // namespace tavik::app
