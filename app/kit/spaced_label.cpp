#include "app/kit/spaced_label.h"

#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace tavik::app {
namespace {

// How lines are broken: what Qt may break at, and whether 「…」 names are kept whole.
struct Rule {
    QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    bool keepsNames = true;
};

// Marks that stay on the line of the name they follow.
bool followsName(QChar c) { return QStringLiteral("」』）)，、：；。！？,:;.!?").contains(c); }

// Lays `layout` out in lines of `width`; answers how many. A line that would end inside a 「…」 name
// begun after its start ends before the name instead, when the name (with what closes it) fits a line.
int lay(QTextLayout& layout, int width, const Rule& rule) {
    QTextOption option;
    option.setWrapMode(rule.mode);
    layout.setTextOption(option);
    const QString& text = layout.text();
    const QFontMetricsF metrics(layout.font());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        const qsizetype start = line.textStart(), end = start + line.textLength();
        if (rule.keepsNames && end < text.size()) {
            const qsizetype open = text.lastIndexOf(u'「', end - 1);
            const qsizetype close = open > start ? text.indexOf(u'」', open) : -1;
            if (close >= end) {
                qsizetype stop = close + 1;
                while (stop < text.size() && followsName(text[stop])) ++stop;
                if (metrics.horizontalAdvance(text.mid(open, stop - open)) <= width) line.setNumColumns(int(open - start));
            }
        }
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
    const QTextLine line = layout.lineAt(layout.lineCount() - 2);
    const QString text = layout.text().mid(line.textStart(), line.textLength()).trimmed();
    return !text.isEmpty() && QStringLiteral("，、：；。！？,:;.!?").contains(text.back());
}

// The width `layout` wraps at when `width` is given, laid out at it: narrower by half a character at
// a time while the paragraph keeps its line count, the first width that leaves a long enough last
// line, better one that breaks at a pause; failing both, the longest last line there is. `lines`, if
// given, gets the line count at `width` (each layout shapes the text again: it is not laid twice).
int fit(QTextLayout& layout, int width, const Rule& rule, int* lines = nullptr) {
    const int count = lay(layout, width, rule);
    if (lines) *lines = count;
    if (count < 2 || tailLength(layout) >= SpacedLabel::shortestTail) return width;
    const int step = std::max(1, QFontInfo(layout.font()).pixelSize() / 2);
    int chosen = width;
    qsizetype longest = tailLength(layout);
    for (int w = width - step; w > width / 2; w -= step) {
        if (lay(layout, w, rule) != count) break;
        const qsizetype tail = tailLength(layout);
        if (tail < SpacedLabel::shortestTail) {
            if (tail > longest) {
                chosen = w;
                longest = tail;
            }
            continue;
        }
        if (longest < SpacedLabel::shortestTail) {
            chosen = w;
            longest = tail;
        }
        if (breaksAtPause(layout)) {
            chosen = w;
            break;
        }
    }
    lay(layout, chosen, rule);
    return chosen;
}

struct Laid {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
};

Laid layOut(const QString& text, const QFont& font, int width, double spacing) {
    Laid laid;
    double y = 0;
    bool first = true;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        fit(*layout, width, Rule{});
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

QStringList linesOf(const Laid& laid) {
    QStringList out;
    for (const auto& layout : laid.paragraphs)
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            out << layout->text().mid(line.textStart(), line.textLength());
        }
    return out;
}

}  // namespace

QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    return linesOf(layOut(text, font, width, 0));
}

int tailKeepingWidth(const QString& text, const QFont& font, int width) {
    // As a word-wrapped label breaks (at words, names not kept), one width for all paragraphs.
    const Rule rule{QTextOption::WordWrap, false};
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    std::vector<int> counts;
    int chosen = width;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        int count = 0;
        chosen = std::min(chosen, fit(*layout, width, rule, &count));
        counts.push_back(count);
        paragraphs.push_back(std::move(layout));
    }
    if (chosen == width) return width;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        if (lay(*paragraphs[i], chosen, rule) != counts[i]) return width;
    return chosen;
}

SpacedLabel::SpacedLabel(const QString& text, const kit::Pair& ink, const QFont& font, double spacing, QWidget* parent)
    : kit::KitLabel(text, ink, parent), spacing_(spacing) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(true);  // also what the text-fit check reads: the height for the width given
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList SpacedLabel::lines(int width) const { return linesOf(layOut(text(), font(), width, spacing_)); }

int SpacedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    if (text() != measuredText_ || font() != measuredFont_) {
        measuredText_ = text();
        measuredFont_ = font();
        heights_.clear();
    }
    int height = -1;
    for (const auto& [w, h] : heights_)
        if (w == inner) height = h;
    if (height < 0) {
        height = int(std::ceil(layOut(text(), font(), inner, spacing_).height - 0.01));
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
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const auto& layout : laid.paragraphs) layout->draw(&painter, room.topLeft());
}

// --- TailKeepingLabel ---

TailKeepingLabel::TailKeepingLabel(const QString& text, const kit::Pair& ink, const QFont& font, QWidget* parent)
    : kit::KitLabel(text, ink, parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TailKeepingLabel::setText(const QString& text) {
    kit::KitLabel::setText(text);
    keptWidths_.clear();
    refit();
}

int TailKeepingLabel::heightForWidth(int width) const {
    // At the width it will wrap at for `width`, whatever the margin is now.
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - (m.right() - narrowing_));
    return kit::KitLabel::heightForWidth(keptWidth(inner) + m.left() + m.right());
}

QSize TailKeepingLabel::sizeHint() const { return kit::KitLabel::sizeHint() - QSize(narrowing_, 0); }

QSize TailKeepingLabel::minimumSizeHint() const { return kit::KitLabel::minimumSizeHint() - QSize(narrowing_, 0); }

void TailKeepingLabel::resizeEvent(QResizeEvent* event) {
    refit();
    kit::KitLabel::resizeEvent(event);
}

void TailKeepingLabel::changeEvent(QEvent* event) {
    kit::KitLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        keptWidths_.clear();
        refit();
    }
}

int TailKeepingLabel::keptWidth(int inner) const {
    if (text() != keptFor_) {
        keptWidths_.clear();
        keptFor_ = text();
    }
    for (const auto& [width, kept] : keptWidths_)
        if (width == inner) return kept;
    if (keptWidths_.size() >= 8) keptWidths_.erase(keptWidths_.begin());
    const int kept = tailKeepingWidth(text(), font(), inner);
    keptWidths_.emplace_back(inner, kept);
    return kept;
}

void TailKeepingLabel::refit() {
    const QMargins m = contentsMargins();
    const int right = m.right() - narrowing_;
    const int inner = width() - m.left() - right;
    const int narrowing = inner > 0 ? inner - keptWidth(inner) : 0;
    if (narrowing == narrowing_) return;
    narrowing_ = narrowing;
    setContentsMargins(m.left(), m.top(), right + narrowing_, m.bottom());
}

}  // namespace tavik::app
