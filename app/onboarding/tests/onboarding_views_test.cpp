// The onboarding window and its views offscreen, on the owners' fakes: the backdrop's paint, the
// step frame, the setup steps' states, and the whole road from welcome to the first lesson.
#include "app/kit/motion.h"
#include "app/onboarding/bokeh_field.h"
#include "app/onboarding/onboarding_window.h"
#include "app/onboarding/setup_steps.h"
#include "app/onboarding/step_frame.h"
#include "app/onboarding/tests/onboarding_rig.h"
#include "app/kit/spaced_label.h"
#include "app/window/sign_in_page.h"
#include "testing/qt/contrast.h"
#include "testing/qt/qt_fixture.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

#include <cmath>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

namespace qt = tavik::testing::qt;
using Color = platform::DesignTokens::Color;
using os::audio::MicrophoneStatus;
using Step = OnboardingStep;

// Matches the exact caption and returns the first hit, or nullptr when there is none. Visibility
// is judged relative to root, so a button counts even if root itself was never shown on screen,
// while one inside a hidden pane is skipped.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root)) return b;
    return nullptr;
}

// Looks through the labels first and falls back to buttonNamed, so a caption on a button also
// counts as shown. The whole text has to match; a label that merely contains the words does not.
bool shows(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root)) return true;
    return buttonNamed(root, text) != nullptr;
}

// Delivers only the press, synchronously and straight to the given widget, so keyboard focus plays
// no part and the effects can be checked on the next line.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(w, &press);
}

QColor rgb(const platform::DesignTokens::RGB& c) { return QColor(c.red, c.green, c.blue); }

// Finds a patch that the blurred shapes cannot touch and checks that its average colour is the
// base colour in both appearances.
TEST(OnboardingBackdrop, UncoveredRegionIsTheBaseColour) {
    const QSize size(440, 580);
    const BokehTone tone{0, 0, 0};
    // A 40 × 40 square no ellipse's bounding box reaches.
    std::optional<QRect> free;
    const auto ellipses = bokehEllipses(size.width(), size.height(), tone);
    // Slides the square in steps of 10 until one position is clear; `!free` in both conditions
    // ends both loops on the first find. The last candidates are x = 400 and y = 540, where 400 +
    // 40 and 540 + 40 just reach the 440 × 580 edge.
    for (int y = 0; y + 40 <= size.height() && !free; y += 10) {
        for (int x = 0; x + 40 <= size.width() && !free; x += 10) {
            const QRectF r(x, y, 40, 40);
            bool hit = false;
            // Each ellipse is widened to its bounding box, which is stricter than needed but
            // simple: with cx 100 and rx 50 it blocks x from 50 to 150, corners included.
            for (const auto& e : ellipses)
                hit |= r.intersects(QRectF(e.cx - e.rx, e.cy - e.ry, 2 * e.rx, 2 * e.ry));
            if (!hit) free = QRect(x, y, 40, 40);
        }
    }
    // Fatal, because everything below dereferences `free`.
    ASSERT_TRUE(free);
    for (auto appearance : {platform::Appearance::light, platform::Appearance::dark}) {
        const QImage image = paintBokeh(size, tone, appearance);
        double sum[3] = {0, 0, 0};
        // QRect::bottom() is top + height - 1, so `<=` visits exactly 40 rows, and likewise 40
        // columns. That makes 1600 samples, the n the sums are divided by.
        for (int y = free->top(); y <= free->bottom(); ++y)
            for (int x = free->left(); x <= free->right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        const auto base = Color::macBokehBase.resolve(appearance);
        const double n = 40.0 * 40.0;
        // Only the mean has to lie within 2 levels of the base, so single pixels may stray from
        // it.
        EXPECT_NEAR(sum[0] / n, base.red, 2);
        EXPECT_NEAR(sum[1] / n, base.green, 2);
        EXPECT_NEAR(sum[2] / n, base.blue, 2);
    }
    EXPECT_EQ(grainImage().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grainImage().size(), QSize(160, 160));
}

TEST(OnboardingFrame, ProgressOnTheAccessibilityStep) {
    OnboardingRig r;
    auto& view = r.open(Step::accessibility);
    auto* progress = r.find<SectionProgress>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("设置"));
    EXPECT_EQ(progress->accessibleValue(), QStringLiteral("第 2 步，共 3 步"));
    EXPECT_TRUE(shows(progress, QStringLiteral("设置")));
    const QImage image = qt::capture(*progress, kit::MacAppearance::light);
    // Samples the bars along the middle row. The first is 18 wide with its centre at 9; after a
    // gap of 5 the current one runs from 23 to 59 with its centre at 41; after another gap the
    // third starts at 64 and is probed at 73. Their colours tell done, current and still ahead
    // apart.
    const double y = image.height() / 2.0;
    const auto light = platform::Appearance::light;
    EXPECT_EQ(image.pixelColor(9, int(y)), rgb(Color::macInk.resolve(light)));
    EXPECT_EQ(image.pixelColor(18 + 5 + 18, int(y)), rgb(Color::macAccent.resolve(light)));
    EXPECT_EQ(image.pixelColor(18 + 5 + 36 + 5 + 9, int(y)), rgb(Color::macLine.resolve(light)));
    EXPECT_EQ(sectionBar(1, 1).width, 36);
    EXPECT_TRUE(qt::textFits(view));
}

