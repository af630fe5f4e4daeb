// The small window shown while the Google sign-in waits in the browser: the browser never says a
// tab was closed, so this is how the user gives up. 取消, Escape and closing the window cancel.
#pragma once

#include "app/shell/browser_auth_session.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavik::app {

class GoogleWaitWindow : public QWidget {
    Q_OBJECT

public:
    explicit GoogleWaitWindow(std::function<void()> cancel, QWidget* parent = nullptr);
    // Closes without cancelling (the session ended on its own).
    void dismiss();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> cancel_;
};

class QtAuthWaitPresenter final : public AuthWaitPresenter {
public:
    ~QtAuthWaitPresenter() override;
    void show(std::function<void()> cancel) override;
    void hide() override;
    GoogleWaitWindow* window() const { return window_; }

private:
    QPointer<GoogleWaitWindow> window_;
};

}  // namespace tavik::app
