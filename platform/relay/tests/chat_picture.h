// Chat screens drawn with Qt for recognition: white background, "Noto Sans CJK SC" at 28 px,
// incoming messages on the left, outgoing ones right-aligned, a fifteenth of the width from the edge.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace tavik::platform::testing {

struct ChatLine {
    std::string text;
    bool mine = false;
};

inline QImage drawChat(const std::vector<ChatLine>& lines, int width, int height, int firstBaseline = 260,
                       int spacing = 96, int pixelSize = 28) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int baseline = firstBaseline;
    for (const auto& line : lines) {
        const QString text = QString::fromStdString(line.text);
        const int margin = width / 15;
        const int x = line.mine ? width - margin - metrics.horizontalAdvance(text) : margin;
        painter.drawText(x, baseline, text);
        baseline += spacing;
    }
    painter.end();
    return image;
}

}  // namespace tavik::platform::testing