TEST(OnboardingFrame, RepairModeHidesBackButKeepsTheTitleInPlace) {
    OnboardingRig r;
    auto& view = r.open(Step::microphone);
    // Looks the title up afresh on each call and maps it into the view's coordinates, so the two
    // readings stay comparable even if the page's inner widgets are laid out again or replaced.
    auto titleY = [&] { return r.find<QLabel>("StepTitle")->mapTo(&view, QPoint(0, 0)).y(); };
    const int before = titleY();
    r.flow->repairing().set(true);
    r.settle();
    EXPECT_EQ(titleY(), before);
    EXPECT_FALSE(r.find<BackButton>()->isEnabled());
    // Tries both ways back, the shortcut and the button. QAbstractButton::click() does nothing on
    // a disabled button, and the shortcut has to be refused separately, so the step must still be
    // the microphone afterwards.
    key(&view, Qt::Key_Left, Qt::ControlModifier);
    r.find<BackButton>()->click();
    EXPECT_EQ(*r.flow->step(), Step::microphone);

    // The same shortcut works as soon as the flag is cleared, which shows that repair mode was
    // what blocked it and not a missing key binding.
    r.flow->repairing().set(false);
    key(&view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(*r.flow->step(), Step::account);
}

TEST(OnboardingFrame, BackFromAccountSlidesTheWelcomePageInFromTheLeft) {
    OnboardingRig r;
    r.open(Step::account);
    r.find<BackButton>()->click();
    r.settle();
    EXPECT_EQ(*r.flow->step(), Step::welcome);
    EXPECT_EQ(r.view->page()->objectName(), QStringLiteral("WelcomePage"));
    // The sign gives the direction: -24 starts the incoming page to the left for a step back, 24
    // to the right for a step forward, and 0 means no sideways movement.
    EXPECT_EQ(r.view->lastSlide(), -24);
    key(r.view.get(), Qt::Key_Return);  // "开始设置"
    r.settle();
    EXPECT_EQ(*r.flow->step(), Step::account);
    EXPECT_EQ(r.view->lastSlide(), 24);
    r.flow->go(Step::microphone);  // within the panes: a plain fade
    EXPECT_EQ(r.view->lastSlide(), 0);
}

TEST(WelcomeAndAccount, TextsAndTheirLineSpacing) {
    OnboardingRig r;
    r.open(Step::welcome);
    auto* intro = r.find<SpacedLabel>("WelcomeIntro");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->lineSpacing(), 4);
    EXPECT_LE(intro->width(), 420);
    // No line ends a sentence with only a few characters.
    for (const QString& line : intro->lines(intro->width())) EXPECT_GE(line.trimmed().size(), 5) << line.toStdString();
    EXPECT_TRUE(qt::textFits(*r.view));

    // The account step says what the sign-in page says, spaced as the step frame spaces it.
    r.flow->go(Step::account);
    // The step change has to be settled before the lookup, so that StepDetail is the label of the
    // account page.
    r.settle();
    auto* detail = r.find<SpacedLabel>("StepDetail");
    ASSERT_NE(detail, nullptr);
    // Compared with the sign-in page's own constant and not a copied literal, so the two places
    // cannot drift apart unnoticed.
    EXPECT_EQ(detail->text(), QString::fromUtf8(signInSubtitle));
    EXPECT_EQ(detail->lineSpacing(), 3);
    EXPECT_TRUE(qt::textFits(*r.view));
}

using tavik::testing::qt::contrast;

