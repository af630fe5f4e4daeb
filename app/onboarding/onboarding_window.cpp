/*
 * Hosts the onboarding view in a top-level Qt window and adapts it to the interface the controller
 * drives. Every close, by the user or the controller, passes through closeEvent to
 * windowWillClose, which disposes of the window. The widget has no parent, so dispose is what
 * frees it.
 */
#include "app/onboarding/onboarding_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace tavik::app {
namespace {

QPointer<OnboardingWindowWidget> current;

class QtOnboardingWindow final : public OnboardingWindow {
public:
    explicit QtOnboardingWindow(OnboardingWindowWidget* widget) : widget_(widget) {}
    void present() override {
        if (!widget_) return;
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
    }
    // Closing can destroy this adapter through windowWillClose before the call returns, so nothing
    // may touch its members afterwards.
    void close() override {
        if (widget_) widget_->close();
    }
    // Detaching comes first because the widget outlives this call and the controller may not.
    // Deletion is deferred since the widget's own closeEvent may still be running.
    void dispose() override {
        if (!widget_) return;
        widget_->detach();
        widget_->hide();
        widget_->deleteLater();
    }

private:
    QPointer<OnboardingWindowWidget> widget_;
};

}  // namespace

OnboardingWindowWidget::OnboardingWindowWidget(OnboardingWindowController& controller, std::shared_ptr<OnboardingFlow> flow,
                                               UrlOpener& opener, std::optional<std::string> trustNote)
    : QWidget(nullptr), controller_(&controller) {
    setObjectName(QStringLiteral("OnboardingWindow"));
    setWindowTitle(QString::fromUtf8(OnboardingWindowController::title.data(), int(OnboardingWindowController::title.size())));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(OnboardingWindowController::width, OnboardingWindowController::height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(std::move(flow), opener, std::move(trustNote), this);
    layout->addWidget(view_);
    // On a 1920 × 1040 available area at the origin the centres are (959, 519) and (439, 289),
    // which puts the window at (520, 230).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The pointer is cleared before the call, so a second close cannot start the teardown again.
void OnboardingWindowWidget::closeEvent(QCloseEvent* event) {
    event->accept();
    if (auto* controller = std::exchange(controller_, nullptr)) controller->windowWillClose();
}

OnboardingWindowController::WindowFactory qtOnboardingWindows(UrlOpener& opener, std::optional<std::string> trustNote) {
    return [&opener, trustNote](OnboardingWindowController& controller, const std::shared_ptr<OnboardingFlow>& flow) {
        auto* widget = new OnboardingWindowWidget(controller, flow, opener, trustNote);
        current = widget;
        return std::make_unique<QtOnboardingWindow>(widget);
    };
}

OnboardingWindowWidget* currentOnboardingWindow() { return current.data(); }

bool QtFocusProbe::applicationActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

std::string QtFocusProbe::focusedName() const {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : std::string();
}

}  // namespace tavik::app
