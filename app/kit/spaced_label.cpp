#include "app/kit/spaced_label.h"

#include "app/dictation/key_names.h"

#include <QClipboard>
#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tavik::app {
namespace {

// How lines are broken: what Qt may break at, and whether 「…」 names and key combinations are kept whole.
struct Rule {
    QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    bool keepsNames = true;
    bool keepsCombinations = true;  // else only their key names are kept whole
};

// Marks that stay on the line of the name they follow.
bool followsName(QChar c) { return QStringLiteral("」』）)，、：；。！？,:;.!?").contains(c); }

bool asciiWordChar(QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }

// The names a key combination is read from, made once.
struct KeyNames {
    QString sides[2];
    std::vector<QString> modifiers;
    std::vector<QString> keys;
};
const KeyNames& keyNames() {
    static const KeyNames names = [] {
        KeyNames n;
        n.sides[0] = QString::fromUtf8(keys::leftPrefix.data(), qsizetype(keys::leftPrefix.size()));
        n.sides[1] = QString::fromUtf8(keys::rightPrefix.data(), qsizetype(keys::rightPrefix.size()));
        for (const keys::ModifierName& m : keys::modifierNames)
            n.modifiers.push_back(QString::fromLatin1(m.label.data(), qsizetype(m.label.size())));
        const auto add = [&n](const auto& table) {
            for (const keys::NamedKey& key : table)
                n.keys.push_back(QString::fromUtf8(key.label.data(), qsizetype(key.label.size())));
        };
        add(keys::namedKeys);
        add(keys::layoutKeys);
        return n;
    }();
    return names;
}

// The length of the modifier name at `at` ("Alt", or "右 Alt" with its side), 0 when there is none.
qsizetype modifierAt(const QString& text, qsizetype at) {
    if (at > 0 && asciiWordChar(text[at - 1])) return 0;
    const KeyNames& names = keyNames();
    qsizetype side = 0;
    for (const QString& p : names.sides)
        if (QStringView(text).sliced(at).startsWith(p)) side = p.size();
    for (const QString& label : names.modifiers) {
        const qsizetype end = at + side + label.size();
        if (QStringView(text).sliced(at + side).startsWith(label) && (end == text.size() || !asciiWordChar(text[end])))
            return end - at;
    }
    return 0;
}

// Whether `label` stands at `at` as a whole name: not the start of a longer word.
bool nameAt(const QString& text, qsizetype at, const QString& label) {
    if (!QStringView(text).sliced(at).startsWith(label)) return false;
    const qsizetype end = at + label.size();
    return end == text.size() || !asciiWordChar(label.back()) || !asciiWordChar(text[end]);
}

// The length of the key name at `at` (a named key such as "Space", "←" or "Num Enter", a letter or
// digit, a function key); 0 when there is none.
qsizetype keyAt(const QString& text, qsizetype at) {
    qsizetype named = 0;  // the longest: "Num Enter", not a key "N"
    for (const QString& label : keyNames().keys)
        if (label.size() > named && nameAt(text, at, label)) named = label.size();
    if (named) return named;
    qsizetype end = at;
    while (end < text.size() && asciiWordChar(text[end])) ++end;
    const QStringView word = QStringView(text).sliced(at, end - at);
    if (word.size() == 1) return 1;
    if (word.size() >= 2 && word.size() <= 3 && word[0] == u'F' && word.sliced(1).toInt() > 0) return word.size();
    return 0;
}

// Where `text` names a key in several words ("Num 1", "Volume Down", a side's modifier "右 Alt"):
// [begin, end) of each, never to be split, whether in a combination or alone.
std::vector<std::pair<qsizetype, qsizetype>> spacedKeyNames(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && asciiWordChar(text[i - 1])) continue;
        qsizetype length = 0;
        for (const QString& label : keyNames().keys)
            if (label.contains(u' ') && label.size() > length && nameAt(text, i, label)) length = label.size();
        if (const qsizetype modifier = modifierAt(text, i); modifier > length && text.mid(i, modifier).contains(u' '))
            length = modifier;
        if (length) {
            out.emplace_back(i, i + length);
            i += length - 1;
        }
    }
    return out;
}

