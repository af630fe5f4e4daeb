// A switch that shows only the value its owner sets: a click reports the wanted value and leaves
// the drawing alone, so a switch whose change first asks (or fails) never shows what was not done.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace tavik::app {

class ControlledSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;

    explicit ControlledSwitch(const QString& label, QWidget* parent = nullptr);
    bool value() const { return on_; }
    // The owner's value; never reports back.
    void setValue(bool on);
    // Called with the value the user asked for.
    std::function<void(bool)> onToggle;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool on_ = false;
};

}  // namespace tavik::app
