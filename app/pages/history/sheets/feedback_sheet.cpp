/*
 * Draws the feedback dialog from its model and turns clicks and typing into model calls. The
 * model's changed signal comes back to rebuild(), which compares a short key, shape_, to tell a
 * new layout from mere typing; without that, a keystroke would replace the editor being typed in.
 * Closing has two paths: cancel() may ask and then discard, while reject() and closeEvent() refuse
 * as long as the model reports unsent input.
 */
#include "app/pages/history/sheets/feedback_sheet.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "app/pages/history/sheets/sheet_parts.h"
#include "app/kit/spaced_label.h"
#include "os/observe/signal.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The corrected-text editor: on the card colour, rounded 10, inset 6, at least 110 high.
class CardEditor : public QWidget {
public:
    explicit CardEditor(QPlainTextEdit* edit) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(edit);
        edit->setFrameShape(QFrame::NoFrame);
        // The viewport and the style sheet both give up their background, so the rounded card
        // painted by paintEvent() shows through.
        edit->viewport()->setAutoFillBackground(false);
        edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        setMinimumHeight(110);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::color(Color::macCard));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// A note field that grows with its text instead of scrolling.
class GrowingField : public QPlainTextEdit {
public:
    GrowingField() {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next control instead of entering a tab character in the note.
        setTabChangesFocus(true);
        QObject::connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                         [this] { fit(); });
        fit();
    }
    void fit() {
        // A plain-text document layout reports its height in lines, not pixels. With 3 lines, a
        // line spacing of 16, a margin of 4 and a frame of 1, the field becomes 3 * 16 + 8 + 2 =
        // 58 high. An empty note still gets one line.
        const int lines = std::max(1, static_cast<int>(document()->size().height()));
        const int height = lines * fontMetrics().lineSpacing() + 2 * static_cast<int>(document()->documentMargin()) +
                           2 * frameWidth();
        // Resizing can trigger another layout pass, so an unchanged height must end here.
        if (height != this->height()) {
            setFixedHeight(height);
            if (onGrew) onGrew();
        }
    }
    // Called when the height shrinks as well as when it grows. Empty during the constructor's own
    // fit(), hence the check before the call.
    std::function<void()> onGrew;
};

}  // namespace

struct FeedbackSheet::Subscriptions {
    os::observe::Subscription changed;
};

FeedbackSheet::FeedbackSheet(std::shared_ptr<FeedbackSheetModel> model, QWidget* parent,
                             os::pasteboard::Pasteboard* pasteboard)
    : SheetFrame(QStringLiteral("这条不对"), parent),
      model_(std::move(model)),
      pasteboard_(pasteboard),
      subscriptions_(std::make_unique<Subscriptions>()) {
    // The subscription ends with this view; the model and a send under way outlive it.
    subscriptions_->changed = model_->changed().connect([this] { rebuild(); });
    // shape_ is still empty and a built key is not, so this first call gets past the comparison.
    rebuild();
}

// Defined here because the unique_ptr needs the complete Subscriptions type to delete it.
FeedbackSheet::~FeedbackSheet() = default;

