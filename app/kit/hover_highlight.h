// A rounded hover background behind any view: shown while active and the pointer is over it.
#pragma once

#include <QWidget>

namespace tavik::app::kit {

class Motion;

// After what is under a resting pointer moved (a scroll), tells the widgets which of them the
// pointer is over now, as a move of the pointer would: the one it left loses its hover and the one
// it is over gains it. Nothing while a button is held (a drag) or the pointer is outside `area`.
void followPointerAfterScroll(QWidget* area);

class HoverHighlight : public QWidget {
    Q_OBJECT

public:
    // Wraps `content`, which becomes its child and fills it.
    HoverHighlight(QWidget* content, double corner, bool active, QWidget* parent = nullptr);
    void setActive(bool active);
    void setHovered(bool hovered);  // follows the pointer; settable for previews and tests
    bool isHovered() const { return hovered_; }
    double highlight() const;       // 0 clear … 1 full

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    QWidget* content_;
    double corner_;
    bool active_;
    bool hovered_ = false;
    Motion* motion_;
};

}  // namespace tavik::app::kit