// Where `text` names a key combination: modifier names and then a key, a space between each ("Ctrl
// Alt E"), or one modifier of a side ("右 Alt"); [begin, end) of each, in order.
std::vector<std::pair<qsizetype, qsizetype>> keyCombinations(const QString& text) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype first = modifierAt(text, i);
        if (!first) {
            ++i;
            continue;
        }
        qsizetype end = i + first;
        bool several = text.mid(i, first).contains(u' ');  // a side and its modifier
        while (end + 1 < text.size() && text[end] == u' ') {
            if (const qsizetype next = modifierAt(text, end + 1)) {
                end += 1 + next;
                several = true;
            } else if (const qsizetype key = keyAt(text, end + 1)) {
                end += 1 + key;
                several = true;
                break;
            } else {
                break;
            }
        }
        if (several) out.emplace_back(i, end);
        i = end;
    }
    return out;
}

using Units = std::vector<std::pair<qsizetype, qsizetype>>;

// Lines beside something laid over the text's top: a line whose glyphs begin above `below`
// (measured from the text's top; they begin `glyphTop` below the line's top) is at most `width`
// wide. A right-to-left paragraph whose first line is beside it keeps all its lines to that width,
// so that the edge they start from stays one.
struct LineLimit {
    double below = 0;
    int width = QWIDGETSIZE_MAX;
    double glyphTop = 0;
};

// How far below a line's top the glyphs of `text` begin at the highest: a line counts as beside
// what is laid over the text only where its glyphs meet it, not its leading above them.
double glyphTop(const QString& text, const QFont& font) {
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return 0;
    }
    line.setLeadingIncluded(true);
    line.setLineWidth(QWIDGETSIZE_MAX / 4);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    double top = line.height();
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QRectF ink = font.boundingRect(glyphs[i]);
            if (!ink.isEmpty()) top = std::min(top, positions[i].y() + ink.top());
        }
    }
    return std::max(0.0, top);
}

// What of `text` is kept whole on a line: [begin, end) of each 「…」 name and key combination,
// with the marks that close it.
Units keptUnits(const QString& text, const Rule& rule) {
    Units units;
    if (!rule.keepsNames) return units;
    for (qsizetype open = text.indexOf(u'「'); open >= 0; open = text.indexOf(u'「', open + 1)) {
        const qsizetype close = text.indexOf(u'」', open);
        if (close < 0) break;
        units.emplace_back(open, close + 1);
    }
    if (rule.keepsCombinations)
        for (const auto& combination : keyCombinations(text)) units.push_back(combination);
    for (auto& [begin, end] : units)
        while (end < text.size() && followsName(text[end])) ++end;
    // Inside a combination too long for a line, its key names still go down whole.
    for (const auto& name : spacedKeyNames(text)) units.push_back(name);
    return units;
}

// A paragraph laid out at as many widths as asked, shaped once: its layout stays open between
// widths (a new one would shape the text again), and only its lines are made anew.
class Paragraph {
public:
    // `leading`: each line set against the side the paragraph's own direction starts from (right
    // to left for Arabic or Hebrew), as a text document aligns a left-aligned paragraph.
    Paragraph(const QString& text, const QFont& font, const Rule& rule, bool leading = false)
        : layout_(text, font), units_(keptUnits(text, rule)), rightToLeft_(text.isRightToLeft()) {
        QTextOption option;
        option.setWrapMode(rule.mode);
        if (leading) {
            const bool rtl = text.isRightToLeft();
            option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
            option.setAlignment(rtl ? Qt::AlignRight : Qt::AlignLeft);
        }
        layout_.setTextOption(option);
        layout_.beginLayout();
    }
    ~Paragraph() { close(); }
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    // Lays it out in lines of `width` (those beside `limit` narrower), placed one under the other
    // from `top` down; answers how many. A line that would end inside a kept unit begun after its
    // start ends before it instead, when the unit fits a line.
    int lay(int width, const LineLimit& limit = {}, double top = 0);
    // Ends the layout: its lines stay as last laid, to be placed and drawn.
    void close() {
        if (open_) layout_.endLayout();
        open_ = false;
    }
    QTextLayout& layout() { return layout_; }
    const QTextLayout& layout() const { return layout_; }

private:
    QTextLayout layout_;
    Units units_;
    bool rightToLeft_;
    bool open_ = true;
};