void FeedbackSheet::rebuild() {
    const auto step = model_->step();
    const auto draft = step == FeedbackSheetModel::Step::confirming ? model_->draft() : std::nullopt;
    // Confirming without a draft falls back to the editors, so the confirm branch below can
    // dereference draft without a check.
    const bool editing = step == FeedbackSheetModel::Step::editing ||
                         (step == FeedbackSheetModel::Step::confirming && !draft);
    // Editing gives "0-e", confirming "1--", a send under way "1s-" and the sent step "2--"; a
    // failure line is appended to the key. The corrected text and the note are left out on
    // purpose, since they change while the user types.
    std::string shape = std::to_string(static_cast<int>(step)) + (model_->sending() ? "s" : "-") +
                        (editing ? "e" : "-") + model_->problem().value_or("");
    if (shape == shape_) {
        // Same step: only a cut note needs to reach its field.
        if (note_ && note_->toPlainText().toStdString() != model_->note()) note_->setPlainText(qs(model_->note()));
        return;
    }
    shape_ = std::move(shape);
    // Null means no editor is on show, which the note check above and the accessors rely on. Both
    // are set again in the editing branch.
    corrected_ = nullptr;
    note_ = nullptr;
    clearContent();
    clearButtons();

    auto button = [this](kit::ButtonStyle style, const char* label, std::function<void()> action) {
        auto* b = new kit::MacButton(style, QString::fromUtf8(label), this);
        // QDialog lets a focused auto-default button take over Enter. Turning that off leaves the
        // choice to setDefault() below.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        buttons()->addWidget(b);
        return b;
    };

    if (step == FeedbackSheetModel::Step::sent) {
        content()->addWidget(sheets::line(QStringLiteral("已发送，谢谢。"), 14, Color::macInk));
        button(kit::ButtonStyle::primary, "完成", [this] { done(Accepted); })->setDefault(true);
    } else if (!editing) {
        content()->addWidget(new SpacedLabel(  // no few characters alone on its last line
            QStringLiteral("下面这几段会发给 Tavik，只用来改进整理质量，后台保存 90 天，不交给第三方训练模型。"),
            Color::macMuted, kit::font(13), 0));
        if (!draft->original.empty()) content()->addWidget(new CopyBlockView({"原文", draft->original}, pasteboard_));
        // The blocks are filled from the draft, and send() builds its draft again from the same
        // model fields, so the user sees the texts that go out. The original, the correction and
        // the note are left out when there is none.
        content()->addWidget(new CopyBlockView({"结果", draft->result}, pasteboard_));
        if (draft->corrected) content()->addWidget(new CopyBlockView({"应该是", *draft->corrected}, pasteboard_));
        if (draft->note) content()->addWidget(new CopyBlockView({"说明", *draft->note}, pasteboard_));
        // A failed send stays in the confirming step, so its message appears here beside a send
        // button that works again.
        if (model_->problem()) content()->addWidget(sheets::line(qs(*model_->problem()), 12, Color::macMuted));
        button(kit::ButtonStyle::secondary, "返回修改", [this] { model_->back(); })->setEnabled(!model_->sending());
        auto* send = button(kit::ButtonStyle::primary, "发送", [this] { model_->send(); });
        send->setEnabled(!model_->sending());
        send->setDefault(true);
    } else {
        if (!model_->original().empty())
            content()->addWidget(new CopyBlockView({"原文", model_->original()}, pasteboard_));
        content()->addWidget(new CopyBlockView({"结果", model_->entry().result}, pasteboard_));
        content()->addWidget(sheets::divider());
        auto* label = sheets::line(QStringLiteral("应该是什么样（可不填）"), 12, Color::macMuted);
        label->setFont(kit::font(12, QFont::DemiBold));
        content()->addWidget(label);

        corrected_ = new QPlainTextEdit();
        corrected_->setFont(kit::font(14));
        // Filled before textChanged is connected. Qt normalises some characters, such as line
        // endings, and writing that back would make an untouched text look edited to
        // hasUnsentInput().
        corrected_->setPlainText(qs(model_->corrected()));
        QObject::connect(corrected_, &QPlainTextEdit::textChanged, this,
                         [this] { model_->setCorrected(corrected_->toPlainText().toStdString()); });
        content()->addWidget(new CardEditor(corrected_));

        auto* note = new GrowingField();
        // The local pointer keeps the GrowingField type, which is needed to set onGrew; note_
        // knows it just as a QPlainTextEdit.
        note_ = note;
        note->setFont(kit::font(13));
        note->setPlaceholderText(QStringLiteral("哪里不对，说一句（可不填）"));
        note->setPlainText(qs(model_->note()));
        QObject::connect(note, &QPlainTextEdit::textChanged, this, [this] {
            const std::string text = note_->toPlainText().toStdString();
            model_->limitNote(text);
            // This check is needed even though rebuild() also restores a cut note. With a limit of
            // 5 and "abcde" in the model, typing "f" at the end cuts back to "abcde"; limitNote()
            // sees no change and emits nothing, so the field must be put right here.
            if (model_->note() != text) {
                // Cut to the limit: put the kept text back, caret at its end.
                QSignalBlocker block(note_);
                // The blocker silences the field's own textChanged, so this handler does not run
                // again. The document layout is a separate object and still reports its size to
                // fit().
                note_->setPlainText(qs(model_->note()));
                note_->moveCursor(QTextCursor::End);
            }
        });
        note->onGrew = [this] { fitContent(); };
        content()->addWidget(note);

        button(kit::ButtonStyle::secondary, "取消", [this] { cancel(); });
        button(kit::ButtonStyle::primary, "下一步", [this] { model_->next(); })->setDefault(true);
    }
    fitContent();
}

QMessageBox* FeedbackSheet::makeDiscardBox(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("放弃这条反馈？"));
    box->setInformativeText(QStringLiteral("填写的内容不会保存。"));
    box->addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
    auto* keep = box->addButton(QStringLiteral("继续填写"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    // Being both the default and the escape button, this makes Enter and Escape keep the input.
    box->setEscapeButton(keep);
    return box;
}

bool FeedbackSheet::askDiscard() {
    // A preset answer skips exec(), which would otherwise block in a nested event loop until
    // someone clicks.
    if (discardAnswer_) return discardAnswer_();
    std::unique_ptr<QMessageBox> box(makeDiscardBox(this));
    box->exec();
    // Dismissing the box with Escape counts as clicking the escape button, whose role is
    // RejectRole, so the result is false and the sheet stays.
    return box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
}

void FeedbackSheet::cancel() {
    if (model_->hasUnsentInput() && !askDiscard()) return;
    // Goes to done() rather than reject(), which would refuse after the user has just agreed to
    // discard.
    done(Rejected);
}

void FeedbackSheet::reject() {
    // Escape and the window's close lose nothing: only the buttons close a sheet with input.
    if (model_->hasUnsentInput()) return;
    QDialog::reject();
}

void FeedbackSheet::closeEvent(QCloseEvent* event) {
    if (model_->hasUnsentInput()) {
        // A close event starts out accepted, so returning without ignore() would let the window
        // close.
        event->ignore();
        return;
    }
    SheetFrame::closeEvent(event);
}

}  // namespace tavik::app
