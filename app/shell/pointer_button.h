// The display's own word on the mouse, ahead of the events Qt has yet to read.
#pragma once

class QWidget;

namespace tavik::app {

// Whether the display holds the left button down with the pointer over `window` (never off X11).
bool leftButtonDownOver(const QWidget& window);

}  // namespace tavik::app
