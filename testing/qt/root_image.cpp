/*
 * Copies the requested area from the X server into an XImage, then pixel by pixel into a QImage
 * that outlives it.
 */
#include "testing/qt/root_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavik::testing::qt {

QImage rootImage(_XDisplay* display, const QRect& area) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
                              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes,
                              ZPixmap);
    if (!image) return {};
    QImage out(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            out.setPixel(x, y, 0xff000000u | static_cast<QRgb>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return out;
}

}  // namespace tavik::testing::qt
