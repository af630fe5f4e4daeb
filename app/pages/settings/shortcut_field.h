// The control that shows one voice action's shortcut and records or removes it. It holds no
// capture rules: a click asks the app model to capture, the shortcut engine decides what the next
// key means, and the field redraws from the model's published bindings and recording action.
#pragma once

#include "app/dictation/voice_action.h"
#include "os/observe/subscription.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::app {

class AppModelInterface;

namespace kit {
class Keycap;
class PlainIconButton;
}  // namespace kit

class ShortcutField : public QWidget {
    Q_OBJECT

public:
    enum class LabelState { capturing, unbound, bound };

    static constexpr const char* capturingText = "按下新的键…";
    static constexpr const char* unboundText = "点此设置";
    static constexpr const char* capturingHelp = "按 Esc 取消";
    static constexpr const char* idleHelp = "点一下，再按想用的键";
    static constexpr const char* clearHelp = "关掉这项的快捷键";

    // The model outlives the field.
    ShortcutField(AppModelInterface& model, VoiceAction action, bool lit = false, QWidget* parent = nullptr);
    // A field destroyed while its capture runs ends it.
    ~ShortcutField() override;

    VoiceAction action() const { return action_; }
    // The action is being captured (by this field or another one of the same action).
    bool isCapturing() const;
    bool isBound() const;
    LabelState labelState() const;

    // Ends this field's capture, or starts one for its action (moving any other field's capture here).
    void toggleCapture();
    // Removes the action's binding; the model stores it as unbound and applies it.
    void clear();

    QAbstractButton* captureButton() const { return captureButton_; }
    // Present only while bound and not capturing.
    QAbstractButton* clearButton() const;
    // The keycaps of the bound state, in key order.
    std::vector<kit::Keycap*> keycaps() const;
    // Lights the keycaps (while a round of the action listens).
    void setLit(bool lit);
    // Without the clear button (on by default): where the field stands inside a sentence, a lone
    // "×" beside the keycaps reads as part of it.
    void setClearable(bool clearable);

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void endCapture();
    // Ends the capture when this field started it: another field of the action (the onboarding's
    // lesson beside the settings page) going away leaves the shown one's capture running.
    void endOwnCapture();

    AppModelInterface& model_;
    VoiceAction action_;
    bool lit_;
    QAbstractButton* captureButton_;
    kit::PlainIconButton* clearButton_;
    bool clearable_ = true;
    bool hiding_ = false;  // no child is rebuilt while the window takes the field down
    bool stale_ = false;   // a change came while nothing was rebuilt
    bool started_ = false;  // the running capture is the one this field started
    // What the button shows; it is rebuilt only when this changes (fields are also told of changes
    // while their window is being destroyed).
    std::optional<std::pair<LabelState, std::vector<std::string>>> shown_;
    std::vector<os::observe::Subscription> bag_;
};

}  // namespace tavik::app
