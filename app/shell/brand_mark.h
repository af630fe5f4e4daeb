// The application's mark, drawn here rather than shipped as an image: a rounded square holding
// three voice bars. Used by the sign-in page's header, the prompts and the tray.
#pragma once

#include "app/kit/appearance.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tavik::app {

// The mark `height` pixels high (and as wide) at `devicePixelRatio`, in `color` on clear.
QImage brandMarkImage(double height, const QColor& color, double devicePixelRatio = 1);

// The mark as a view, tinted with a palette colour that follows the appearance.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    BrandMark(double height, const kit::Pair& ink, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double height_;
    kit::Pair ink_;
};

}  // namespace tavik::app
