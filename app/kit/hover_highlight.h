// A rounded hover background behind any view: shown while active and the pointer is over it.
#pragma once

#include <QWidget>

namespace tavik::app::kit {

class Motion;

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
