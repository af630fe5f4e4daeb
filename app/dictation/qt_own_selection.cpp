/*
 * Asks the focused widget for its selection, trying the three supported text widgets in turn; no
 * focus, or some other widget, gives none.
 */
#include "app/dictation/qt_own_selection.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace tavik::app {

namespace {

OwnTextSelection fromCursor(const QTextCursor& cursor) {
    // QTextCursor counts UTF-16 units too; paragraph breaks come back as U+2029.
    QString text = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // selectionStart is the lower end whichever way the user dragged, so the length is never
    // negative.
    return {text.toStdString(), cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

}  // namespace

std::optional<OwnTextSelection> QtOwnSelection::read() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // An empty selection rather than none: the caller still learns that a text field has the
        // focus.
        if (line->echoMode() != QLineEdit::Normal) return OwnTextSelection{};  // never read a password
        // selectionStart would be -1 here, so the caret gives the location.
        if (!line->hasSelectedText()) return OwnTextSelection{{}, line->cursorPosition(), 0};
        return OwnTextSelection{line->selectedText().toStdString(), line->selectionStart(), line->selectionLength()};
    }
    if (auto* edit = qobject_cast<QTextEdit*>(focus)) return fromCursor(edit->textCursor());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return fromCursor(plain->textCursor());
    return std::nullopt;
}

}  // namespace tavik::app
