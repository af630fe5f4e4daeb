/*
 * Shows a small waiting window and turns the user's closing of it into at most one call of the
 * cancel callback. The button and Escape merely close the window; closeEvent makes the call.
 * dismiss() empties the callback first, so a close from code stays silent. The presenter keeps one
 * current window, through a pointer that clears itself when the window is deleted.
 */
#include "app/shell/google_wait_window.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "app/shell/brand_mark.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

GoogleWaitWindow::GoogleWaitWindow(std::function<void()> cancel, QWidget* parent)
    : QWidget(parent, Qt::Dialog), cancel_(std::move(cancel)) {
    setWindowTitle(QString::fromUtf8("登录 Google"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new BrandMark(28, Color::macInk), 0, Qt::AlignVCenter);
    auto* text = new kit::KitLabel(QString::fromUtf8("正在浏览器里登录 Google…"), Color::macInk);
    text->setFont(kit::font(13, QFont::DemiBold));
    row->addWidget(text, 1);
    column->addLayout(row);
    auto* hint = new kit::KitLabel(QString::fromUtf8("在浏览器里完成登录后会自动回到这里。"), Color::macMuted);
    hint->setFont(kit::font(11));
    column->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancelButton = new kit::MacButton(kit::ButtonStyle::quiet, QString::fromUtf8("取消"));
    cancelButton->setObjectName("cancel");
    connect(cancelButton, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);
    setMinimumWidth(340);
}

void GoogleWaitWindow::dismiss() {
    cancel_ = {};
    close();
}

void GoogleWaitWindow::closeEvent(QCloseEvent* event) {
    // Taken out first: the cancel hides this window, which lands here again.
    if (auto cancel = std::exchange(cancel_, {})) cancel();
    event->accept();
}

void GoogleWaitWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Deletes at once: the deletion that WA_DeleteOnClose defers needs an event loop, which may have
// ended by now. Dismissing first keeps the callback from running during teardown.
QtAuthWaitPresenter::~QtAuthWaitPresenter() {
    if (window_) {
        window_->dismiss();
        delete window_;
    }
}

void QtAuthWaitPresenter::show(std::function<void()> cancel) {
    // A second show() replaces the window; the earlier callback is dropped without being called.
    hide();
    auto* w = new GoogleWaitWindow(std::move(cancel));
    // However it is closed, the window then frees itself and window_ turns null, so a later hide()
    // does nothing.
    w->setAttribute(Qt::WA_DeleteOnClose);
    window_ = w;
    w->show();
    w->raise();
    w->activateWindow();
}

void QtAuthWaitPresenter::hide() {
    if (window_) window_->dismiss();
}

}  // namespace tavik::app