TEST(WelcomeAndAccount, IntroReadsOnTheBackdropInBothAppearances) {
    OnboardingRig r;
    r.open(Step::welcome);
    // Uses the size the real window opens with, since the backdrop under the text depends on the
    // view's size.
    r.view->resize(880, 580);
    r.settle();
    auto* intro = r.find<SpacedLabel>("WelcomeIntro");
    ASSERT_NE(intro, nullptr);
    // The backdrop under the intro, with its text faded out: every pixel against the text colour.
    intro->setOpacity(0);
    // Fading the text instead of hiding it keeps its place in the layout, so this box still marks
    // where the letters would be.
    const QRect box(intro->mapTo(r.view.get(), QPoint(0, 0)), intro->size());
    for (auto appearance : {kit::MacAppearance::light, kit::MacAppearance::dark}) {
        const QImage image = qt::capture(*r.view, appearance);
        // kit::color takes no appearance argument, so it is asked inside the loop, after the
        // capture for this round's appearance.
        const QColor ink = kit::color(Color::macMuted);
        // The box is in logical coordinates and the image in device pixels. At a ratio of 2, the
        // point (10, 20) is read from pixel (20, 40).
        const qreal dpr = image.devicePixelRatio();
        // 21 is the highest contrast ratio there is, black on white, so real samples can only
        // lower it. The limit of 4.5 below is the WCAG AA minimum for normal text, and it applies
        // to the worst sample, not the average.
        double worst = 21;
        for (int y = box.top(); y <= box.bottom(); y += 2)
            for (int x = box.left(); x <= box.right(); x += 2)
                worst = std::min(worst, contrast(ink, image.pixelColor(QPoint(x, y) * dpr)));
        EXPECT_GE(worst, 4.5) << appearance.rawValue();
    }
    // The loop ends on dark, so light is put back for the tests that run after this one in the
    // same process.
    kit::MacAppearance::apply(kit::MacAppearance::light);
}

TEST(MicrophoneStep, LitBars) {
    // The table pins sixteen bars, rounded up and clamped: 0.06 × 16 = 0.96 lights 1, 0.0625 × 16
    // is exactly 1, and 0.51 × 16 = 8.16 lights 9. A level of 1.2 stops at 16 and a negative one
    // at 0.
    const std::pair<float, int> cases[] = {{0.0f, 0},     {0.06f, 1},  {0.0625f, 1}, {0.5f, 8},
                                           {0.51f, 9},    {0.9375f, 15}, {1.2f, 16},  {-1.0f, 0}};
    for (auto [level, lit] : cases) EXPECT_EQ(litBars(level), lit) << level;

    OnboardingRig r;
    r.open(Step::microphone);
    r.meter->emitLevel(0.5f);
    // The emitted level is handled as pending work on the fake executor, so that work has to run
    // before the bars are read.
    r.executor.run_pending();
    EXPECT_EQ(r.find<MeterBars>()->lit(), 8);
}

// The transitions start from the old state and end in the new one; under reduce motion they jump.
TEST(OnboardingMotion, ReduceMotionJumpsWhereMotionAnimates) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        // Set before the rig is built, so that opening the first page already follows it. The
        // setting is global, which is why the test resets it at the end.
        kit::setReduceMotion(reduce);
        OnboardingRig r;
        r.open(Step::account);
        QWidget* old = r.view->page();
        // There is no settle between this change and the checks. With motion on, they describe the
        // very first frame of the transition, such as progress 0 and title opacity 0, and running
        // the event loop could move it on.
        r.flow->go(Step::microphone);
        auto* progress = r.find<SectionProgress>();
        ASSERT_NE(progress, nullptr);
        auto* bars = r.find<MeterBars>();
        r.meter->emitLevel(0.5f);
        r.executor.run_pending();
        // lit() is the target and changes at once in both modes; litShown() further down is the
        // animated value, which is 8 under reduce motion and still 0 otherwise.
        EXPECT_EQ(bars->lit(), 8);
        if (reduce) {
            EXPECT_EQ(r.view->leavingPage(), nullptr);
            EXPECT_TRUE(old->isHidden());
            EXPECT_EQ(r.view->page()->graphicsEffect(), nullptr);
            EXPECT_EQ(progress->progress(), 1);
            EXPECT_EQ(progress->titleOpacity(), 1);
            EXPECT_EQ(progress->leavingTitle(), QString());
            EXPECT_EQ(bars->litShown(), 8);
            r.flow->heardVoice().set(true);
            ASSERT_NE(r.find<DoneLine>(), nullptr);
            EXPECT_EQ(r.find<DoneLine>()->graphicsEffect(), nullptr);
        } else {
            // The old page (and its backdrop) stays under the new one while it fades out.
            EXPECT_EQ(r.view->leavingPage(), old);
            EXPECT_TRUE(old->isVisible());
            EXPECT_NE(old->graphicsEffect(), nullptr);
            EXPECT_NE(r.view->page()->graphicsEffect(), nullptr);
            EXPECT_EQ(progress->progress(), 0);
            // The new section's title fades in where the old one fades out.
            EXPECT_EQ(progress->titleOpacity(), 0);
            EXPECT_EQ(progress->leavingTitle(), QStringLiteral("账号"));
            EXPECT_EQ(bars->litShown(), 0);
            // Hearing the voice brings the done line in with a fade and a scale.
            r.flow->heardVoice().set(true);
            auto* line = r.find<DoneLine>();
            ASSERT_NE(line, nullptr);
            EXPECT_LT(line->shown(), 1);
            EXPECT_NE(line->graphicsEffect(), nullptr);
            // A second change drops the page still fading out at once.
            r.flow->go(Step::accessibility);
            EXPECT_TRUE(old->isHidden());
            // The microphone page may now be the one fading out; what matters is that the account
            // page no longer is, so at most one old page is kept at a time.
            EXPECT_NE(r.view->leavingPage(), old);
        }
    }
    kit::setReduceMotion(false);
}