int Paragraph::lay(int width, const LineLimit& limit, double top) {
    const QString& text = layout_.text();
    layout_.clearLayout();
    int count = 0;
    double y = top;
    bool allBeside = false;  // a right-to-left paragraph that began beside the limit
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        const bool beside = allBeside || y + limit.glyphTop < limit.below;
        if (count == 0 && beside && rightToLeft_) allBeside = true;
        const int room = beside ? std::max(0, std::min(width, limit.width)) : width;
        line.setLineWidth(room);
        line.setLeadingIncluded(true);
        const qsizetype start = line.textStart(), end = start + line.textLength();
        // The unit the line would end in that begins latest; a name inside a name counts as its outer one.
        qsizetype cut = -1;
        for (const auto& [begin, stop] : units_)
            if (begin > start && begin < end && stop > end &&
                QFontMetricsF(layout_.font()).horizontalAdvance(text.mid(begin, stop - begin)) <= room)
                cut = cut < 0 ? begin : std::min(cut, begin);
        if (cut >= 0) line.setNumColumns(int(cut - start));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
    }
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
// given, gets the line count at `width`. Lines beside `limit` keep to it, placed from `top` down.
int fit(Paragraph& paragraph, int width, int* lines = nullptr, const LineLimit& limit = {}, double top = 0) {
    QTextLayout& layout = paragraph.layout();
    const int count = paragraph.lay(width, limit, top);
    if (lines) *lines = count;
    if (count < 2 || tailLength(layout) >= SpacedLabel::shortestTail) return width;
    const int step = std::max(1, QFontInfo(layout.font()).pixelSize() / 2);
    int chosen = width;
    qsizetype longest = tailLength(layout);
    int laid = width;  // the width it is laid at now
    for (int w = width - step; w > width / 2; w -= step) {
        laid = w;
        if (paragraph.lay(w, limit, top) != count) break;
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
    if (laid != chosen) paragraph.lay(chosen, limit, top);
    return chosen;
}

struct Laid {
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
    double height = 0;
};

Laid layOut(const QString& text, const QFont& font, int width, double spacing, const Rule& rule = {}) {
    Laid laid;
    double y = 0;
    bool first = true;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        auto paragraph = std::make_unique<Paragraph>(part, font, rule);
        fit(*paragraph, width);
        paragraph->close();
        QTextLayout& layout = paragraph->layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            if (!first) y += spacing;
            first = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        laid.paragraphs.push_back(std::move(paragraph));
    }
    laid.height = y;
    return laid;
}

QStringList linesOf(const Laid& laid) {
    QStringList out;
    for (const auto& paragraph : laid.paragraphs) {
        const QTextLayout& layout = paragraph->layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            out << layout.text().mid(line.textStart(), line.textLength());
        }
    }
    return out;
}

}  // namespace

QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    return linesOf(layOut(text, font, width, 0));
}

namespace {

// The height of `layout`'s lines, as a text document stacks them.
double linesHeight(const QTextLayout& layout) {
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) height += layout.lineAt(i).height();
    return height;
}

struct TailFit {
    int width;      // the width to wrap at
    double height;  // the text's height wrapped at it
};

// tailKeepingWidth, with the height the text takes at the width chosen: every paragraph is shaped
// once, and its last layout is at the width answered. Lines beside `limit` keep to it.
TailFit tailKeepingFit(const QString& text, const QFont& font, int width, const LineLimit& limit = {}) {
    // As a word-wrapped label breaks (at words, names not kept), one width for all paragraphs.
    const Rule rule{QTextOption::WordWrap, false};
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
    std::vector<int> counts;
    int chosen = width;
    double top = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        auto paragraph = std::make_unique<Paragraph>(part, font, rule);
        int count = 0;
        chosen = std::min(chosen, fit(*paragraph, width, &count, limit, top));
        top += linesHeight(paragraph->layout());
        counts.push_back(count);
        paragraphs.push_back(std::move(paragraph));
    }
    // Each paragraph was last laid at its own width: all are laid at the one chosen, one under the other.
    auto layAll = [&](int at) {
        bool same = true;
        double y = 0;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            same = paragraphs[i]->lay(at, limit, y) == counts[i] && same;
            y += linesHeight(paragraphs[i]->layout());
        }
        return same;
    };
    if (chosen != width && !layAll(chosen)) chosen = width;
    if (chosen == width && paragraphs.size() > 1) layAll(width);
    double height = 0;
    for (const auto& paragraph : paragraphs) height += linesHeight(paragraph->layout());
    return {chosen, height};
}

}  // namespace

