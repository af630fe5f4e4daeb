// A wrapping plain-text label with extra room between its lines: `spacing` pixels between one line
// and the next, none above the first or below the last. A paragraph whose last line would hold only
// a few characters is wrapped a little narrower, so that more of the sentence goes down with them.
#pragma once

#include "app/kit/typography.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace tavik::app {

class SpacedLabel : public kit::KitLabel {
    Q_OBJECT

public:
    // A last line shorter than this many characters is carried by words from the line above.
    static constexpr int shortestTail = 5;

    SpacedLabel(const QString& text, const kit::Pair& ink, const QFont& font, double spacing,
                QWidget* parent = nullptr);
    double lineSpacing() const { return spacing_; }
    // The lines as shown at a content width of `width`, each paragraph's in order.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double spacing_;
    // Layouts ask for the same few widths again and again.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable std::vector<std::pair<int, int>> heights_;  // content width → height, newest last
};

}  // namespace tavik::app
