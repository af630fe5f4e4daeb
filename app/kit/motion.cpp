/*
 * Moves single values along a spring or ease-out curve, and draws a widget faded and scaled by
 * such a value. Motion runs a linear 0-to-1 animation that only tells the share of time elapsed;
 * each frame maps that share through the curve, steps from from_ towards target_ and reports
 * through onChange_. A spring's duration comes from springSettleTime, so it and springValue must
 * be given the same parameters.
 */
#include "app/kit/motion.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::app::kit {
namespace {

bool& reduceMotionFlag() {
    static bool on = false;
    return on;
}

}  // namespace

bool reduceMotion() { return reduceMotionFlag(); }
// Motion reads the flag when a move is asked for, so an animation already running plays on.
void setReduceMotion(bool on) { reduceMotionFlag() = on; }

double springValue(double t, double response, double dampingFraction) {
    if (t <= 0) return 0;
    if (response <= 0) return 1;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
    }
    // Critical damping needs its own form: at zeta 1 the formulas above and below would both
    // divide by zero.
    if (zeta == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root;
    const double r2 = -zeta * omega - root;
    return 1 - (r1 * std::exp(r2 * t) - r2 * std::exp(r1 * t)) / (r1 - r2);
}

double springSettleTime(double response, double dampingFraction) {
    if (response <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    if (zeta > 0 && zeta < 1) {
        // |x − 1| stays under the envelope e^(−ζωt) / √(1 − ζ²).
        return std::log(1000.0 / std::sqrt(1 - zeta * zeta)) / (zeta * omega);
    }
    // Critical and overdamped springs approach monotonically: walk to the first time within reach.
    double t = 0;
    while (t < 10 && 1 - springValue(t, response, dampingFraction) >= 1e-3) t += 0.001;
    // With response 0.2 and damping 1 the walk ends at about 0.294 s; the loop's bound stops it at
    // about 10 s.
    return t;
}

double easeOut(double p) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(p, 0.0, 1.0));
}

Motion::Motion(QObject* parent, Curve curve, double initial, std::function<void(double)> onChange)
    : QObject(parent), curve_(curve), value_(initial), from_(initial), target_(initial),
      onChange_(std::move(onChange)), animation_(new QVariantAnimation(this)) {
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double p = v.toDouble();
        const double seconds = p * animation_->duration() / 1000.0;
        const double eased = curve_.kind == Curve::Kind::spring ? springValue(seconds, curve_.response, curve_.damping)
                                                                : easeOut(p);
        // At its settle time the spring can still be 0.1 % off, so the last frame takes the target
        // itself.
        value_ = p >= 1 ? target_ : from_ + (target_ - from_) * eased;
        if (onChange_) onChange_(value_);
    });
}

void Motion::animateTo(double target) {
    if (target == target_ && animation_->state() == QAbstractAnimation::Running) return;
    if (reduceMotion()) {
        jumpTo(target);
        return;
    }
    animation_->stop();
    // A new move starts from the value last reached, but the speed of the interrupted one is not
    // carried over.
    from_ = value_;
    target_ = target;
    if (from_ == target_) return;
    const double seconds = curve_.kind == Curve::Kind::spring ? springSettleTime(curve_.response, curve_.damping)
                                                               : curve_.duration;
    // At least 1 ms, so that a zero duration, as from a spring with response 0, still runs as an
    // animation and ends on the target.
    animation_->setDuration(std::max(1, static_cast<int>(std::lround(seconds * 1000))));
    animation_->start();
}

void Motion::jumpTo(double target) {
    animation_->stop();
    // All three agree after a jump, so the next animateTo starts from here.
    from_ = value_ = target_ = target;
    if (onChange_) onChange_(value_);
}

void ScaleFadeEffect::setValue(double value) {
    value_ = value;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const QRectF box(offset, pixmap.deviceIndependentSize());
    // A bouncing spring overshoots 1; the clamp keeps the widget from growing past its size. With
    // smallest_ 0.9, a value of 0.5 gives scale 0.95 and half opacity.
    const double v = std::clamp(value_, 0.0, 1.0);
    const double scale = smallest_ + (1 - smallest_) * v;
    const QPointF anchor = anchor_ == Anchor::top ? QPointF(box.center().x(), box.top()) : box.center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * v);
    painter->translate(anchor);
    painter->scale(scale, scale);
    painter->translate(-anchor);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace tavik::app::kit
