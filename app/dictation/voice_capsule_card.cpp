/*
 * Painting drives everything here. Setters store a new phase or progress value and request a
 * redraw. paintEvent gathers the state into one set of inputs, asks capsuleFrame for the geometry
 * at the current clock time and draws it, then starts or stops the timer. The timer does nothing
 * but request the next redraw, so the animation keeps itself going from paint to paint. A small
 * accessible object reads its texts straight from the card.
 */
#include "app/dictation/voice_capsule_card.h"

#include "app/kit/appearance.h"
#include "app/kit/motion.h"
#include "platform/design/design_tokens.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace tavik::app {
namespace {

using Color = platform::DesignTokens::Color;

// One element for assistive technologies: the label and the percentage, nothing inside.
class CapsuleAccessible : public QAccessibleWidget {
public:
    explicit CapsuleAccessible(VoiceCapsuleCard* card) : QAccessibleWidget(card, QAccessible::ProgressBar) {}
    QString text(QAccessible::Text t) const override {
        auto* card = static_cast<VoiceCapsuleCard*>(widget());
        if (t == QAccessible::Name) return card->accessibleLabel();
        if (t == QAccessible::Value) return card->accessibleValue();
        return {};
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// Qt offers a factory the class name of an object and then those of its base classes. Returning
// null for a name that doesn't match leaves that object to other factories. The widget check comes
// before the static_cast, which checks nothing itself.
QAccessibleInterface* capsuleAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String(VoiceCapsuleCard::staticMetaObject.className()) && object->isWidgetType())
        return new CapsuleAccessible(static_cast<VoiceCapsuleCard*>(object));
    return nullptr;
}

void capsule(QPainter& painter, const QRectF& rect, const QBrush& brush) {
    // Half the shorter side makes the ends full semicircles, so a bar as tall as it is wide comes
    // out as a dot.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, brush);
}

}  // namespace

VoiceCapsuleCard::VoiceCapsuleCard(os::dispatch::Clock& clock, double scale, QWidget* parent)
    : QWidget(parent), clock_(clock), scale_(scale), timer_(new QTimer(this)) {
    // A function-local static is initialised once per process, so further cards don't install the
    // factory again. The comma expression only supplies a value to initialise it with.
    static const bool factory = (QAccessible::installFactory(capsuleAccessible), true);
    (void)factory;
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    timer_->setInterval(frameIntervalMs);
    timer_->setTimerType(Qt::PreciseTimer);
    // update() only schedules a paint, and Qt merges requests made before it happens. A tick and a
    // setter close together therefore cost one redraw.
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize VoiceCapsuleCard::sizeHint() const {
    // Rounded up, because a widget has whole-pixel sizes and rounding down would cut the card's
    // edge: 100.2 becomes 101.
    const CapsuleSize size = capsuleCardSize(scale_);
    return {static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))};
}

void VoiceCapsuleCard::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    changed();
}

// Requests no redraw; a new meter is first read at the next one.
void VoiceCapsuleCard::setMeter(std::function<LevelMeter()> meter) { meter_ = std::move(meter); }

void VoiceCapsuleCard::setProgress(const std::optional<platform::VoiceProgress>& progress) {
    if (progress == progress_) return;
    progress_ = progress;
    changed();
}

// The next redraw decides whether the timer runs.
void VoiceCapsuleCard::changed() {
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValue());
        QAccessible::updateAccessibility(&event);
    }
}

bool VoiceCapsuleCard::isAnimating() const { return timer_->isActive(); }

double VoiceCapsuleCard::now() const { return static_cast<double>(clock_.monotonic_ms()) / 1000.0; }

QString VoiceCapsuleCard::accessibleLabel() const {
    return progress_ ? QString::fromUtf8(capsuleAccessibilityLabel) : QString();
}

QString VoiceCapsuleCard::accessibleValue() const {
    return QString::fromStdString(capsuleAccessibilityValue(progress_, now()));
}

