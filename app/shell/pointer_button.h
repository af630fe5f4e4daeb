// Which press of the left button belongs to a window: the display's own events, read as Qt reads
// them and before Qt makes widget events of them, and the display's word on the button now.
#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

namespace tavik::app {

// Follows the left button's presses that begin on `window`, one of our top-level windows, on X11
// (never elsewhere). A press another window took is none of its business, wherever the pointer is
// then; the pointer is never grabbed. Lives on the GUI thread, no longer than the application.
class WindowPress final : public QAbstractNativeEventFilter {
public:
    // `settled` is told (from inside Qt's reading of the display, so it should only post work) when
    // a question `held` left open is answered, or a press on the window is let go.
    WindowPress(QWidget& window, std::function<void()> settled);
    ~WindowPress() override;
    WindowPress(const WindowPress&) = delete;
    WindowPress& operator=(const WindowPress&) = delete;

    // Whether a change to the window should wait: a press that began on it is held, or the display
    // holds a press (or a release) that Qt has yet to read and that may be the window's. For the
    // latter it asks the display for a marker behind every event it sent so far; `settled` follows
    // once Qt has read up to that marker.
    bool held();
    // The same from what Qt has read, without asking the display: a press on the window not let go
    // yet, or a marker still on its way.
    bool waiting() const { return pressed_ || asking_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& window_;
    std::function<void()> settled_;
    int xinputOpcode_ = -1;         // the XInput extension's major opcode, -1 without it
    unsigned long markerAtom_ = 0;  // 0 off X11
    bool pressed_ = false;          // a press Qt read on the window, its release not yet read
    bool asking_ = false;           // a marker is on its way
    bool upAtAsk_ = false;          // the display had the button up when the marker was sent
};

}  // namespace tavik::app
