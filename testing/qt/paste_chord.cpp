/*
 * Turns a paste chord into one key press and one release, sent synchronously to the focused
 * widget, so the paste has been handled on return.
 */
#include "testing/qt/paste_chord.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tavik::testing::qt {

bool sendPasteChordToFocus(os::keys::PasteChord chord) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) return false;
    if (chord == os::keys::PasteChord::shiftInsert) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Insert, Qt::ShiftModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        return true;
    }
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    if (chord == os::keys::PasteChord::controlShiftV) modifiers |= Qt::ShiftModifier;
    // The text is what Control makes of V: 0x56 cut to its low five bits is 0x16, a control
    // character rather than a printable "v".
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, modifiers, QStringLiteral("\x16"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, modifiers, QStringLiteral("\x16"));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    return true;
}

}  // namespace tavik::testing::qt
