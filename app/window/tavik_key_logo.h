// The product's mark beside its name, drawn by the sign-in page and the sidebar: the brand mark
// at height h, a gap of 0.43 h and the word "TavikKey" (never translated) in the heavy font of
// size 0.83 h. Read by screen readers as one element, "TavikKey".
#pragma once

#include <QWidget>

class QLabel;

namespace tavik::app {

class TavikKeyLogo : public QWidget {
    Q_OBJECT

public:
    explicit TavikKeyLogo(double height, QWidget* parent = nullptr);
    static constexpr const char* word = "TavikKey";
    double spacing() const { return 0.43 * height_; }
    double wordSize() const { return 0.83 * height_; }
    QLabel* wordLabel() const { return word_; }

private:
    double height_;
    QLabel* word_;
};

}  // namespace tavik::app