TEST(MicrophoneStep, ChoosingADeviceStoresItAndRestartsTheMeter) {
    OnboardingRig r;
    r.open(Step::microphone);
    auto* picker = r.find<QComboBox>("MicrophonePicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("跟随系统设置"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("显示器 <b>音频</b>"));  // names are plain text
    // Starts are counted relative to this point, because opening the step may already have started
    // the meter.
    const auto starts = r.meter->starts().size();
    picker->setCurrentIndex(1);
    EXPECT_EQ(r.defaults->string(MicrophoneStep::microphoneKey), "usb-1");
    EXPECT_EQ(r.meter->starts().size(), starts + 1);
    // Looked up again, since storing a choice may rebuild the pane and leave the earlier pointer
    // dangling.
    picker = r.find<QComboBox>("MicrophonePicker");
    picker->setCurrentIndex(0);
    // Following the system is stored as the absence of the key, not as an empty string, so the
    // check reads the raw object.
    EXPECT_EQ(r.defaults->object(MicrophoneStep::microphoneKey), std::nullopt);
    EXPECT_EQ(r.meter->starts().size(), starts + 2);
}

TEST(MicrophoneStep, DeniedAndRestrictedLookAlike) {
    // Builds a fresh rig for each status and sets the status before the step opens. The result
    // lists visible labels and then visible buttons, so the comparison below covers wording and
    // order alike.
    auto texts = [](MicrophoneStatus status) {
        OnboardingRig r;
        r.model.permissions().setMicrophone(status);
        r.open(Step::microphone);
        QStringList out;
        for (auto* l : r.view->page()->findChildren<QLabel*>())
            if (l->isVisibleTo(r.view.get())) out << l->text();
        for (auto* b : r.view->page()->findChildren<QPushButton*>())
            if (b->isVisibleTo(r.view.get())) out << b->text();
        return out;
    };
    const QStringList denied = texts(MicrophoneStatus::denied);
    EXPECT_EQ(denied, texts(MicrophoneStatus::restricted));
    // Without this check, two empty lists would also count as alike.
    EXPECT_TRUE(denied.contains(QStringLiteral("打开声音设置")));
}

TEST(AccessibilityStep, UnderWaylandItSaysHowToGetAnX11SessionAndOffersNoSwitch) {
    OnboardingRig r;
    r.model.permissions().setAccessibility(false);
    // The second argument is the reason why global shortcuts are unavailable; the page must show
    // it word for word.
    r.open(Step::accessibility, std::string("全局快捷键需要 X11 会话"));
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("全局快捷键需要 X11 会话")));
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("在登录界面选 X11 会话（如「GNOME on Xorg」）再登录")));
    EXPECT_EQ(buttonNamed(r.view->page(), QStringLiteral("打开辅助功能接口")), nullptr);
}

