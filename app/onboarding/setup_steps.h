// The welcome page and the three setup steps with their showcases: account, microphone and
// accessibility. Each follows the published state it shows and changes only its own widgets; a
// level update repaints only the meter.
#pragma once

#include "app/kit/motion.h"

#include "app/onboarding/step_frame.h"

#include <QComboBox>
#include <QWidget>

#include <optional>
#include <string>

namespace tavik::app {

class AccountModelInterface;
class PermissionsInterface;
class UrlOpener;

class WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(std::shared_ptr<OnboardingFlow> flow, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BokehField* field_;
    QWidget* wash_;
};

// Rebuilds its content and actions whenever someone signs in or out.
class AccountStep : public QWidget {
    Q_OBJECT
public:
    AccountStep(std::shared_ptr<OnboardingFlow> flow, AccountModelInterface& account, UrlOpener& opener,
                QWidget* parent = nullptr);

private:
    void rebuild();
    std::shared_ptr<OnboardingFlow> flow_;
    AccountModelInterface& account_;
    UrlOpener& opener_;
    StepPane* pane_ = nullptr;
    os::observe::Subscription sub_;
};

class AccountShowcase : public FloatCard {
    Q_OBJECT
public:
    explicit AccountShowcase(AccountModelInterface& account, QWidget* parent = nullptr);

private:
    void sync();
    AccountModelInterface& account_;
    kit::MacIcon* icon_;
    ElidedLabel* line_;
    os::observe::Subscription sub_;
};

// Bars lit for `level`: bar i is lit while i < 16 × level, in 32-bit floats.
int litBars(float level);

class MeterBars : public QWidget {
    Q_OBJECT
public:
    explicit MeterBars(QWidget* parent = nullptr);
    void setLevel(float level);
    // Bars lit for the last level given; the painted ones follow it over 0.08 s.
    int lit() const { return litBars(level_); }
    int litShown() const { return litBars(float(shown_->value())); }
    QSize sizeHint() const override { return {16 * 10 + 15 * 5, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0;
    int painted_ = 0;
    kit::Motion* shown_;
};

class MicrophoneStep : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view microphoneKey = "mac.microphone";
    MicrophoneStep(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions, QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void fillPicker();
    void choose(int index);
    std::shared_ptr<OnboardingFlow> flow_;
    PermissionsInterface& permissions_;
    StepPane* pane_ = nullptr;
    QComboBox* picker_ = nullptr;
    bool filling_ = false;
    std::vector<os::observe::Subscription> subs_;
};

class MeterShowcase : public FloatCard {
    Q_OBJECT
public:
    MeterShowcase(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions, QWidget* parent = nullptr);
    MeterBars* bars() const { return bars_; }

private:
    void sync();
    std::shared_ptr<OnboardingFlow> flow_;
    PermissionsInterface& permissions_;
    kit::KitLabel* header_;
    kit::MacIcon* check_;
    MeterBars* bars_;
    std::vector<os::observe::Subscription> subs_;
};

class AccessibilityStep : public QWidget {
    Q_OBJECT
public:
    // `trustNote`: why trust cannot be granted on this desktop, shown under the instructions.
    AccessibilityStep(std::shared_ptr<OnboardingFlow> flow, PermissionsInterface& permissions,
                      std::optional<std::string> trustNote, QWidget* parent = nullptr);

private:
    void rebuild();
    void openSettings();
    std::shared_ptr<OnboardingFlow> flow_;
    PermissionsInterface& permissions_;
    std::optional<std::string> trustNote_;
    StepPane* pane_ = nullptr;
    bool pollStarted_ = false;
    os::observe::Subscription sub_;
};

class WriteShowcase : public FloatCard {
    Q_OBJECT
public:
    explicit WriteShowcase(PermissionsInterface& permissions, QWidget* parent = nullptr);

private:
    void sync();
    PermissionsInterface& permissions_;
    kit::KitLabel* sample_;
    kit::KitLabel* caption_;
    os::observe::Subscription sub_;
};

}  // namespace tavik::app
