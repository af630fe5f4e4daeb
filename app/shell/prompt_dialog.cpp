/*
 * Lays a Prompt out as a dialog and turns the way it ends into a PromptResult. A click, or Escape
 * when the prompt names an Escape button, goes through press(), which stores the response and
 * accepts; another ending leaves the response empty. QtPromptPresenter opens the dialog without
 * blocking, and the finished signal carries result() to the caller while the dialog still exists.
 */
#include "app/shell/prompt_dialog.h"

#include "app/kit/buttons.h"
#include "app/kit/spaced_label.h"
#include "app/kit/typography.h"
#include "app/shell/brand_mark.h"
#include "app/shell/privacy_link.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

PromptDialog::PromptDialog(const Prompt& prompt, UrlOpener& opener, QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setWindowTitle(q(prompt.message));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAutoFillBackground(true);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    outer->addWidget(new BrandMark(48, Color::macInk), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* message = new kit::KitLabel(q(prompt.message), Color::macInk);
    message->setFont(kit::font(13, QFont::Bold));
    message->setWordWrap(true);
    column->addWidget(message);
    if (!prompt.informative.empty()) {
        // No word alone on its last line, and a 「…」 place name kept on one line.
        column->addWidget(new SpacedLabel(q(prompt.informative), Color::macInk, kit::font(11), 0));
    }
    switch (prompt.accessory) {
    case Prompt::Accessory::none:
        break;
    case Prompt::Accessory::checkBox:
        check_ = new QCheckBox(q(prompt.accessoryText));
        check_->setFont(kit::font(12));
        column->addWidget(check_);
        break;
    case Prompt::Accessory::textField:
        field_ = new QLineEdit;
        field_->setPlaceholderText(q(prompt.accessoryText));
        field_->setFixedSize(240, 24);
        field_->setFont(kit::font(12));
        column->addWidget(field_);
        break;
    case Prompt::Accessory::privacyLink:
        column->addWidget(PrivacyLink::button(q(prompt.linkAddress), opener), 0, Qt::AlignLeft);
        break;
    }
    column->addSpacing(8);

    // Buttons right-aligned, the first (default) one rightmost.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    // Sized up front because the loop fills it from the back: with three buttons i runs 2, 1, 0,
    // so button 0 is added last and ends up rightmost, while buttons_ keeps the prompt's own
    // order. Testing before the decrement ends the unsigned loop at zero without wrapping.
    buttons_.resize(prompt.buttons.size());
    for (std::size_t i = prompt.buttons.size(); i-- > 0;) {
        auto* b = new QPushButton(q(prompt.buttons[i]));
        b->setFont(kit::font(13));
        b->setMinimumWidth(72);
        b->setAutoDefault(false);
        if (i == 0) b->setDefault(true);
        // An empty optional equals no index, so without a destructive button none is coloured.
        if (prompt.destructiveButton == i) {
            QPalette pal = b->palette();
            pal.setColor(QPalette::ButtonText, QColor(229, 72, 77));
            b->setPalette(pal);
        }
        connect(b, &QPushButton::clicked, this, [this, i] { press(i); });
        buttons_[i] = b;
        row->addWidget(b);
    }
    column->addLayout(row);
    outer->addLayout(column, 1);
    setMinimumWidth(420);
    setMaximumWidth(480);
    if (field_) field_->setFocus();
}

QSize PromptDialog::sizeHint() const {
    // The upper bound is applied first and the lower one second: a hint 600 wide becomes 480, one
    // 300 wide becomes 420.
    return QDialog::sizeHint().boundedTo(maximumSize()).expandedTo(minimumSize());
}

void PromptDialog::press(std::size_t index) {
    // Must be stored before accept(), which emits finished, whose handler reads result(). Index 1
    // gives 1001.
    response_ = PromptResult::firstButton + static_cast<int>(index);
    accept();
}

PromptResult PromptDialog::result() const {
    PromptResult r;
    r.response = response_;
    // Without a check box the pointer is null and `checked` is false.
    r.checked = check_ && check_->isChecked();
    if (field_) r.text = field_->text().toStdString();
    return r;
}

void PromptDialog::keyPressEvent(QKeyEvent* event) {
    // Handled before QDialog sees the key, since its own Escape handling rejects and would lose
    // the Escape button's answer.
    if (event->key() == Qt::Key_Escape) {
        // Escape presses the prompt's Escape button, or closes it without an answer.
        if (prompt_.escapeButton) {
            press(*prompt_.escapeButton);
        } else {
            reject();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void QtPromptPresenter::present(const Prompt& prompt, std::function<void(PromptResult)> done) {
    auto* dialog = new PromptDialog(prompt, opener_);
    // The dialog has no parent and deletes itself after closing; current_ is a QPointer, so it
    // then turns null by itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    current_ = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
        done(dialog->result());
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace tavik::app
