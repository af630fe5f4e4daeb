// One history entry as a row: in select mode the check box, then the time, the kind label, the
// result (selectable, wrapping) and the origin line; in normal mode also the copy, menu and delete
// controls at the row's top right, shown while the pointer is over the row or the result was just
// copied. The text takes the row's whole width but for a band beside the controls: its lines there
// end before them, kept free whether they show or not, so hovering moves and hides nothing. To
// accessibility the row is one element with the action "复制".
#pragma once

#include "app/pages/history/history_row_model.h"
#include "os/observe/subscription.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace tavik::app {

class HistoryFeedModel;

namespace kit {
class MacIcon;
class Motion;
class PlainIconButton;
}  // namespace kit

class HistoryRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int timeWidth = 72;
    static constexpr double hoverOpacity = 0.55;
    static constexpr int controlsSide = 28;  // each control's square
    static constexpr int plateGap = 8;       // the room kept free before the first control
    static constexpr int leastHeight = 7 + controlsSide + 12;  // no row with controls is lower

    // `picked` present: select mode (no controls; activating the row calls `activated`). Absent:
    // `feed` gives the delete and the menu; without a feed there are neither.
    HistoryRow(const platform::InputHistory::Entry& entry, bool showsOriginal, std::optional<bool> picked,
               HistoryFeedModel* feed, os::pasteboard::Pasteboard& pasteboard, QWidget* parent = nullptr);
    ~HistoryRow() override;

    HistoryRowModel& model() { return *model_; }
    std::function<void()> activated;  // select mode

    bool hovering() const { return hovering_; }
    // Stands in for the pointer (previews, tests).
    void setHovering(bool on);
    double controlsOpacity() const;
    // The hover's eased value, 0 … 1 (the fill and the controls show at least this much).
    double hoverShown() const { return fill_; }
    // Made when the row is first hovered or copied; none before, and none in select mode.
    QWidget* controls() const { return controls_; }
    // Where the controls are, shown or not (made or not), in the row's coordinates; empty in select mode.
    QRect controlsRect() const;
    QLabel* timeLabel() const { return time_; }
    QLabel* resultLabel() const { return result_; }
    QLabel* originLabel() const { return origin_; }  // none without an origin line
    QLabel* kindLabel() const { return kind_; }      // none without a kind label
    QWidget* copyButton() const;
    QWidget* menuButton() const { return more_; }
    QWidget* deleteButton() const { return delete_; }
    // The entry menu, built afresh (normal mode with a feed).
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();
    void makeControls();
    void placeControls();
    void showControls();
    void keepBandFree();

    std::unique_ptr<HistoryRowModel> model_;
    HistoryFeedModel* feed_;
    std::optional<bool> picked_;
    bool hovering_ = false;
    bool bandPlaced_ = true;  // the texts' band measured where they are now
    double fill_ = 0;
    kit::Motion* motion_;
    QWidget* content_;
    QLabel* time_;
    QLabel* kind_ = nullptr;
    QLabel* result_;
    QLabel* origin_ = nullptr;
    QWidget* controls_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    kit::PlainIconButton* copy_ = nullptr;
    kit::PlainIconButton* check_ = nullptr;
    QWidget* more_ = nullptr;
    QWidget* delete_ = nullptr;
    os::observe::Subscription changed_;
};

}  // namespace tavik::app
