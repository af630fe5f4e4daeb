// The help button: a question mark that opens a card explaining one setting.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPainterPath>
#include <QString>

namespace tavik::app::kit {

struct HelpTopic {
    QString id;  // also names the button ("help-<id>") and the card ("help-card-<id>")
    QString title;
    QString body;
};

class HelpPopover;

class HelpButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HelpButton(HelpTopic topic, QWidget* parent = nullptr);
    ~HelpButton() override;
    const HelpTopic& topic() const { return topic_; }
    bool isShowing() const { return showing_; }
    void setShowing(bool showing);
    HelpPopover* popover() const { return popover_; }
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HelpTopic topic_;
    bool showing_ = false;
    HelpPopover* popover_ = nullptr;
};

// The card: title and body, 380 wide, below the button with its arrow pointing up at it. Where
// windows are composited it is a translucent window drawn in its shape; where they are not (a plain
// X11 window manager, or none), whatever is transparent would come out black, so it is drawn opaque
// and cut to its shape by a mask. Which of the two is decided when it opens.
class HelpPopover : public QFrame {
    Q_OBJECT

public:
    HelpPopover(const HelpTopic& topic, QWidget* parent = nullptr);
    static constexpr int cardWidth = 380;
    static constexpr int arrow = 8;
    // Places the card under `anchor` (above it when the screen has no room below).
    void placeAt(const QWidget* anchor);
    bool arrowOnTop() const { return arrowOnTop_; }
    // Whether it asked for a translucent window (a compositor ran as it opened); otherwise it has a mask.
    bool translucent() const { return translucent_; }
    // The outline of the card and its arrow, in the card's coordinates.
    QPainterPath shape() const;
    // Its width is fixed; its height is what the wrapped text needs at that width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyShape();
    // The text lives in an inner widget, so a layout holding the card asks it for its size
    // rather than re-wrapping its text at the layout's own width.
    QWidget* content_;
    bool arrowOnTop_ = true;
    bool translucent_;
};

}  // namespace tavik::app::kit
