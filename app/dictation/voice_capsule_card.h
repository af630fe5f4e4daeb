// The voice capsule: a dark rounded card whose four bars dance with the microphone's bands while
// listening and rest as dots otherwise; once a transcription runs, a progress bar with a sweeping
// highlight cross-fades over the bars. Redraws at most 60 times a second, and not at all while it
// is idle, at rest and without progress. The rules live in capsule_animator.h.
#pragma once

#include "app/dictation/capsule_animator.h"
#include "app/dictation/voice_levels.h"
#include "os/dispatch/clock.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace tavik::app {

class VoiceCapsuleCard : public QWidget {
    Q_OBJECT

public:
    using Phase = CapsulePhase;
    static constexpr int frameIntervalMs = 16;  // 60 per second

    // `clock` is the clock progress curves are measured on (the voice controller's).
    VoiceCapsuleCard(os::dispatch::Clock& clock, double scale, QWidget* parent = nullptr);

    void setPhase(Phase phase);
    // Read on every redraw.
    void setMeter(std::function<LevelMeter()> meter);
    void setProgress(const std::optional<platform::VoiceProgress>& progress);

    // The redraw timer runs.
    bool isAnimating() const;
    // What accessibility reads now.
    QString accessibleLabel() const;
    QString accessibleValue() const;
    double now() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CapsuleInputs inputs() const;
    void changed();

    os::dispatch::Clock& clock_;
    double scale_;
    Phase phase_ = Phase::idle;
    std::function<LevelMeter()> meter_;
    std::optional<platform::VoiceProgress> progress_;
    CapsuleAnimator animator_;
    QTimer* timer_;
};

}  // namespace tavik::app
