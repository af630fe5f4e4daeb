/*
 * Makes the small widgets that sheets place in their content column. Each function returns a new
 * widget that belongs to the given parent or, without one, to the caller until a layout takes it
 * in.
 */
#include "app/pages/history/sheets/sheet_parts.h"

#include "app/kit/typography.h"

#include <QPainter>
#include <QProgressBar>

namespace tavik::app::sheets {

namespace {

using Color = platform::DesignTokens::Color;

class Divider : public QWidget {
public:
    // Only the height is fixed; the layout decides the width.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kit::color(Color::macLine));
    }
};

}  // namespace

QLabel* line(const QString& text, double size, const kit::Pair& ink, QWidget* parent, bool bold) {
    auto* label = new kit::KitLabel(text, ink, parent);
    label->setFont(kit::font(size, bold ? QFont::Bold : QFont::Normal));
    // Failure messages pass through here, and their characters must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    // Wrapping makes the height depend on the width, which is why SheetFrame::fitContent() asks
    // for heightForWidth.
    label->setWordWrap(true);
    return label;
}

QWidget* divider(QWidget* parent) { return new Divider(parent); }

QWidget* spinner(QWidget* parent) {
    // A busy bar: Qt Widgets has no spinning indicator, and this one animates without a timer of ours.
    auto* bar = new QProgressBar(parent);
    // Equal limits of 0 switch QProgressBar to its busy animation; any real range would show a
    // fixed progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 6);
    return bar;
}

}  // namespace tavik::app::sheets
