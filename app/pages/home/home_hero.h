// The home page's dark banner: the frame with the voice capsule at its leading edge, the caller's
// texts and trailing controls, the keycaps and the light pill button drawn on its colours.
#pragma once

#include <QPushButton>
#include <QWidget>

class QTimer;
class QVBoxLayout;

namespace tavik::app {

// Four bars in a faint capsule, 84 × 48. While live (and motion allowed) a 16-ms timer swings
// them; otherwise they stand still and no timer runs.
class HeroCapsule : public QWidget {
    Q_OBJECT

public:
    static constexpr int frameMs = 16;
    explicit HeroCapsule(bool live, QWidget* parent = nullptr);
    void setLive(bool live);
    bool isLive() const { return live_; }
    bool animating() const;
    QSize sizeHint() const override { return {84, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncTimer();
    bool live_;
    QTimer* timer_;
};

// A key label on the banner: 11 semibold, padded 9 each side, at least 26 × 26.
class HeroKeycap : public QWidget {
    Q_OBJECT

public:
    explicit HeroKeycap(const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

// The light pill button on the banner: 13 semibold in the banner's colour, 16 each side, 32 high,
// drawn at 0.8 while pressed.
class HeroButton : public QPushButton {
    Q_OBJECT

public:
    explicit HeroButton(const QString& text, QWidget* parent = nullptr);
    double opacity() const { return isDown() ? 0.8 : 1.0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The close mark that dismisses a tip: 12-point icon at half strength in a 24 × 24 target.
class HeroDismissButton : public QPushButton {
    Q_OBJECT

public:
    explicit HeroDismissButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The banner: capsule, the caller's content (texts drawn in the banner's ink), a gap of at least
// 12 and the caller's trailing widget, on a rounded dark fill with a faint edge and shadow. Where
// the content would get less than `keepWidth` beside the trailing widget (a narrow window), the
// trailing widget goes under the content instead.
class HeroBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int shadowRoom = 8;  // below the fill, where its shadow falls
    HeroBanner(bool listening, QWidget* content, QWidget* trailing, int keepWidth = 0, QWidget* parent = nullptr);
    HeroCapsule* capsule() const { return capsule_; }
    void setListening(bool listening);
    // Whether the trailing widget is under the content at `width`.
    bool stacksAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Placement {
        QRect capsule, content, trailing;
        int height;
    };
    Placement place(int width) const;
    int besideWidth(int width) const;  // the content's, beside the trailing widget

    HeroCapsule* capsule_;
    QWidget* content_;
    QWidget* trailing_;
    int keepWidth_;
};

// A text in the banner's ink at an opacity.
QWidget* heroText(const QString& text, double size, bool semibold, double opacity, QWidget* parent = nullptr);

}  // namespace tavik::app