TEST(AccessibilityStep, OpeningTheInterfaceTwiceStartsOnePoll) {
    OnboardingRig r;
    r.model.permissions().setAccessibility(false);
    r.open(Step::accessibility);
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("之前已经打开的 App 可能要重开一次，输入框才能写进字")));
    auto* open = buttonNamed(r.view->page(), QStringLiteral("打开辅助功能接口"));
    ASSERT_NE(open, nullptr);
    open->click();
    open->click();
    // The exact list proves the order and the count: the first click opens the pane and starts
    // polling, the second opens the pane again but adds no second "startPolling".
    EXPECT_EQ(r.model.permissions().calls(),
              (std::vector<std::string>{"openPrivacyPane Privacy_Accessibility", "startPolling",
                                        "openPrivacyPane Privacy_Accessibility"}));
    // Granting the permission while the page is open must redraw it in place, with no further
    // click.
    r.model.permissions().setAccessibility(true);
    r.settle();
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("已打开")));
    EXPECT_TRUE(shows(r.view->page(), QStringLiteral("字会写在光标处")));
    EXPECT_EQ(buttonNamed(r.view->page(), QStringLiteral("打开辅助功能接口")), nullptr);
}

TEST(OnboardingWindow, WalksTheRoadOnFakes) {
    OnboardingRig r;
    r.model.permissions().setAccessibility(false);
    std::vector<std::shared_ptr<FakeRecorder>> meters;
    OnboardingWindowController controller({&r.model, r.defaults,
                                           [&] {
                                               // The factory keeps a shared reference to each
                                               // recorder it hands out, so the test can feed it
                                               // levels and still inspect it after the window is
                                               // gone.
                                               meters.push_back(std::make_shared<FakeRecorder>());
                                               return meters.back();
                                           },
                                           std::make_shared<NoFocus>(), &r.executor, nullptr, qtOnboardingWindows(r.opener)});
    controller.show(std::nullopt, false);
    auto* window = currentOnboardingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("欢迎使用 TavikKey"));
    EXPECT_EQ(window->size(), QSize(880, 580));
    // Held weakly so that the test does not keep the flow alive; the check for expiry after
    // closing depends on it. The helper below locks it only for the length of one read.
    std::weak_ptr<OnboardingFlow> flow = controller.flow();
    auto step = [&] { return Step::Case(*flow.lock()->step()); };
    auto page = [&] { return window->view()->page()->objectName(); };
    EXPECT_EQ(page(), QStringLiteral("WelcomePage"));

    key(window->view(), Qt::Key_Return);
    r.settle();
    EXPECT_EQ(step(), Step::account);
    EXPECT_TRUE(window->view()->page()->findChild<QWidget*>("AccountStep"));
    ASSERT_NE(window->view()->page()->findChild<SignInChoices*>(), nullptr);
    key(window->view(), Qt::Key_Return);  // signed out, Return signs in with Google
    EXPECT_EQ(r.account.calls(), std::vector<std::string>{"signInWithGoogle"});
    r.account.setSignedIn("ann");
    r.settle();
    EXPECT_TRUE(shows(window->view()->page(), QStringLiteral("已登录 ann@example.com")));
    // Nothing is clicked here: once signed in, the account step moves on by itself when the fake
    // clock advances.
    r.executor.advance(800);
    r.settle();
    EXPECT_EQ(step(), Step::microphone);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_TRUE(meters[0]->running());

    // Feeds six levels, at 0, 100 and so on up to 500 on the fake clock, and skips the advance
    // after the last. A voice thus counts as heard after a sustained level, with the pending work
    // run after each one.
    for (int t = 0; t <= 500; t += 100) {
        meters[0]->emitLevel(0.5f);
        r.executor.run_pending();
        if (t < 500) r.executor.advance(100);
    }
    EXPECT_TRUE(*flow.lock()->heardVoice());
    r.settle();
    EXPECT_TRUE(shows(window->view()->page(), QStringLiteral("听到了，麦克风正常")));
    r.executor.advance(1200);
    r.settle();
    EXPECT_EQ(step(), Step::accessibility);
    r.model.permissions().setAccessibility(true);
    r.executor.advance(800);
    r.settle();
    EXPECT_EQ(step(), Step::dictate);

    window->close();
    r.settle();
    // Expiry shows that neither the controller nor a leftover widget still owns the flow once the
    // close has settled.
    EXPECT_TRUE(flow.expired());
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_GE(meters[0]->discards(), 1);
    EXPECT_FALSE(meters[0]->running());
    // Closing at the first lesson is not finishing: the onboarded key stays unset and the main
    // window is not brought up.
    EXPECT_EQ(r.defaults->object(OnboardingFlow::onboardedKey), std::nullopt);
    EXPECT_TRUE(r.model.mainWindow().shows().empty());
}

}  // namespace
}  // namespace tavik::app
