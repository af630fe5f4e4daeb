/*
 * Builds two framed text fields around a bare QLineEdit: the outer widget paints the rounded
 * background and border, the inner edit just handles text. In the search field, edits flow through
 * the line edit's textChanged signal, which updates the clear button and then calls the owner's
 * callback. The input field reports its text when Return is pressed.
 */
#include "app/kit/fields.h"

#include "app/kit/icon_image.h"
#include "app/kit/plain_icon_button.h"
#include "app/kit/typography.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace tavik::app::kit {
namespace {

using Color = platform::DesignTokens::Color;
using platform::TavikIcon;

QLineEdit* plainEdit(const QString& prompt, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setPlaceholderText(prompt);
    edit->setFont(font(13));
    edit->setAttribute(Qt::WA_TranslucentBackground);
    // The field's own background shows through; text colours come from the application palette.
    edit->setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0; }");
    return edit;
}

void paintField(QWidget* field, double radius) {
    QPainter painter(field);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen's width keeps the 1-pixel border from being cut at the widget's
    // edge; the radius is reduced by the same amount.
    const QRectF shape = QRectF(field->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(color(Color::macLine), 1));
    painter.setBrush(color(Color::macRaised));
    painter.drawRoundedRect(shape, radius - 0.5, radius - 0.5);
}

}  // namespace

SearchField::SearchField(const QString& prompt, double width, QWidget* parent) : QWidget(parent) {
    setFixedSize(static_cast<int>(width), 30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(new MacIcon(TavikIcon::search, 13, 2, Color::macMuted, this), 0, Qt::AlignVCenter);
    edit_ = plainEdit(prompt, this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    clear_ = new PlainIconButton(TavikIcon::close, 11, 2, Color::macMuted, QSize(16, 16), this);
    clear_->setToolTip(QString::fromUtf8("清除"));
    clear_->setAccessibleName(QString::fromUtf8("清除"));
    clear_->setVisible(false);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    // Text set through setText arrives here too, so onTextChanged also hears changes made by code.
    // The button is updated first, so the callback sees the field in its new state.
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        if (onTextChanged) onTextChanged(text);
    });
    // Clearing emits textChanged, so the handler above hides the button and reports the empty
    // text; nothing more is needed here.
    QObject::connect(clear_, &QAbstractButton::clicked, this, [this] { edit_->clear(); });
}

QString SearchField::text() const { return edit_->text(); }
void SearchField::setText(const QString& text) { edit_->setText(text); }
QWidget* SearchField::clearButton() const { return clear_; }

// Half of the fixed height of 30 is 15, which rounds the ends fully.
void SearchField::paintEvent(QPaintEvent*) { paintField(this, height() / 2.0); }

InputField::InputField(const QString& prompt, std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent), onSubmit_(std::move(onSubmit)) {
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    edit_ = plainEdit(prompt, this);
    row->addWidget(edit_);
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
        // The callback may be empty, as when nullptr is passed. The text stays in the field after
        // submitting; emptying it is up to the callback's owner.
        if (onSubmit_) onSubmit_(edit_->text());
    });
}

QString InputField::text() const { return edit_->text(); }
void InputField::setText(const QString& text) { edit_->setText(text); }

void InputField::paintEvent(QPaintEvent*) { paintField(this, 9); }

}  // namespace tavik::app::kit
