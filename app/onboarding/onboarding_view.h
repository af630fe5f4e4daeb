// The root of the onboarding window: the welcome page on the first step, otherwise the step's own
// pane on the left and its showcase over the step's backdrop on the right. A step change slides
// the new page 24 in from the side it comes from while it fades in (a plain fade under reduce
// motion). Return presses the page's default button; Ctrl+Left goes back unless a focused editor
// takes it.
#pragma once

#include "app/onboarding/onboarding_flow.h"
#include "app/onboarding/bokeh_math.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QVariantAnimation;

namespace tavik::app {

class UrlOpener;

// The backdrop tone of each step.
BokehTone stepTone(OnboardingStep step);

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(std::shared_ptr<OnboardingFlow> flow, UrlOpener& opener,
                   std::optional<std::string> trustNote = std::nullopt, QWidget* parent = nullptr);
    ~OnboardingView() override;
    QWidget* page() const { return page_; }
    // The old page while it fades out; none under reduce motion.
    QWidget* leavingPage() const { return leaving_; }
    // Where the last page started its slide: +24 from the right, −24 from the left, 0 no slide.
    int lastSlide() const { return lastSlide_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStep(OnboardingStep step);
    QWidget* buildPage(OnboardingStep step);

    std::shared_ptr<OnboardingFlow> flow_;
    UrlOpener& opener_;
    std::optional<std::string> trustNote_;
    QWidget* page_ = nullptr;
    QPointer<QWidget> leaving_;
    std::optional<OnboardingStep> shown_;
    int lastSlide_ = 0;
    QVariantAnimation* transition_ = nullptr;
    os::observe::Subscription stepSub_;
};

}  // namespace tavik::app
