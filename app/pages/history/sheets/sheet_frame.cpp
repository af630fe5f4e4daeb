/*
 * Lays out the common dialog and works out its height by hand. A sheet clears its content, adds
 * widgets and then calls fitContent(), which has to come last because the scroll area never
 * resizes the column by itself. Every accept or reject passes through done(), which closes the
 * dialog and then runs the callback once. The copy block pairs a caption and button with
 * selectable text, and falls back on one clipboard object shared by the process.
 */
#include "app/pages/history/sheets/sheet_frame.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "os/pasteboard/qt_pasteboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavik::app {

namespace {

using Color = platform::DesignTokens::Color;

// The column inside the scroll area; its own surface so it matches the sheet in both appearances.
class Surface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kit::color(Color::macSurface));
    }
};

}  // namespace

SheetFrame::SheetFrame(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    outer->setSpacing(16);

    title_ = new kit::KitLabel(title, Color::macInk, this);
    title_->setFont(kit::font(17, QFont::Bold));
    outer->addWidget(title_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With true, the scroll area would size the column to its viewport and undo the size that
    // fitContent() sets.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_ = new Surface();
    content_ = new QVBoxLayout(column_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(14);
    content_->setAlignment(Qt::AlignTop);
    // Hands the parentless column to the scroll area, which owns it from here on.
    scroll_->setWidget(column_);
    outer->addWidget(scroll_);

    buttons_ = new QHBoxLayout();
    buttons_->setSpacing(10);
    // This stretch is item 0 and pushes the buttons to the trailing edge. clearButtons() starts at
    // 1 and counts on it being there.
    buttons_->addStretch(1);
    outer->addLayout(buttons_);
    // Ties the dialog to its layout's size hint, so the window follows each new scroll area size
    // and cannot be resized by hand.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {

// Takes every item out of `layout` from `first` on; their widgets go at once (a late show of a
// dropped widget must not come back into the sheet).
void clearFrom(QLayout* layout, int first) {
    while (layout->count() > first) {
        // The index stays at `first`, because the items behind it move up after each take.
        QLayoutItem* item = layout->takeAt(first);
        if (QWidget* w = item->widget()) {
            w->hide();
            // Unparenting takes the widget out of the column at once, so fitContent() will not
            // find and show it again. The delete itself waits, as the clear may run inside one of
            // the widget's own signals.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() gives up ownership of the item. A nested layout is itself the item and its
        // widgets would stay in the column, so add content as widgets.
        delete item;
    }
}

}  // namespace

void SheetFrame::clearContent() { clearFrom(content_, 0); }

void SheetFrame::clearButtons() { clearFrom(buttons_, 1); }  // keeps the leading stretch

void SheetFrame::fitContent() {
    // Widgets added to a shown column stay hidden until a queued show; the height needs them now.
    for (QWidget* w : column_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();
    for (int i = 0; i < buttons_->count(); ++i)
        if (QWidget* w = buttons_->itemAt(i)->widget()) w->show();
    // Drops cached sizes before measuring. Wrapping labels make the height depend on the width;
    // without any, the size hint is enough.
    auto heightAt = [this](int width) {
        content_->invalidate();
        return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    };
    const int inner = kWidth - 2 * kMargin;
    int height = heightAt(inner);
    // The inner width is 540 - 2 * 24 = 492. Content 300 high keeps all of it and needs no bar,
    // and exactly 460 still fits. At 600 the column gives up the bar's width, say 16, and is
    // measured again at 476, where lines may wrap further; the visible part stays at 460.
    const bool scrolls = height > kMaxScrollHeight;
    const int width = scrolls ? inner - scroll_->verticalScrollBar()->sizeHint().width() : inner;
    if (scrolls) height = heightAt(width);
    column_->setFixedSize(width, height);
    // Forced on or off to match the measurement, so the bar appears exactly when room was made for
    // it.
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroll_->setFixedSize(inner, std::min(height, kMaxScrollHeight));
}

void SheetFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(Color::macSurface));
}

// There is one slot: a second call replaces the first callback.
void SheetFrame::onClosed(std::function<void()> closed) { closed_ = std::move(closed); }

void SheetFrame::done(int result) {
    QDialog::done(result);
    // The slot is emptied before the call, so another done(), even from inside the callback,
    // cannot run it twice.
    if (auto closed = std::exchange(closed_, nullptr)) closed();
}

// `block` is moved into block_, so the body reads the member. The pasteboard is borrowed and must
// outlive the view.
CopyBlockView::CopyBlockView(CopyBlock block, os::pasteboard::Pasteboard* pasteboard, QWidget* parent)
    : QWidget(parent), block_(std::move(block)), pasteboard_(pasteboard) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    auto* caption = new kit::KitLabel(QString::fromStdString(block_.title), Color::macMuted, this);
    caption->setFont(kit::font(12, QFont::DemiBold));
    header->addWidget(caption);
    header->addStretch(1);
    auto* button = new kit::MacButton(kit::ButtonStyle::quiet, QStringLiteral("复制"), this);
    QObject::connect(button, &QPushButton::clicked, this, [this] { copy(); });
    header->addWidget(button);
    column->addLayout(header);

    text_ = new kit::KitLabel(QString::fromStdString(block_.text), Color::macInk, this);
    text_->setFont(kit::font(14));
    // Keeps text such as "<b>" visible as typed; automatic detection could take it for markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Makes the height hint a floor, so the layout does not squeeze wrapped lines away.
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(text_);
}

void CopyBlockView::copy() { block_.copy(pasteboard_ ? *pasteboard_ : sheetPasteboard()); }

os::pasteboard::Pasteboard& sheetPasteboard() {
    // Created on first use and then kept for the rest of the process, so the returned reference
    // stays valid.
    static os::pasteboard::QtPasteboard pasteboard;
    return pasteboard;
}

}  // namespace tavik::app
