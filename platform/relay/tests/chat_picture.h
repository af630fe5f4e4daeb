// Chat screens drawn with Qt for recognition: white background, "Noto Sans CJK SC" at 28 px,
// incoming messages on the left, outgoing ones right-aligned.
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
                       int spacing = 96) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int baseline = firstBaseline;
    for (const auto& line : lines) {
        const QString text = QString::fromStdString(line.text);
        const int x = line.mine ? width - 48 - metrics.horizontalAdvance(text) : 48;
        painter.drawText(x, baseline, text);
        baseline += spacing;
    }
    painter.end();
    return image;
}

}  // namespace tavik::platform::testing
