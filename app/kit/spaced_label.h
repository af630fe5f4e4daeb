// A wrapping plain-text label with extra room between its lines: `spacing` pixels between one line
// and the next, none above the first or below the last. A paragraph whose last line would hold only
// a few characters is wrapped a little narrower, so that more of the sentence goes down with them,
// and a 「…」 name or a key combination ("Ctrl Alt E", "右 Alt") that fits on a line goes down whole
// rather than being split.
// Also a selectable label that wraps by the same last-line rule.
#pragma once

#include "app/kit/typography.h"

#include <QStringList>

#include <memory>
#include <optional>

#include <utility>
#include <vector>

namespace tavik::app {

// The lines `text` shows as at a content width of `width`, each paragraph's in order, by the rule above.
QStringList wrappedLines(const QString& text, const QFont& font, int width);
// The width a word-wrapped label of `text` wraps at when `width` is given: narrower, with the same
// number of lines in every paragraph, when that leaves no last line of a few characters.
int tailKeepingWidth(const QString& text, const QFont& font, int width);

class SpacedLabel : public kit::KitLabel {
    Q_OBJECT

public:
    // A last line shorter than this many characters is carried by words from the line above.
    static constexpr int shortestTail = 5;

    SpacedLabel(const QString& text, const kit::Pair& ink, const QFont& font, double spacing,
                QWidget* parent = nullptr);
    double lineSpacing() const { return spacing_; }
    // At most `lines` lines (0: as many as the text takes); a longer text is shortened in the middle.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    // The text as shown at a content width of `width`: the whole text, or shortened to the maximum lines.
    QString shownText(int width) const;
    // The lines as shown at a content width of `width`, each paragraph's in order.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What is shown at a content width: the text, shortened or not, and whether a key combination
    // may go over two lines (between its key names) so that it keeps to the maximum lines.
    struct Shown {
        int width;
        QString text;
        bool splitsCombinations;
    };
    const Shown& shown(int width) const;
    void remeasure() const;  // forgets the measures when the text or the font changed
    double spacing_;
    int maximumLines_ = 0;
    // Layouts ask for the same few widths again and again.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable std::vector<std::pair<int, int>> heights_;  // content width → height, newest last
    mutable std::vector<Shown> shown_;                  // newest last
};

// A wrapping plain-text kit label, selectable if asked, whose paragraphs leave no few characters
// alone on their last line: it wraps at `tailKeepingWidth`, the rest of its width left empty.
// Something laid over its top right corner (a row's controls) is given as a band: the lines whose
// glyphs begin above the band's height end its width short of the label's right edge, and the
// lines below take the whole width (the leading above a line's glyphs may reach into the band). A
// right-to-left paragraph that begins beside the band keeps all its lines short of it, set against
// that one edge, so that they all start from it. It lays out, draws and hits its own lines;
// QLabel's text document only holds the selection.
class TailKeepingLabel : public kit::KitLabel {
    Q_OBJECT

public:
    TailKeepingLabel(const QString& text, const kit::Pair& ink, const QFont& font, QWidget* parent = nullptr);
    void setText(const QString& text);
    // The room kept empty at the right at the current width.
    int narrowing() const { return narrowing_; }
    // Width kept free at the right, and how far down from the label's top; 0 × 0 for none.
    void setBand(QSize band);
    QSize band() const { return band_; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refit();
    template <class Each>
    void forEachLine(const QRect& room, Each each) const;
    int positionAt(QPoint point) const;  // the text position nearest `point`
    void selectBetween(int anchor, int position);
    bool selectsByMouse() const;
    void offerSelection();  // to X11's PRIMARY selection, as Qt's own labels do
    // The width it wraps at for a content width, and its height there.
    struct Fit {
        int inner, kept, height;
    };
    struct Hints {
        QSize hint, minimum;  // without the margins
        double natural = 0;   // the widest paragraph on one line
        int oneLine = 0;      // the height with each paragraph on one line
    };
    struct Measures {
        QString text;  // what they are for (QLabel::setText bypasses ours)
        QFont font;
        std::vector<Fit> fits;  // layouts ask for the same few widths many times
        std::optional<Hints> hints;
        std::optional<double> glyphTop;  // how far below a line's top its glyphs begin
    };
    Measures& measures() const;
    Fit fitAt(int inner) const;
    double bandGlyphTop() const;
    bool placed() const;
    const Hints& hints() const;
    int narrowing_ = 0;  // added to the right margin
    QSize band_{0, 0};
    int anchor_ = -1;  // where a press began a selection
    mutable std::unique_ptr<Measures> measures_;
};

}  // namespace tavik::app
