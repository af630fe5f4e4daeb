// The home page's right column: this week's figures (one card that opens the insights page) and
// the shortcut list with its two buttons.
#pragma once

#include "app/pages/home/home_page_model.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace tavik::app {

class Card;
namespace kit {
class MacButton;
class MacIcon;
class ShortcutCaps;
}  // namespace kit

// A figure over its label (at most two lines).
class FigureCell : public QWidget {
    Q_OBJECT

public:
    FigureCell(const QString& label, double size, QWidget* parent = nullptr);
    void setValue(const QString& text);
    QLabel* valueLabel() const { return value_; }
    QLabel* captionLabel() const { return caption_; }

private:
    QLabel* value_;
    QLabel* caption_;
};

// The figures card: characters this week, minutes saved and days in a row; a click anywhere runs
// `more`; the chevron brightens while the pointer is over it.
class StatsPanel : public QWidget {
    Q_OBJECT

public:
    explicit StatsPanel(std::function<void()> more, QWidget* parent = nullptr);
    void setFigures(const QString& chars, const QString& minutes, const QString& streak);
    FigureCell* charsCell() const { return chars_; }
    FigureCell* minutesCell() const { return minutes_; }
    FigureCell* streakCell() const { return streak_; }
    double chevronOpacity() const { return hovering_ ? 1.0 : 0.45; }
    bool isHovering() const { return hovering_; }
    // Stands in for the pointer (previews, tests).
    void setHovering(bool hovering);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> more_;
    Card* card_;
    FigureCell* chars_;
    FigureCell* minutes_;
    FigureCell* streak_;
    kit::MacIcon* chevron_;
    bool hovering_ = false;
    bool pressed_ = false;
};

// The shortcut card: one row per action (unbound ones too), "改快捷键" and "再练一遍".
class ShortcutsPanel : public QWidget {
    Q_OBJECT

public:
    ShortcutsPanel(std::function<void()> change, std::function<void()> practise, QWidget* parent = nullptr);
    void setRows(const std::vector<HomePageModel::ShortcutRow>& rows);
    int rowCount() const { return int(rows_.size()); }
    QWidget* row(int i) const { return rows_[std::size_t(i)]; }
    kit::ShortcutCaps* capsOf(int i) const { return caps_[std::size_t(i)]; }
    kit::MacButton* changeButton() const { return change_; }
    kit::MacButton* practiseButton() const { return practise_; }

private:
    QWidget* rowsBox_;
    std::vector<QWidget*> rows_;
    std::vector<kit::ShortcutCaps*> caps_;
    kit::MacButton* change_;
    kit::MacButton* practise_;
};

}  // namespace tavik::app
