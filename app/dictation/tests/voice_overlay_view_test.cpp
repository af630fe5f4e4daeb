// The overlay's views offscreen: what the panel shows by state, accessibility, the long failure
// text, and the PNGs of the three looks in both appearances (written beside the test binary, under
// voice_overlay/).
#include "app/dictation/voice_capsule_card.h"
#include "app/dictation/voice_controller.h"
#include "app/dictation/voice_overlay.h"
#include "app/kit/motion.h"
#include "os/dispatch/manual_executor.h"
#include "testing/qt/qt_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QVBoxLayout>

#include <filesystem>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Phase = OverlayPresenter::Phase;

// The controller as the overlay sees it.
struct StubController {
    int dismissed = 0;
    LevelMeter levels{0.5f, {0.35f, 0.6f, 0.9f, 0.5f}};
    void dismissFromOverlay() { ++dismissed; }
    const LevelMeter& meter() const { return levels; }
};

// A window-coloured backdrop, since the panel itself is transparent around its shapes.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* content) {
        setAutoFillBackground(true);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(content);
    }
};

class VoiceOverlayViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.advance(1'000'000);
        overlay.setController(std::weak_ptr<StubController>(controller));
    }
    void TearDown() override { kit::setReduceMotion(true); }
    double now() { return static_cast<double>(clock.monotonic_ms()) / 1000.0; }

    // Paints `frames` frames 40 ms apart (one meter tick each); grab paints whether or not the
    // offscreen window is exposed yet.
    void run(QWidget& widget, int frames) {
        for (int i = 0; i < frames; ++i) {
            clock.advance(40);
            widget.grab();
        }
    }

    os::dispatch::ManualExecutor clock;
    std::shared_ptr<StubController> controller = std::make_shared<StubController>();
    VoiceOverlay overlay{clock};
    std::filesystem::path pngs = std::filesystem::current_path() / "voice_overlay";
};

TEST_F(VoiceOverlayViewTest, WithoutAControllerAShowLeavesThePanelAsItWas) {
    VoiceOverlay lonely(clock);
    lonely.show(Phase::listening(), std::nullopt);
    EXPECT_EQ(lonely.panel(), nullptr);
    EXPECT_TRUE(lonely.model().hiding());

    // The real controller fits the link; a released one is gone.
    lonely.setController(std::weak_ptr<VoiceController>());
    lonely.show(Phase::listening(), std::nullopt);
    EXPECT_EQ(lonely.panel(), nullptr);

    auto gone = std::make_shared<StubController>();
    lonely.setController(std::weak_ptr<StubController>(gone));
    gone.reset();
    lonely.show(Phase::listening(), std::nullopt);
    EXPECT_EQ(lonely.panel(), nullptr);
}

TEST_F(VoiceOverlayViewTest, PanelNeverTakesFocusAndSitsAtTheBottomCentre) {
    overlay.show(Phase::listening(), std::nullopt);
    QWidget* panel = overlay.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(390, 104));
    const Qt::WindowFlags flags = panel->windowFlags();
    for (auto flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                      Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    const QRect area = panel->screen()->availableGeometry();
    EXPECT_NEAR(panel->geometry().center().x(), area.center().x(), 1);
    EXPECT_EQ(panel->geometry().bottom(), area.bottom() - 10);

    auto* exit = overlay.view()->exitButton();
    EXPECT_EQ(exit->toolTip(), QString::fromUtf8("退出（Esc）"));
    EXPECT_EQ(exit->accessibleName(), QString::fromUtf8("退出"));
    exit->click();
    EXPECT_EQ(controller->dismissed, 1);
}

TEST_F(VoiceOverlayViewTest, CapsuleReadsAsProgressForAccessibility) {
    VoiceCapsuleCard card(clock, 0.42);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->childCount(), 0);
    EXPECT_EQ(a11y->text(QAccessible::Name), QString());
    EXPECT_EQ(a11y->text(QAccessible::Value), QString());
    // Progress 0.42 (0.9 × (1 − e^(−2.2 t / 2)) = 0.42 at t = 0.5714624…, solved in Python).
    card.setProgress(platform::VoiceProgress(now() - 0.5715, 2));
    EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromUtf8("正在整理"));
    EXPECT_EQ(a11y->text(QAccessible::Value), QString("42%"));
}

TEST_F(VoiceOverlayViewTest, TheCardRedrawsOnlyWhileSomethingMoves) {
    kit::setReduceMotion(false);
    VoiceCapsuleCard card(clock, 0.42);
    card.show();
    card.grab();
    EXPECT_FALSE(card.isAnimating());  // idle, at rest, no progress
    card.setPhase(CapsulePhase::listening);
    card.grab();
    EXPECT_TRUE(card.isAnimating());
    card.setPhase(CapsulePhase::idle);
    run(card, 7);  // 0.28 s into the settle
    EXPECT_TRUE(card.isAnimating());
    run(card, 2);
    EXPECT_FALSE(card.isAnimating());
    card.setProgress(platform::VoiceProgress(now(), 2));
    card.grab();
    EXPECT_TRUE(card.isAnimating());
    card.hide();
    EXPECT_FALSE(card.isAnimating());
}

TEST_F(VoiceOverlayViewTest, LooksInEveryState) {
    auto* view = new VoiceOverlayView(clock);
    view->setMeter([this] { return controller->meter(); });
    Backdrop backdrop(view);

    // Listening: the bars follow the bands.
    view->show(Phase::listening(), std::nullopt);
    backdrop.show();
    run(*view, 6);
    EXPECT_TRUE(view->card()->isAnimating());
    EXPECT_EQ(view->pillOpacity(), 0);
    EXPECT_EQ(testing::qt::captureLightAndDark(backdrop, pngs, "overlay-listening").size(), 2u);

    // Progress at 0.42, with the sweeping highlight.
    kit::setReduceMotion(false);
    view->show(Phase::transcribing(), platform::VoiceProgress(now() - 0.5715, 2));
    view->grab();
    EXPECT_EQ(view->card()->accessibleValue(), QString("42%"));
    EXPECT_EQ(testing::qt::captureLightAndDark(backdrop, pngs, "overlay-progress-42").size(), 2u);
    kit::setReduceMotion(true);

    // A failure text too long for the pill: one line, cut at the end.
    const std::string longText =
        "网络连接不稳定，语音没有送达服务器，请检查网络设置或代理后再说一次，也可以稍后重试，"
        "文字会在连接恢复后自动写入当前输入框";
    view->show(Phase::failed(longText), std::nullopt);
    EXPECT_EQ(view->pillOpacity(), 1);
    EXPECT_TRUE(view->pillText().endsWith(QChar(0x2026))) << view->pillText().toStdString();
    EXPECT_LT(view->pillText().size(), QString::fromStdString(longText).size());
    EXPECT_EQ(testing::qt::captureLightAndDark(backdrop, pngs, "overlay-failed-long").size(), 2u);
    EXPECT_TRUE(testing::qt::textFits(backdrop));

    // A short failure is shown whole; leaving failed hides the pill.
    view->show(Phase::failed("没听清，再说一次"), std::nullopt);
    EXPECT_EQ(view->pillText(), QString::fromUtf8("没听清，再说一次"));
    const QRegion withPill = view->shapes();
    view->show(Phase::idle(), std::nullopt);
    EXPECT_EQ(view->pillOpacity(), 0);
    EXPECT_EQ(view->pillText(), QString());
    EXPECT_LT(view->shapes().boundingRect().height(), withPill.boundingRect().height());
}

}  // namespace
}  // namespace tavik::app
