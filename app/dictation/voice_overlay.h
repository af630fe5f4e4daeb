// The floating panel that shows the voice capsule while the user dictates and while the text is
// prepared, with an exit control and, after a failure, the failure text. It sits at the bottom
// centre of the screen under the pointer, above every window and on every desktop, and it never
// takes the keyboard focus from the application being typed into: an override-redirect X11 window
// that does not accept focus, whose clicks still arrive. Without a compositor the corners are cut
// with a mask (else they come out black) and the panel appears and goes without fading.
// Main thread only.
#pragma once

#include "app/dictation/overlay_presenter.h"
#include "app/dictation/voice_levels.h"
#include "app/dictation/voice_overlay_model.h"
#include "os/dispatch/clock.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QVariantAnimation;

namespace tavik::app {

class VoiceCapsuleCard;
class OverlayMessagePill;

// The panel's content: the capsule between a balancing gap and the exit control, and the message
// pill under them, laid out in a 390 × 104 box.
class VoiceOverlayView : public QWidget {
    Q_OBJECT

public:
    using Phase = OverlayPresenter::Phase;
    static constexpr double capsuleScale = 0.42;
    static constexpr double pillMaxWidth = 370;

    VoiceOverlayView(os::dispatch::Clock& clock, QWidget* parent = nullptr);

    void show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress);
    void setMeter(std::function<LevelMeter()> meter);
    void setDismiss(std::function<void()> dismiss);

    VoiceCapsuleCard* card() const { return card_; }
    QAbstractButton* exitButton() const { return exit_; }
    // The failure text as the pill draws it (elided), empty unless failed.
    QString pillText() const;
    double pillOpacity() const { return pillOpacity_; }
    // Where something is drawn: the card, the exit circle and the pill while it shows.
    QRegion shapes() const;

Q_SIGNALS:
    void shapesChanged();

private:
    QRectF pillRect() const;
    void setPillOpacity(double opacity);

    Phase phase_ = Phase::idle();
    VoiceCapsuleCard* card_;
    QAbstractButton* exit_;
    OverlayMessagePill* pill_;
    std::function<void()> dismiss_;
    QString message_;
    double pillOpacity_ = 0;
    double pillFrom_ = 0;
    double pillTo_ = 0;
    QVariantAnimation* pillFade_;
    double rowTop_ = 0;
};

class VoiceOverlay final : public OverlayPresenter {
public:
    // What the overlay reaches of its controller: whether it is still there, its exit action and
    // its live level meter.
    struct Link {
        std::function<bool()> alive;
        std::function<void()> dismiss;
        std::function<LevelMeter()> meter;
    };

    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 200;

    // `clock` is the voice controller's (progress curves are measured on it).
    explicit VoiceOverlay(os::dispatch::Clock& clock);
    ~VoiceOverlay() override;
    VoiceOverlay(const VoiceOverlay&) = delete;
    VoiceOverlay& operator=(const VoiceOverlay&) = delete;

    // Held weakly: the exit control calls its dismissFromOverlay, the capsule reads its meter().
    template <class Controller>
    void setController(std::weak_ptr<Controller> controller) {
        setLink(Link{
            [controller] { return !controller.expired(); },
            [controller] {
                if (auto c = controller.lock()) c->dismissFromOverlay();
            },
            [controller] {
                auto c = controller.lock();
                return c ? LevelMeter(c->meter()) : LevelMeter{};
            },
        });
    }
    void setLink(Link link);

    // Without a controller (never set or gone) a show leaves the panel as it is.
    void show(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) override;
    void hide() override;
    void sync(const Phase& phase, const std::optional<platform::VoiceProgress>& progress) override;
    // Moves the panel to the bottom centre of the screen under the pointer.
    void place();

    const VoiceOverlayModel& model() const { return model_; }
    // Created by the first show.
    QWidget* panel() const { return panel_.get(); }
    VoiceOverlayView* view() const { return view_; }
    // A compositing manager draws translucent windows; otherwise no fades and a shape mask.
    bool composited() const;

private:
    void create();
    void fadeTo(double opacity, int ms);
    void applyMask();

    os::dispatch::Clock& clock_;
    Link link_;
    VoiceOverlayModel model_;
    std::unique_ptr<QWidget> panel_;
    VoiceOverlayView* view_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
};

}  // namespace tavik::app
