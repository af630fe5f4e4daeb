// The sign-in page's window content without the page itself: a 44-point header (the mark, "用
// Apple 或邮箱登录", 取消 with Escape) over a divider and whatever view hosts the page. Kept
// apart from WebEngine so the header is drawn and tested without loading it.
#pragma once

#include <QWidget>

#include <functional>

namespace tavik::app {

class WebLoginFrame : public QWidget {
    Q_OBJECT

public:
    // `content` (may be null) fills the space under the header; `cancel` runs for 取消 and Escape.
    WebLoginFrame(QWidget* content, std::function<void()> cancel, QWidget* parent = nullptr);

    static constexpr int headerHeight = 44;

protected:
    // Escape also reaches here from the page, which leaves keys it does not use to its parent.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> cancel_;
};

}  // namespace tavik::app