int tailKeepingWidth(const QString& text, const QFont& font, int width) {
    return tailKeepingFit(text, font, width).width;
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

void SpacedLabel::setMaximumLines(int lines) {
    if (lines == maximumLines_) return;
    maximumLines_ = std::max(0, lines);
    heights_.clear();
    shown_.clear();
    updateGeometry();
    update();
}

void SpacedLabel::remeasure() const {
    if (text() == measuredText_ && font() == measuredFont_) return;
    measuredText_ = text();
    measuredFont_ = font();
    heights_.clear();
    shown_.clear();
}

namespace {

Rule shownRule(bool splitsCombinations) {
    Rule rule;
    rule.keepsCombinations = !splitsCombinations;
    return rule;
}

}  // namespace

const SpacedLabel::Shown& SpacedLabel::shown(int width) const {
    remeasure();
    for (const Shown& s : shown_)
        if (s.width == width) return s;
    const QString full = text();
    const auto fits = [&](const QString& t, bool splits) {
        return maximumLines_ <= 0 || linesOf(layOut(t, font(), width, 0, shownRule(splits))).size() <= maximumLines_;
    };
    Shown s{width, full, false};
    if (!fits(full, false)) {
        // A combination goes over two lines, between its key names, before the text is shortened.
        s.splitsCombinations = true;
        if (!fits(full, true)) {
            // The text less `cut` characters from its middle, an ellipsis in their place (a surrogate pair kept whole).
            const auto shortened = [&](qsizetype cut) {
                qsizetype head = (full.size() - cut + 1) / 2, tail = full.size() - cut - head;
                if (head > 0 && full[head - 1].isHighSurrogate()) --head;
                if (tail > 0 && full[full.size() - tail].isLowSurrogate()) --tail;
                return full.left(head).trimmed() + QChar(0x2026) + full.right(tail).trimmed();
            };
            // The fewest characters left out that bring it within the lines.
            qsizetype low = 1, high = full.size();
            while (low < high) {
                const qsizetype middle = (low + high) / 2;
                if (fits(shortened(middle), true))
                    high = middle;
                else
                    low = middle + 1;
            }
            s.text = shortened(low);
        }
    }
    if (shown_.size() == 4) shown_.erase(shown_.begin());
    shown_.push_back(std::move(s));
    return shown_.back();
}

QString SpacedLabel::shownText(int width) const { return shown(width).text; }

QStringList SpacedLabel::lines(int width) const {
    const Shown& s = shown(width);
    return linesOf(layOut(s.text, font(), width, spacing_, shownRule(s.splitsCombinations)));
}

int SpacedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    remeasure();
    int height = -1;
    for (const auto& [w, h] : heights_)
        if (w == inner) height = h;
    if (height < 0) {
        const Shown& s = shown(inner);
        height = int(std::ceil(layOut(s.text, font(), inner, spacing_, shownRule(s.splitsCombinations)).height - 0.01));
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
    const Shown& s = shown(room.width());
    const Laid laid = layOut(s.text, font(), room.width(), spacing_, shownRule(s.splitsCombinations));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const auto& paragraph : laid.paragraphs) paragraph->layout().draw(&painter, room.topLeft());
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
    refit();
}

void TailKeepingLabel::setBand(QSize band) {
    if (band.width() <= 0 || band.height() <= 0) band = QSize(0, 0);
    if (band == band_) return;
    band_ = band;
    measures_.reset();
    refit();
    updateGeometry();
    update();
}

// Before a layout has given it a width, there is nothing to fit.
bool TailKeepingLabel::placed() const { return testAttribute(Qt::WA_Resized); }

// Measured here, not through QLabel: QLabel lays its text out in a text document several times
// for each size hint and again for each margin the narrowing sets, and cannot keep a band free.
// Each width is laid out once (with the narrowing for it), the hints once per text, font and band;
// the lines are drawn and hit from the label's own layout.
TailKeepingLabel::Measures& TailKeepingLabel::measures() const {
    if (!measures_ || measures_->text != text() || measures_->font != font()) {
        measures_ = std::make_unique<Measures>();
        measures_->text = text();
        measures_->font = font();
    }
    return *measures_;
}

