// A borderless button that is only a tinted icon.
#pragma once

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "platform/icons/tavik_icon.h"

#include <QAbstractButton>

namespace tavik::app::kit {

// Keeps what each paint needs, the icon's spec and its ink, and the frame, which is both the fixed
// size and the size hint; pressing and clicking are left to QAbstractButton.
class PlainIconButton : public QAbstractButton {
    Q_OBJECT

public:
    PlainIconButton(platform::TavikIcon icon, double side, double lineWidth, const Pair& ink, QSize frame,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconSpec spec_;
    Pair ink_;
    QSize frame_;
};

}  // namespace tavik::app::kit
