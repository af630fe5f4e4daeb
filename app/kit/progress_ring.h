// A small indeterminate progress ring: a muted quarter arc turning on a line-coloured circle.
#pragma once

#include <QWidget>

namespace tavik::app::kit {

// Turns only while shown and motion is allowed; under reduce motion the arc stands still.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(int side = 28, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }
    bool turning() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    int timer_ = 0;
    int angle_ = 0;
};

}  // namespace tavik::app::kit
