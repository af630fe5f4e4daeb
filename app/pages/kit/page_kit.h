// The building blocks of the main window's pages: the scrolling page frame with its heading, the
// label above a group, the rounded card and its background, the hairline between rows, the
// title-plus-help row and the empty-state note. Sizes are logical pixels.
#pragma once

#include "app/kit/appearance.h"
#include "app/kit/help.h"

#include <QFont>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tavik::app {

class UrlOpener;
namespace kit {
class KitLabel;
}

// A token-coloured label that shows its text as given (never as rich text).
kit::KitLabel* pageLabel(const QString& text, const kit::Pair& ink, QFont font, QWidget* parent = nullptr);

// The "隐私政策" link of the consent prompts and the settings, opening the web site's privacy page.
QPushButton* privacyPolicyLink(UrlOpener& opener, QWidget* parent = nullptr);

// The title followed by a help button for `help` when given (nothing otherwise), no gap between.
// The title becomes the row's child.
QWidget* headingTitle(QWidget* title, const std::optional<kit::HelpTopic>& help, QWidget* parent = nullptr);

// 24 bold title (wrapping, never cut) with its help button, and the muted detail under it.
class PageHeading : public QWidget {
    Q_OBJECT

public:
    PageHeading(const QString& title, const std::optional<QString>& detail, const std::optional<kit::HelpTopic>& help,
                QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // none without a detail
    kit::HelpButton* helpButton() const { return help_; }

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    kit::HelpButton* help_ = nullptr;
};

// The page frame: a scroll view (indicators hidden) holding the heading row (heading, space,
// `trailing` bottom-aligned) and the content, padded 40 and at most 1280 wide, kept at the left.
// `trailing` and `content` may be null; the scaffold takes both.
class PageScaffold : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int padding = 40;
    static constexpr int maxColumnWidth = 1280;

    PageScaffold(const QString& title, const std::optional<QString>& detail, const std::optional<kit::HelpTopic>& help,
                 QWidget* trailing, QWidget* content, QWidget* parent = nullptr);
    PageHeading* heading() const { return heading_; }
    // The padded column (heading and content).
    QWidget* column() const { return column_; }

private:
    QWidget* column_;
    PageHeading* heading_;
};

// The label above a group: 13 semibold title with its help, a space of at least 8, `trailing`.
class SectionLabel : public QWidget {
    Q_OBJECT

public:
    SectionLabel(const QString& title, const std::optional<kit::HelpTopic>& help, QWidget* trailing,
                 QWidget* parent = nullptr);
};

// Paints the group background behind its children: radius 14, macRaised, a 1-pixel macLine edge
// inside the shape.
class GroupBackground : public QWidget {
    Q_OBJECT

public:
    explicit GroupBackground(QWidget* parent = nullptr);
    static constexpr double corner = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The content padded `padding` on every side, spread to the full width, on the group background.
class Card : public GroupBackground {
    Q_OBJECT

public:
    Card(int padding, QWidget* content, QWidget* parent = nullptr);
};

// A 1-pixel macLine rule from `leading` to 16 short of the right edge.
class RowDivider : public QWidget {
    Q_OBJECT

public:
    explicit RowDivider(int leading, QWidget* parent = nullptr);
    static constexpr int trailingInset = 16;
    int leading() const { return leading_; }
    QSize sizeHint() const override { return {leading_ + trailingInset, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int leading_;
};

// A 1-pixel macLine rule across the whole width: the divider between the parts of a card.
class Hairline : public QWidget {
    Q_OBJECT

public:
    explicit Hairline(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A list's empty state: a still voice glyph over the centred muted text, padded 48 × 24.
class EmptyNote : public QWidget {
    Q_OBJECT

public:
    explicit EmptyNote(const QString& text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }

private:
    QLabel* text_;
};

}  // namespace tavik::app
