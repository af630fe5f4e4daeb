/*
 * Splits the text at newlines, wraps each paragraph with QTextLayout and stacks the lines with
 * extra room between them. Measuring, listing the lines and painting all go through layOut, so the
 * height given for a width agrees with what is drawn at it. Layouts are built afresh on each call;
 * only the resulting heights are kept, in a small cache emptied when the text or the font changes.
 */
#include "app/pages/kit/spaced_label.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace tavik::app {
namespace {

// Lays `layout` out in lines of `width`; answers how many.
int lay(QTextLayout& layout, double width) {
    QTextOption option;
    // A word wider than the line is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Counts the font's leading in line.height(), which layOut later uses to step from line to
        // line.
        line.setLeadingIncluded(true);
        ++count;
    }
    layout.endLayout();
    return count;
}

qsizetype tailLength(const QTextLayout& layout) {
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return layout.text().mid(last.textStart(), last.textLength()).trimmed().size();
}

// Whether the line before the last ends with a comma, colon or full stop.
bool breaksAtPause(const QTextLayout& layout) {
    // Needs at least two lines; layOut only asks after its count >= 2 check.
    const QTextLine line = layout.lineAt(layout.lineCount() - 2);
    const QString text = layout.text().mid(line.textStart(), line.textLength()).trimmed();
    return !text.isEmpty() && QStringLiteral("，、：；。！？,:;.!?").contains(text.back());
}

// The layouts sit behind pointers because QTextLayout can be neither copied nor moved.
struct Laid {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
};

Laid layOut(const QString& text, const QFont& font, double width, double spacing) {
    Laid laid;
    double y = 0;
    bool first = true;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        const int count = lay(*layout, width);
        if (count >= 2 && tailLength(*layout) < SpacedLabel::shortestTail) {
            // Narrower by half a character at a time while the paragraph keeps its line count: the
            // first width that leaves a long enough last line, better one that breaks at a pause;
            // failing both, the longest last line there is.
            const double step = std::max(1.0, font.pixelSize() / 2.0);
            double chosen = width;
            qsizetype longest = tailLength(*layout);
            for (double w = width - step; w > width / 2; w -= step) {
                // An extra line would cost height, so the search stops at the first width that
                // adds one.
                if (lay(*layout, w) != count) break;
                const qsizetype tail = tailLength(*layout);
                if (tail < SpacedLabel::shortestTail) {
                    if (tail > longest) {
                        chosen = w;
                        longest = tail;
                    }
                    continue;
                }
                // True only for the first width with a long enough tail. From then on `longest` is
                // at least shortestTail, so only a break at a pause can replace that choice.
                if (longest < SpacedLabel::shortestTail) {
                    chosen = w;
                    longest = tail;
                }
                if (breaksAtPause(*layout)) {
                    chosen = w;
                    break;
                }
            }
            // The trials re-wrapped this same layout and left it at the last width tried, so the
            // chosen one must be laid again before the lines are positioned.
            lay(*layout, chosen);
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            if (!first) y += spacing;
            first = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        laid.paragraphs.push_back(std::move(layout));
    }
    laid.height = y;
    return laid;
}

}  // namespace

SpacedLabel::SpacedLabel(const QString& text, const kit::Pair& ink, const QFont& font, double spacing, QWidget* parent)
    : kit::KitLabel(text, ink, parent), spacing_(spacing) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(true);  // also what the text-fit check reads: the height for the width given
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList SpacedLabel::lines(int width) const {
    QStringList out;
    const Laid laid = layOut(text(), font(), width, spacing_);
    for (const auto& layout : laid.paragraphs)
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            out << layout->text().mid(line.textStart(), line.textLength());
        }
    return out;
}

int SpacedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    // The spacing needs no place in this comparison, as it is set only in the constructor.
    if (text() != measuredText_ || font() != measuredFont_) {
        measuredText_ = text();
        measuredFont_ = font();
        heights_.clear();
    }
    int height = -1;
    for (const auto& [w, h] : heights_)
        if (w == inner) height = h;
    if (height < 0) {
        // The small allowance stops rounding noise from adding a pixel: 60.004 gives 60, not 61.
        height = int(std::ceil(layOut(text(), font(), inner, spacing_).height - 0.01));
        // Four widths are remembered; the oldest makes room for a new one.
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(inner, height);
    }
    return height + m.top() + m.bottom();
}

QSize SpacedLabel::sizeHint() const {
    const int width = kit::KitLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize SpacedLabel::minimumSizeHint() const {
    // As a wrapping label: as narrow as its longest word, and at least one line high.
    return {kit::KitLabel::minimumSizeHint().width(), heightForWidth(QWIDGETSIZE_MAX)};
}

void SpacedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    const Laid laid = layOut(text(), font(), room.width(), spacing_);
    // Picks between two colour groups only, so an enabled label keeps its active colour when its
    // window loses focus.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const auto& layout : laid.paragraphs) layout->draw(&painter, room.topLeft());
}

}  // namespace tavik::app
