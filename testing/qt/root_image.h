// What an X server shows, read back from its root window: the pixels on screen, as opposed to
// QWidget::grab(), which paints the widget afresh and so can never show what a stale or partial
// repaint left there.
#pragma once

#include <QImage>
#include <QRect>

struct _XDisplay;  // Xlib's Display

namespace tavik::testing::qt {

// The root window of `display` over `area`, opaque RGB32; null when the server would not say.
QImage rootImage(_XDisplay* display, const QRect& area);

}  // namespace tavik::testing::qt
