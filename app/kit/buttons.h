// The four button styles. A style's look is a pure function of the button's state, so the rules
// (what a disabled or hovered button shows) are tested without painting; MacButton paints it.
#pragma once

#include "app/kit/appearance.h"
#include "app/kit/icon_image.h"
#include "platform/icons/tavik_icon.h"

#include <QPushButton>

#include <optional>

namespace tavik::app::kit {

class Motion;

enum class ButtonStyle { primary, secondary, quiet, icon };

struct ButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hovered = false;
    bool compact = false;
};

struct ButtonLook {
    std::optional<Pair> fill;    // background; none = clear
    Pair label;                  // text or icon colour
    std::optional<Pair> border;  // 1-pixel inner border
    double opacity = 1;
    double scale = 1;            // about the centre
    double fontSize = 13;
    int fontWeight = 500;        // CSS-style weight: 500 medium, 600 semibold
    double horizontalPadding = 0;
    double height = 0;           // 0: the label's own height
    double side = 0;             // a fixed square frame (icon buttons); 0: none
    double corner = 0;           // corner radius; capsule when `capsule`
    bool capsule = false;
    bool operator==(const ButtonLook&) const = default;
};

ButtonLook buttonLook(ButtonStyle style, const ButtonState& state);

// Compact buttons: a container sets it and every primary and secondary button inside it, however
// deep, is drawn compact (the nearest container that says so decides).
void setCompactButtons(QWidget* container, bool compact);
bool compactButtons(const QWidget* widget);

// A push button drawn in one of the styles; its label is its text, or a TavikIcon for the icon style.
class MacButton : public QPushButton {
    Q_OBJECT

public:
    MacButton(ButtonStyle style, const QString& text, QWidget* parent = nullptr);
    MacButton(platform::TavikIcon icon, double side, double lineWidth, QWidget* parent = nullptr);

    ButtonStyle style() const { return style_; }
    // Switches between the text styles (never to or from the icon style).
    void setButtonStyle(ButtonStyle style);
    ButtonState state() const;
    // The hover flag follows the pointer; setting it stands in for the pointer (previews, tests).
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();
    QFont labelFont(const ButtonLook& look) const;

    ButtonStyle style_;
    std::optional<IconSpec> icon_;
    bool hovered_ = false;
    Motion* hoverMotion_ = nullptr;
    Motion* pressMotion_ = nullptr;
};

}  // namespace tavik::app::kit
