/*
 * Builds a new page for each onboarding step and swaps it in when the flow's step changes. The
 * step subscription runs showStep, which gets the page from buildPage and fades it in over the old
 * one, or replaces that at once under reduce motion. Pages do not outlast their step, so lasting
 * state belongs in the shared flow. The direction is read during the swap and must be set before
 * the step changes.
 */
#include "app/onboarding/onboarding_view.h"

#include "app/kit/appearance.h"
#include "app/kit/motion.h"
#include "app/shell/app_model_interface.h"
#include "app/onboarding/lessons/lesson_views.h"
#include "app/onboarding/setup_steps.h"
#include "app/onboarding/step_frame.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

BokehTone stepTone(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return {0.5, 0.4, 0};
        case OnboardingStep::account: return {0, 0, 6};
        case OnboardingStep::microphone: return {1, 0, -4};
        case OnboardingStep::accessibility: return {0, 1, 3};
        case OnboardingStep::dictate: return {1, 1, 0};
        case OnboardingStep::compose: return {0, 0, -6};
        case OnboardingStep::rewrite: return {1, 0, 8};
        case OnboardingStep::translate: return {0, 1, -3};
        case OnboardingStep::summary: return {1, 1, 4};
    }
    return {};
}

// Strong focus lets the view itself receive keys. stepSub_ is the last member, so it is destroyed
// first, before the page state its callback uses.
OnboardingView::OnboardingView(std::shared_ptr<OnboardingFlow> flow, UrlOpener& opener, std::optional<std::string> trustNote,
                               QWidget* parent)
    : QWidget(parent), flow_(std::move(flow)), opener_(opener), trustNote_(std::move(trustNote)) {
    setObjectName(QStringLiteral("OnboardingView"));
    setFixedSize(880, 580);
    setFocusPolicy(Qt::StrongFocus);
    stepSub_ = flow_->step().observe([this](OnboardingStep step) { showStep(step); });
}

OnboardingView::~OnboardingView() = default;

// Returns a page without a parent; showStep adopts it. Welcome has to return before the switch, or
// default, meant for the four lessons, would build a lesson for it. The left pane's 440 of the
// view's 880 leaves 440 for the backdrop.
QWidget* OnboardingView::buildPage(OnboardingStep step) {
    if (step == OnboardingStep::welcome) return new WelcomePage(flow_);
    AppModelInterface& model = flow_->model();
    QWidget* left = nullptr;
    QWidget* right = nullptr;
    switch (step) {
        case OnboardingStep::account:
            left = new AccountStep(flow_, model.account(), opener_);
            right = new AccountShowcase(model.account());
            break;
        case OnboardingStep::microphone:
            left = new MicrophoneStep(flow_, model.permissions());
            right = new MeterShowcase(flow_, model.permissions());
            break;
        case OnboardingStep::accessibility:
            left = new AccessibilityStep(flow_, model.permissions(), trustNote_);
            right = new WriteShowcase(model.permissions());
            break;
        case OnboardingStep::summary:
            left = new SummaryStep(flow_);
            right = new CheatSheet(model, flow_->sharedDefaults(), 360);
            break;
        default:
            left = new LessonStep(flow_, model);
            right = new LessonShowcase(flow_, model);
            break;
    }
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    left->setFixedWidth(440);
    layout->addWidget(left);
    layout->addWidget(new Illustration(stepTone(step), right));
    return page;
}

void OnboardingView::showStep(OnboardingStep step) {
    // True for the first page and when exactly one side is welcome: welcome to account slides,
    // account to microphone only fades.
    const bool paneSwitch = !shown_ || (*shown_ == OnboardingStep::welcome) != (step == OnboardingStep::welcome);
    const std::optional<OnboardingStep> previous = shown_;
    shown_ = step;
    QWidget* leaving = page_;
    if (leaving) {
        // A page still fading out goes at once; the leaving one stops its own fade-in.
        if (leaving_) {
            leaving_->hide();
            leaving_->deleteLater();
        }
        // The fade-in motion goes first because its callback holds the page's opacity effect,
        // which the next line deletes. That motion would also have removed the older page, hence
        // the clean-up above.
        qDeleteAll(leaving->findChildren<kit::Motion*>(QString(), Qt::FindDirectChildrenOnly));
        leaving->setGraphicsEffect(nullptr);
        leaving->move(0, 0);
    }
    page_ = buildPage(step);
    page_->setParent(this);
    page_->setGeometry(rect());
    page_->show();
    lastSlide_ = 0;
    if (!previous) return;
    // Between the welcome page and the panes the new page slides in from its side; within the
    // panes it only fades. The old page fades out under it, so the backdrops cross-fade.
    lastSlide_ = paneSwitch ? (*flow_->forward() ? 24 : -24) : 0;
    // The new page has its own progress row, so it is told where the old one stood: from account
    // to microphone it starts at section 0.
    if (auto* progress = page_->findChild<SectionProgress*>(); progress && previous->section())
        progress->animateFrom(*previous->section());
    if (kit::reduceMotion()) {
        leaving->hide();
        leaving->deleteLater();  // maybe its own button's click is still on the stack
        return;
    }
    leaving_ = leaving;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving->stackUnder(page_);
    auto* fadeOut = new QGraphicsOpacityEffect(leaving);
    leaving->setGraphicsEffect(fadeOut);
    auto* fade = new QGraphicsOpacityEffect(page_);
    fade->setOpacity(0);
    page_->setGraphicsEffect(fade);
    QWidget* page = page_;
    const int slide = lastSlide_;
    // Guards fadeOut too: the effect belongs to the old page and dies with it.
    QPointer<QWidget> old = leaving;
    // With a slide of 24, v = 0.25 puts the page at x = 18 with opacity 0.25, the old page at
    // 0.75. The motion is a child of the new page and ends with it.
    auto* motion = new kit::Motion(page_, kit::Motion::Curve::spring(0.42, 0.9), 0, [page, fade, fadeOut, old, slide](double v) {
        page->move(int(slide * (1 - v)), 0);
        if (v >= 1) {
            page->setGraphicsEffect(nullptr);
            if (old) {
                old->hide();
                old->deleteLater();
            }
            return;
        }
        fade->setOpacity(std::clamp(v, 0.0, 1.0));
        if (old) fadeOut->setOpacity(std::clamp(1 - v, 0.0, 1.0));
    });
    motion->animateTo(1);
}

// Qt also brings here the keys a focused child ignored. If no button was pressed, the key goes on
// to QWidget. Ctrl+Left must match exactly: with Shift held as well it is not taken.
void OnboardingView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (page_ && pressDefaultButton(page_)) return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (page_ && pressCancelButton(page_)) return;
    }
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::ControlModifier) {
        if (auto* pane = page_ ? page_->findChild<StepPane*>() : nullptr) {
            pane->goBack();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macSurface));
}

// The page sits in no layout, so its geometry has to follow by hand.
void OnboardingView::resizeEvent(QResizeEvent* event) {
    if (page_) page_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace tavik::app
