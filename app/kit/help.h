// The help button: a question mark that opens a card explaining one setting.
#pragma once

#include <QAbstractButton>
#include <QFrame>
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

// The card: title and body, 380 wide, below the button with its arrow pointing up at it.
class HelpPopover : public QFrame {
    Q_OBJECT

public:
    HelpPopover(const HelpTopic& topic, QWidget* parent = nullptr);
    static constexpr int cardWidth = 380;
    static constexpr int arrow = 8;
    // Places the card under `anchor` (above it when the screen has no room below).
    void placeAt(const QWidget* anchor);
    bool arrowOnTop() const { return arrowOnTop_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool arrowOnTop_ = true;
};

}  // namespace tavik::app::kit
