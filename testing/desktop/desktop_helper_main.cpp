// The field every desktop test types into: one window with one focused QLineEdit, started and
// stopped by the test through its process id. It reports on stdout, one line each:
//   READY <window id>        the window is active and the field has the focus
//   TEXT <text>              the field's text after every change
//   CARET <n>                where the caret went, in UTF-16 units, after every move
//   CHANGED <ns> <text>      with --stamp-changes, before each TEXT: when it changed (CLOCK_MONOTONIC)
//   KEY press|release <nativeScanCode> <Qt key> [repeat]   a key event that reached the field
// Flags:
//   --password               the field is a password field
//   --undo-foreign           any change not made by a key press is undone at once
//   --late-paste-ms=<n>      Control+V pastes only <n> ms after the key press
//   --text=<text>            the field starts with this text
//   --select=<start>,<length> and with this selection
//   --stamp-changes          report when each change happened
//   --max-length=<n>         the field takes at most <n> characters
//   --multi-line             a QPlainTextEdit in place of the line edit
//   --append-ms=<n>          (with --multi-line) the program appends "·" at the end every <n> ms,
//                            as a pane that prints does, leaving the user's caret where it is
//   --respace                after every change the program puts a space between a Chinese
//                            character and a Latin letter or digit that touch (as "auto-spacing"
//                            programs do), once the change is over; the caret moves on with the
//                            spaces before it. The text the field starts with is left as it is.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool stampChanges = false;

// The auto-spacing program's pass over the text; `cursor` (UTF-16 units) moves on with the spaces
// put before it, and stays before one put right at it.
QString spaced(const QString& text, int& cursor) {
    auto han = [](QChar c) { return c.script() == QChar::Script_Han; };
    auto latin = [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); };
    QString out;
    int moved = cursor;
    for (int i = 0; i < text.size(); ++i) {
        if (i > 0 && ((han(text[i - 1]) && latin(text[i])) || (latin(text[i - 1]) && han(text[i])))) {
            out += QLatin1Char(' ');
            if (cursor > i) ++moved;
        }
        out += text[i];
    }
    cursor = moved;
    return out;
}

class Field : public QLineEdit {
public:
    Field(bool undoForeign, int latePasteMs) : undoForeign_(undoForeign), latePasteMs_(latePasteMs) {
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (respace_) {
                QTimer::singleShot(0, this, [this] {
                    int cursor = cursorPosition();
                    const QString now = spaced(this->text(), cursor);
                    if (now == this->text()) return;
                    setText(now);
                    setCursorPosition(cursor);
                });
            }
            if (stampChanges) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                say("CHANGED " + std::to_string(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec) + " " +
                    text.toStdString());
            }
            if (undoForeign_ && !inKey_ && text != keyText_) {
                QString back = keyText_;
                QTimer::singleShot(0, this, [this, back] { setText(back); });
            }
            say("TEXT " + text.toStdString());
        });
        connect(this, &QLineEdit::cursorPositionChanged, this,
                [](int, int now) { say("CARET " + std::to_string(now)); });
    }

    // From now on every change is spaced (the text the field starts with is left as it is).
    void respaceFromNow() { respace_ = true; }

    // Text the field starts with; not a foreign change.
    void setInitial(const QString& text) {
        keyText_ = text;
        setText(text);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        report("press", e);
        if (latePasteMs_ >= 0 && e->matches(QKeySequence::Paste)) {
            QTimer::singleShot(latePasteMs_, this, [this] {
                inKey_ = true;
                paste();
                keyText_ = text();
                inKey_ = false;
            });
            return;
        }
        inKey_ = true;
        QLineEdit::keyPressEvent(e);
        keyText_ = text();
        inKey_ = false;
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        report("release", e);
        QLineEdit::keyReleaseEvent(e);
    }

private:
    static void report(const char* what, QKeyEvent* e) {
        say(std::string("KEY ") + what + " " + std::to_string(e->nativeScanCode()) + " " +
            std::to_string(e->key()) + (e->isAutoRepeat() ? " repeat" : ""));
    }
    bool undoForeign_;
    int latePasteMs_;
    bool inKey_ = false;
    bool respace_ = false;
    QString keyText_;
};

// A multi-line field: a log or console pane the program writes into as well as the user.
class Pane : public QPlainTextEdit {
public:
    Pane() {
        connect(this, &QPlainTextEdit::textChanged, this, [this] { say("TEXT " + toPlainText().toStdString()); });
        connect(this, &QPlainTextEdit::cursorPositionChanged, this,
                [this] { say("CARET " + std::to_string(textCursor().position())); });
    }
    void appendEvery(int ms) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            end.insertText(QStringLiteral("·"));
        });
        timer->start(ms);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool password = false;
    bool undoForeign = false;
    int latePasteMs = -1;
    QString initial;
    int selectStart = -1, selectLength = 0;
    int maxLength = -1;
    bool multiLine = false;
    int appendMs = -1;
    bool respace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-length=", 13) == 0) maxLength = std::atoi(argv[i] + 13);
        if (std::strcmp(argv[i], "--multi-line") == 0) multiLine = true;
        if (std::strcmp(argv[i], "--respace") == 0) respace = true;
        if (std::strncmp(argv[i], "--append-ms=", 12) == 0) appendMs = std::atoi(argv[i] + 12);
        if (std::strcmp(argv[i], "--password") == 0) {
            password = true;
        } else if (std::strcmp(argv[i], "--undo-foreign") == 0) {
            undoForeign = true;
        } else if (std::strncmp(argv[i], "--late-paste-ms=", 16) == 0) {
            latePasteMs = std::atoi(argv[i] + 16);
        } else if (std::strcmp(argv[i], "--stamp-changes") == 0) {
            stampChanges = true;
        } else if (std::strncmp(argv[i], "--text=", 7) == 0) {
            initial = QString::fromUtf8(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--select=", 9) == 0) {
            std::sscanf(argv[i] + 9, "%d,%d", &selectStart, &selectLength);
        }
    }

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("tavik-desktop-helper");
    auto* layout = new QVBoxLayout(&window);
    QWidget* focused = nullptr;
    if (multiLine) {
        auto* pane = new Pane();
        pane->setPlainText(initial);
        if (selectStart >= 0) {
            QTextCursor c(pane->document());
            c.setPosition(selectStart);
            c.setPosition(selectStart + selectLength, QTextCursor::KeepAnchor);
            pane->setTextCursor(c);
        }
        pane->setAccessibleName("field");
        if (appendMs > 0) pane->appendEvery(appendMs);
        layout->addWidget(pane);
        focused = pane;
    } else {
        auto* field = new Field(undoForeign, latePasteMs);
        if (password) field->setEchoMode(QLineEdit::Password);
        if (maxLength > 0) field->setMaxLength(maxLength);
        if (!initial.isEmpty()) field->setInitial(initial);
        if (selectStart >= 0) field->setSelection(selectStart, selectLength);
        if (respace) field->respaceFromNow();
        field->setAccessibleName("field");
        layout->addWidget(field);
        focused = field;
    }
    window.resize(320, multiLine ? 160 : 60);
    window.show();

    // Without a window manager nothing gives the window the focus: take it, and say so once it holds.
    QTimer focus;
    focus.setInterval(10);
    QObject::connect(&focus, &QTimer::timeout, [&] {
        if (window.isActiveWindow() && focused->hasFocus()) {
            focus.stop();
            say("READY " + std::to_string(window.winId()));
            return;
        }
        window.activateWindow();
        window.raise();
        focused->setFocus();
    });
    focus.start();
    return app.exec();
}
