/*
 * Checks what is read as the selection when different Qt widgets have the focus. One window holds
 * them all, and each step moves the focus, sets a selection where needed and reads again. A text
 * widget with nothing to give yields an empty text, while a button yields no result at all.
 */
#include "app/dictation/qt_own_selection.h"

#include "testing/qt/qt_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

void focus(QWidget& window, QWidget* widget) {
    window.show();
    window.activateWindow();
    widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget);
}

TEST(QtOwnSelection, ReadsTheFocusedTextWidgetInUtf16Units) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(QString::fromUtf8("😀 Hello brave world"));
    auto* password = new QLineEdit("secret");
    password->setEchoMode(QLineEdit::Password);
    auto* rich = new QTextEdit();
    rich->setPlainText("one\ntwo");
    auto* plain = new QPlainTextEdit("abc");
    auto* button = new QPushButton("ok");
    for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(password), static_cast<QWidget*>(rich),
                       static_cast<QWidget*>(plain), static_cast<QWidget*>(button)})
        layout->addWidget(w);
    QtOwnSelection own;

    focus(window, line);
    // The emoji takes 0 and 1, the space 2, "Hello" 3 to 7 and the next space 8, so "brave" starts
    // at 9.
    line->setSelection(9, 5);  // the emoji is two UTF-16 units
    auto s = own.read();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "brave");
    EXPECT_EQ(s->location, 9);
    EXPECT_EQ(s->length, 5);

    focus(window, password);
    password->selectAll();
    EXPECT_EQ(own.read()->text, "");

    focus(window, rich);
    QTextCursor cursor = rich->textCursor();
    // The first call puts anchor and cursor at 2; KeepAnchor then moves only the cursor to 5,
    // selecting across the paragraph break, which must read as "\n".
    cursor.setPosition(2);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    rich->setTextCursor(cursor);
    s = own.read();
    EXPECT_EQ(s->text, "e\nt");
    EXPECT_EQ(s->location, 2);
    EXPECT_EQ(s->length, 3);

    focus(window, plain);
    EXPECT_EQ(own.read()->text, "");

    focus(window, button);
    EXPECT_FALSE(own.read());
}

}  // namespace
}  // namespace tavik::app
