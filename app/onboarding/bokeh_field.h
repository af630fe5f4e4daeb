// The backdrop behind the onboarding pages: the base colour, 16 soft radial spots and a fixed
// grey grain in soft light. Painting it takes milliseconds, so each (size, tone, appearance) is
// painted once and kept.
#pragma once

#include "app/onboarding/bokeh_math.h"

#include <QImage>
#include <QWidget>

namespace tavik::app {

// The 160 × 160 grain, made once per process.
const QImage& grainImage();
// Paints the field into a new w × h image (no cache).
QImage paintBokeh(QSize size, const BokehTone& tone, platform::Appearance appearance);
// The painted field from the cache, painting it on a miss.
QImage cachedBokeh(QSize size, const BokehTone& tone, platform::Appearance appearance);

class BokehField : public QWidget {
    Q_OBJECT
public:
    explicit BokehField(BokehTone tone, QWidget* parent = nullptr);
    void setTone(BokehTone tone);
    BokehTone tone() const { return tone_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BokehTone tone_;
};

}  // namespace tavik::app
