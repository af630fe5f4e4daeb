// Whether the desktop composites windows: a window that asks for a translucent background comes
// out black where it is transparent when nothing composites it.
#pragma once

namespace tavik::app::kit {

// Whether a compositing manager runs on this display (it owns _NET_WM_CM_S<screen>). Other
// platforms than X11 always composite. Asked afresh each time: one may start or stop at any moment.
bool compositingManagerRunning();

}  // namespace tavik::app::kit
