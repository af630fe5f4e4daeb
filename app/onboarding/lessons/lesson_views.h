// The lesson steps' panes: the lesson on the left (what the action does, its shortcut, the prompt
// card, a live status line and the way on), the key demonstration and the practice box on the
// right; and the summary with its cheat sheet. Every rule lives in lesson_rules.h.
#pragma once

#include "app/dictation/shortcut.h"
#include "app/onboarding/onboarding_flow.h"
#include "app/onboarding/step_frame.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QTimer;
class QVBoxLayout;

namespace tavik::app {

class AppModelInterface;
class VoiceControllerInterface;

namespace kit {
class Keycap;
class MacIcon;
}  // namespace kit

class LessonStep : public QWidget {
    Q_OBJECT
public:
    LessonStep(std::shared_ptr<OnboardingFlow> flow, AppModelInterface& model, QWidget* parent = nullptr);
    VoiceAction action() const { return action_; }
    // The translate lesson's picker; none on the others.
    QComboBox* picker() const { return picker_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void fillPicker();

    std::shared_ptr<OnboardingFlow> flow_;
    AppModelInterface& model_;
    VoiceAction action_;
    QWidget* status_ = nullptr;
    QWidget* actions_ = nullptr;
    QWidget* shortcutSlot_ = nullptr;
    QComboBox* picker_ = nullptr;
    bool filling_ = false;
    // The buttons depend on learned only; rebuilt on a change, never under a focused button.
    std::optional<bool> buttonsLearned_;
    std::vector<os::observe::Subscription> subs_;
};

// The lesson's shortcut as keycaps that show how to press it.
class KeyDemo : public QWidget {
    Q_OBJECT
public:
    explicit KeyDemo(QWidget* parent = nullptr);
    void set(std::optional<Shortcut> shortcut, bool held, bool tap);
    // Lights the keycaps as they are at wall-clock `wallMs`.
    void showAt(std::int64_t wallMs);
    std::vector<kit::Keycap*> keycaps() const;
    bool timerRunning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void restartTimer();

    std::optional<Shortcut> shortcut_;
    bool held_ = false;
    bool tap_ = false;
    bool pressed_ = false;
    QTimer* timer_;
};

// The practice box: plain text only, its focus and seed asked for by tokens.
class PracticeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int focusAttempts = 10;
    static constexpr std::int64_t focusRetryMs = 50;

    explicit PracticeEditor(QWidget* parent = nullptr);
    // Applies a seed not applied yet and a new focus token; replaces the selection callback.
    void apply(const PracticeSeed& seed, std::int64_t focusToken, bool selectAll,
               std::function<void(std::int64_t)> onSelection);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void focus(bool selectAll, int attemptsLeft);
    void selectionMoved();

    std::int64_t seeded_ = -1;
    std::int64_t focused_ = -1;
    std::function<void(std::int64_t)> onSelection_ = [](std::int64_t) {};
};

class LessonShowcase : public FloatCard {
    Q_OBJECT
public:
    LessonShowcase(std::shared_ptr<OnboardingFlow> flow, AppModelInterface& model, QWidget* parent = nullptr);
    KeyDemo* keyDemo() const { return demo_; }
    PracticeEditor* editor() const { return editor_; }
    bool showsCheck() const;

private:
    void sync();

    std::shared_ptr<OnboardingFlow> flow_;
    AppModelInterface& model_;
    OnboardingStep step_;
    KeyDemo* demo_;
    PracticeEditor* editor_;
    kit::MacIcon* check_;
    std::vector<os::observe::Subscription> subs_;
};

class SummaryStep : public QWidget {
    Q_OBJECT
public:
    explicit SummaryStep(std::shared_ptr<OnboardingFlow> flow, QWidget* parent = nullptr);

private:
    std::shared_ptr<OnboardingFlow> flow_;
};

class CheatSheet : public FloatCard {
    Q_OBJECT
public:
    // `defaults` holds the record mode the how-to lines follow.
    CheatSheet(AppModelInterface& model, std::shared_ptr<os::defaults::Defaults> defaults, double width,
               QWidget* parent = nullptr);
    // The dividers under the entries, in order (three: none after the last).
    int dividers() const;

private:
    void rebuild();

    AppModelInterface& model_;
    std::shared_ptr<os::defaults::Defaults> defaults_;
    QWidget* body_;
    std::vector<os::observe::Subscription> subs_;
};

}  // namespace tavik::app
