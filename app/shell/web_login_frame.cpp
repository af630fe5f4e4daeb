/*
 * Builds the sign-in window's column: a fixed-height header, a hairline, then the page's view. The
 * button and the Escape key end in the same callback, which may be empty. The frame neither hides
 * nor closes itself on cancel; that is left to the callback.
 */
#include "app/shell/web_login_frame.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "app/shell/brand_mark.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

WebLoginFrame::WebLoginFrame(QWidget* content, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), cancel_(std::move(cancel)) {
    setAutoFillBackground(true);
    setMinimumSize(420, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(new BrandMark(16, Color::macInk), 0, Qt::AlignVCenter);
    auto* title = new kit::KitLabel(QString::fromUtf8("用 Apple 或邮箱登录"), Color::macInk);
    title->setFont(kit::font(13, QFont::DemiBold));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch();
    auto* cancelButton = new kit::MacButton(kit::ButtonStyle::quiet, QString::fromUtf8("取消"));
    cancelButton->setObjectName("cancel");
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (cancel_) cancel_();
    });
    row->addWidget(cancelButton, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The colour is written into the style sheet once, so a later change of palette does not reach
    // this line.
    divider->setStyleSheet(QString("background: %1; border: none;").arg(kit::color(Color::macLine).name()));
    column->addWidget(divider);
    if (content) {
        // The layout makes this frame the content's parent, and so its owner. At the minimum
        // height of 560 the content gets 560 - 44 - 1 = 515.
        column->addWidget(content, 1);
    } else {
        column->addStretch(1);
    }
}

void WebLoginFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed even with no callback set.
        if (cancel_) cancel_();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tavik::app
