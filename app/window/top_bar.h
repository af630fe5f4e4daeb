// The strip above the page area: the appearance menu and the notifications bell with its unseen
// badge and its popover of notices.
#pragma once

#include "app/kit/appearance.h"
#include "app/window/main_notices.h"

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QActionGroup;
class QLabel;
class QToolButton;

namespace tavik::app {

// One notice: the orange dot, the text (wrapping, plain) and the action hint; the whole padded
// row takes the click.
class NoticeLine : public QAbstractButton {
    Q_OBJECT

public:
    NoticeLine(const MainNotices::Item& item, QWidget* parent = nullptr);
    const MainNotices::Item& item() const { return item_; }
    QLabel* textLabel() const { return text_; }
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MainNotices::Item item_;
    QLabel* text_;
    bool hovered_ = false;
};

// The popover's content: "通知", then the notices (or the empty state); 320 wide.
class NoticeList : public QWidget {
    Q_OBJECT

public:
    static constexpr int listWidth = 320;
    NoticeList(const std::vector<MainNotices::Item>& items, std::function<void(const MainNotices::Item&)> open,
               QWidget* parent = nullptr);
    const std::vector<NoticeLine*>& lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<NoticeLine*> lines_;
};

// The popup that holds a NoticeList under the bell, inside a 1 px edge in `macLine`.
class NoticePopover : public QFrame {
    Q_OBJECT

public:
    static constexpr int edge = 1;

    explicit NoticePopover(QWidget* parent);
    void setList(NoticeList* list);
    NoticeList* list() const { return list_; }

Q_SIGNALS:
    void hidden();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    NoticeList* list_ = nullptr;
};

class BellButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit BellButton(QWidget* parent = nullptr);
    void setBadge(bool on);
    bool badge() const { return badge_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool badge_ = false;
};

class TopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 34;
    // `setup` continues the setup; `defaults` holds "mac.appearance", which the menu follows (it
    // is read again whenever an appearance is applied and when the menu opens).
    TopBar(MainNotices& notices, std::function<void()> setup, std::shared_ptr<os::defaults::Defaults> defaults,
           QWidget* parent = nullptr);
    ~TopBar() override;

    BellButton* bell() const { return bell_; }
    QToolButton* appearanceMenu() const { return appearanceButton_; }
    QActionGroup* appearanceActions() const { return appearanceGroup_; }
    bool showingNotices() const { return showing_; }
    void setShowingNotices(bool showing);
    NoticePopover* popover() const { return popover_; }
    // Where a popover of `size` opens, in screen coordinates: under the bell, inside the window.
    QPoint noticesPosition(QSize size) const;
    static constexpr int popoverMargin = 10;  // the page card's inset from the window's edges
    // What a click on a notice does: the popover closes first, then the setup continues.
    void openNotice(const MainNotices::Item& item);

protected:
    bool event(QEvent* event) override;

private:
    kit::MacAppearance storedAppearance() const;
    void chooseAppearance(kit::MacAppearance appearance);
    void syncAppearance();
    void syncAppearanceIcon();
    MainNotices& notices_;
    std::function<void()> setup_;
    std::shared_ptr<os::defaults::Defaults> defaults_;
    kit::MacAppearance appearance_;
    QToolButton* appearanceButton_;
    QActionGroup* appearanceGroup_;
    BellButton* bell_;
    NoticePopover* popover_ = nullptr;
    bool showing_ = false;
    os::observe::Subscription noticesChanged_;
};

}  // namespace tavik::app
