// Motion: the spring and ease-out curves of the kit, the reduce-motion setting every animated view
// reads, and a small driver that moves one value along a curve.
#pragma once

#include <QGraphicsEffect>
#include <QObject>

#include <functional>

class QVariantAnimation;

namespace tavik::app::kit {

// Reduce motion: off by default; the app shell sets it from the desktop's accessibility setting.
// Animated views jump to their end state while it is on.
bool reduceMotion();
void setReduceMotion(bool on);

// A spring released at rest from 0 towards 1: its position after t seconds. `response` is the
// period of the undamped oscillation in seconds, `dampingFraction` 1 for critical damping (no
// overshoot), below 1 for a bounce.
double springValue(double t, double response, double dampingFraction);
// Seconds until the spring stays within 0.1 % of its target.
double springSettleTime(double response, double dampingFraction);

// The standard ease-out timing curve (cubic Bézier 0, 0, 0.58, 1) at progress p in [0, 1].
double easeOut(double p);

// Drives a value towards a target along a curve, reporting each frame through `onChange`.
// Retargeting mid-way starts from where the value is. Under reduce motion it jumps.
class Motion : public QObject {
    Q_OBJECT

public:
    struct Curve {
        enum class Kind { easeOut, spring } kind = Kind::easeOut;
        double duration = 0.12;  // easeOut: seconds
        double response = 0.2;   // spring
        double damping = 1.0;    // spring
        static Curve easeOutFor(double seconds) { return {Kind::easeOut, seconds, 0, 0}; }
        static Curve spring(double response, double damping) { return {Kind::spring, 0, response, damping}; }
    };

    Motion(QObject* parent, Curve curve, double initial, std::function<void(double)> onChange);

    double value() const { return value_; }
    double target() const { return target_; }
    void animateTo(double target);
    void jumpTo(double target);

private:
    Curve curve_;
    double value_;
    double from_;
    double target_;
    std::function<void(double)> onChange_;
    QVariantAnimation* animation_;
};

// Draws its widget faded and scaled by `value`: at 0 gone and at `smallest` of its size, at 1 as
// it is; the scaling keeps the anchor (the centre, or the top edge's middle) in place.
class ScaleFadeEffect final : public QGraphicsEffect {
public:
    enum class Anchor { centre, top };
    ScaleFadeEffect(QObject* parent, double smallest, Anchor anchor, double value)
        : QGraphicsEffect(parent), smallest_(smallest), anchor_(anchor), value_(value) {}
    void setValue(double value);

protected:
    void draw(QPainter* painter) override;

private:
    double smallest_;
    Anchor anchor_;
    double value_;
};

}  // namespace tavik::app::kit