CapsuleInputs VoiceCapsuleCard::inputs() const {
    CapsuleInputs in;
    in.phase = phase_;
    // The meter is called once per redraw and its result copied, so the bands of a frame belong to
    // one reading. Without a meter the bands stay empty.
    if (meter_) {
        const LevelMeter meter = meter_();
        in.bands.assign(meter.bands.begin(), meter.bands.end());
    }
    in.scale = scale_;
    in.reduceMotion = kit::reduceMotion();
    in.progress = progress_;
    return in;
}

void VoiceCapsuleCard::paintEvent(QPaintEvent*) {
    // The same inputs serve the frame and the pause decision at the end, so both judge one state.
    const CapsuleInputs in = inputs();
    const CapsuleFrame f = capsuleFrame(animator_, in, now());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Converted to QRectF first, since QRect::center() rounds to whole pixels and would shift a
    // card of even size off centre.
    const QPointF centre = QRectF(rect()).center();
    const QRectF card(centre.x() - f.width / 2, centre.y() - f.height / 2, f.width, f.height);
    capsule(painter, card, kit::color(Color::voiceCard));

    if (f.crossFade < 1) {
        // The two layers have complementary opacity: at a crossFade of 0.25 the bars are drawn at
        // 0.75 and the track at 0.25. At 0 or 1 one layer is skipped altogether.
        painter.setOpacity(1 - f.crossFade);
        // Four bars and the three gaps between them. With a width of 4 and a spacing of 3 the row
        // is 25 wide and starts 12.5 left of the centre. The count is fixed here, so a different
        // number of barHeights would sit off centre.
        const double row = 4 * f.barWidth + 3 * f.barSpacing;
        double x = centre.x() - row / 2;
        for (double h : f.barHeights) {
            capsule(painter, QRectF(x, centre.y() - h / 2, f.barWidth, h), kit::color(Color::voiceCapsule));
            x += f.barWidth + f.barSpacing;
        }
    }
    if (f.progress && f.crossFade > 0) {
        painter.setOpacity(f.crossFade);
        const QRectF track(centre.x() - f.trackWidth / 2, centre.y() - f.trackHeight / 2, f.trackWidth, f.trackHeight);
        capsule(painter, track, QColor(255, 255, 255, std::lround(0.14 * 255)));
        const QRectF fill(track.x(), track.y(), f.filledWidth, f.trackHeight);
        capsule(painter, fill, kit::color(Color::macAccent));
        if (f.highlight && f.highlightWidth > 0) {
            QPainterPath clip;
            clip.addRoundedRect(fill, f.trackHeight / 2, f.trackHeight / 2);
            // Keeps the sweep inside the filled part when its offset reaches past either end. The
            // clip stays set on the painter, so anything drawn after this block would be cut as
            // well.
            painter.setClipPath(clip);
            const double left = fill.x() + f.highlightOffset;
            QLinearGradient gradient(left, 0, left + f.highlightWidth, 0);
            gradient.setColorAt(0, QColor(255, 255, 255, 0));
            gradient.setColorAt(0.5, QColor(255, 255, 255, std::lround(0.42 * 255)));
            gradient.setColorAt(1, QColor(255, 255, 255, 0));
            painter.fillRect(QRectF(left, fill.y(), f.highlightWidth, fill.height()), gradient);
        }
    }

    // start() on a running timer would begin its interval anew, hence the isActive() check.
    if (capsuleTimelinePaused(in, animator_)) timer_->stop();
    else if (!timer_->isActive()) timer_->start();
}

void VoiceCapsuleCard::showEvent(QShowEvent*) { update(); }

// A hidden widget gets no paint events, so paintEvent could not stop the timer. The redraw
// requested by showEvent decides afresh whether to run it.
void VoiceCapsuleCard::hideEvent(QHideEvent*) { timer_->stop(); }

}  // namespace tavik::app