// Where the band's lines begin to be free of it, from a line's top: where the glyphs begin.
double TailKeepingLabel::bandGlyphTop() const {
    Measures& m = measures();
    if (!m.glyphTop) m.glyphTop = glyphTop(text(), font());
    return *m.glyphTop;
}

TailKeepingLabel::Fit TailKeepingLabel::fitAt(int inner) const {
    // Where each paragraph fits on one line beside the band, there is nothing to lay out.
    const Hints& h = hints();
    if (inner - band_.width() >= h.natural) return {inner, inner, h.oneLine};
    Measures& m = measures();
    for (const Fit& f : m.fits)
        if (f.inner == inner) return f;
    if (m.fits.size() >= 8) m.fits.erase(m.fits.begin());
    const TailFit fit = tailKeepingFit(text(), font(), inner,
                                       LineLimit{double(band_.height()), inner - band_.width(), band_.isEmpty() ? 0 : bandGlyphTop()});
    m.fits.push_back({inner, fit.width, int(std::ceil(fit.height))});
    return m.fits.back();
}

const TailKeepingLabel::Hints& TailKeepingLabel::hints() const {
    Measures& m = measures();
    if (m.hints) return *m.hints;
    // Each paragraph on one line, and each broken at every word: the widest line of each.
    const Rule rule{QTextOption::WordWrap, false};
    double natural = 0, oneLine = 0, widestWord = 0;
    for (const QString& part : text().split(QLatin1Char('\n'))) {
        Paragraph paragraph(part, font(), rule);
        const QTextLayout& layout = paragraph.layout();
        for (int width : {QWIDGETSIZE_MAX, 0}) {
            paragraph.lay(width);
            for (int i = 0; i < layout.lineCount(); ++i)
                (width ? natural : widestWord) = std::max(width ? natural : widestWord, layout.lineAt(i).naturalTextWidth());
            if (width) oneLine += linesHeight(layout);
        }
    }
    Hints h;
    h.natural = natural;
    h.oneLine = int(std::ceil(oneLine));
    m.hints = h;
    // As wide as the text on one line (beside the band), up to some eighty characters; as tall as
    // it is there. Never so narrow that a word does not fit beside the band.
    const int widest = QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 80;
    const int hint = std::min(int(std::ceil(natural - 0.01)), widest) + band_.width();
    const int height = fitAt(hint).height;
    m.hints->hint = QSize(hint, height);
    m.hints->minimum = QSize(int(std::ceil(widestWord - 0.01)) + band_.width(), std::min(h.oneLine, height));
    return *m.hints;
}

int TailKeepingLabel::heightForWidth(int width) const {
    // At the width it will wrap at for `width`, whatever the margin is now.
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - (m.right() - narrowing_));
    return fitAt(inner).height + m.top() + m.bottom();
}

QSize TailKeepingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return hints().hint + QSize(m.left() + m.right() - narrowing_, m.top() + m.bottom());
}

QSize TailKeepingLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return hints().minimum + QSize(m.left() + m.right() - narrowing_, m.top() + m.bottom());
}

// The paragraphs as drawn: at the width kept, the lines beside the band short of it, each line set
// against the side its paragraph's direction starts from, one under the other from the top of `room`.
template <class Each>
void TailKeepingLabel::forEachLine(const QRect& room, Each each) const {
    const Rule rule{QTextOption::WordWrap, false};
    const LineLimit limit{double(band_.height()), room.width() + narrowing_ - band_.width(),
                          band_.isEmpty() ? 0 : bandGlyphTop()};
    double y = 0;
    qsizetype offset = 0;
    for (const QString& part : text().split(QLatin1Char('\n'))) {
        Paragraph paragraph(part, font(), rule, true);
        paragraph.lay(room.width(), limit, y);
        paragraph.close();
        y += linesHeight(paragraph.layout());
        if (!each(paragraph.layout(), offset)) return;
        offset += part.size() + 1;
    }
}

void TailKeepingLabel::paintEvent(QPaintEvent*) {
    // Drawn from the label's own lines, not through QLabel's text document, which lays the text out
    // in lines of one width; a selection is drawn on these lines too.
    QPainter painter(this);
    const QRect room = contentsRect();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    const qsizetype start = hasSelectedText() ? selectionStart() : -1;
    const qsizetype length = start >= 0 ? selectedText().size() : 0;
    forEachLine(room, [&](QTextLayout& layout, qsizetype offset) {
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(start, offset), to = std::min(start + length, offset + layout.text().size());
        if (start >= 0 && from < to) {
            QTextLayout::FormatRange range;
            range.start = int(from - offset);
            range.length = int(to - from);
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selections << range;
        }
        layout.draw(&painter, room.topLeft(), selections);
        return true;
    });
}

int TailKeepingLabel::positionAt(QPoint point) const {
    const QRect room = contentsRect();
    const QPointF at = QPointF(point - room.topLeft());
    int found = -1;
    int last = 0;
    forEachLine(room, [&](QTextLayout& layout, qsizetype offset) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            last = int(offset + line.textStart() + line.textLength());
            if (at.y() < line.y() + line.height()) {
                found = int(offset) + line.xToCursor(at.x());
                return false;
            }
        }
        return true;
    });
    return found >= 0 ? found : last;
}

void TailKeepingLabel::selectBetween(int anchor, int position) {
    setSelection(std::min(anchor, position), std::abs(position - anchor));
    update();
}

bool TailKeepingLabel::selectsByMouse() const { return textInteractionFlags() & Qt::TextSelectableByMouse; }

void TailKeepingLabel::mousePressEvent(QMouseEvent* event) {
    // Hit on the label's own lines: QLabel would hit its document's.
    if (!selectsByMouse() || event->button() != Qt::LeftButton) {
        kit::KitLabel::mousePressEvent(event);
        return;
    }
    anchor_ = positionAt(event->position().toPoint());
    selectBetween(anchor_, anchor_);
    event->accept();
}

void TailKeepingLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectsByMouse() || anchor_ < 0 || !(event->buttons() & Qt::LeftButton)) {
        kit::KitLabel::mouseMoveEvent(event);
        return;
    }
    selectBetween(anchor_, positionAt(event->position().toPoint()));
    event->accept();
}

void TailKeepingLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectsByMouse() || anchor_ < 0 || event->button() != Qt::LeftButton) {
        kit::KitLabel::mouseReleaseEvent(event);
        return;
    }
    anchor_ = -1;
    offerSelection();
    event->accept();
}

void TailKeepingLabel::offerSelection() {
    if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TailKeepingLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectsByMouse() || event->button() != Qt::LeftButton) {
        kit::KitLabel::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer.
    const int at = positionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text());
    words.setPosition(at);
    qsizetype begin = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? qsizetype(at)
                          : words.toPreviousBoundary();
    words.setPosition(at);
    qsizetype end = words.toNextBoundary();
    if (begin < 0) begin = 0;
    if (end < 0) end = text().size();
    anchor_ = -1;  // the release that follows ends no drag
    selectBetween(int(begin), int(end));
    offerSelection();
    event->accept();
}

void TailKeepingLabel::keyPressEvent(QKeyEvent* event) {
    // A selection made or changed from the keyboard (Shift with the arrows, select all).
    const int start = selectionStart();
    const QString before = selectedText();
    kit::KitLabel::keyPressEvent(event);
    if (selectionStart() != start || selectedText() != before) {
        offerSelection();
        update();
    }
}

void TailKeepingLabel::resizeEvent(QResizeEvent* event) {
    refit();
    kit::KitLabel::resizeEvent(event);
}

void TailKeepingLabel::changeEvent(QEvent* event) {
    kit::KitLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) refit();
}

void TailKeepingLabel::refit() {
    if (!placed() && narrowing_ == 0) return;
    const QMargins m = contentsMargins();
    const int right = m.right() - narrowing_;
    const int inner = width() - m.left() - right;
    const int narrowing = inner > 0 ? inner - fitAt(inner).kept : 0;
    if (narrowing == narrowing_) return;
    narrowing_ = narrowing;
    setContentsMargins(m.left(), m.top(), right + narrowing_, m.bottom());
}

}  // namespace tavik::app
