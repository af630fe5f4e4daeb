// The left column of the signed-in layout: the mark, the page list, the status chip, the settings
// entry and the account row. Choosing an entry writes the window's page.
#pragma once

#include "app/dictation/voice_controller_interface.h"
#include "app/kit/appearance.h"
#include "app/kit/typography.h"
#include "app/window/main_page.h"
#include "os/observe/published.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tavik::app {

class AccountModelInterface;
class AppModelInterface;
class SpacedLabel;

namespace kit {
class Motion;
class VoiceGlyph;
}  // namespace kit

// "System orange", which the kit's palette does not hold.
inline constexpr platform::DesignTokens::Pair systemOrange{{255, 149, 0}, {255, 159, 10}};

// The avatar's letter: the first grapheme cluster of the e-mail, upper-cased; none when empty.
std::optional<std::string> avatarLetter(std::string_view email);

// A row of the sidebar: a plain button whose whole rectangle takes clicks and hover, with the
// selected and hovered backgrounds eased on the kit's spring. Assistive tools read it as a button
// whose state is "selected" while its page is the one shown.
class SidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(double corner, QWidget* parent);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);  // follows the pointer; settable for previews and tests

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual void restyle() = 0;

private:
    double corner_;
    bool selected_ = false;
    bool hovered_ = false;
    kit::Motion* selectMotion_;
    kit::Motion* hoverMotion_;
};

class SidebarItem : public SidebarRow {
    Q_OBJECT

public:
    SidebarItem(MainPage item, QWidget* parent = nullptr);
    MainPage item() const { return item_; }
    QLabel* titleLabel() const { return title_; }

protected:
    void restyle() override;
    void paintEvent(QPaintEvent* event) override;

private:
    MainPage item_;
    kit::KitLabel* title_;
};

class AccountRow : public SidebarRow {
    Q_OBJECT

public:
    explicit AccountRow(QWidget* parent = nullptr);
    void setEmail(const std::optional<std::string>& email);
    // The avatar's letter, or none when it shows the user icon.
    const std::optional<QString>& letter() const { return letter_; }
    QLabel* nameLabel() const { return name_; }

protected:
    void restyle() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    std::optional<std::string> email_;
    std::optional<QString> letter_;
    kit::KitLabel* name_;
};

// One line on whether dictation is ready; when it is not, a click continues the setup.
class StatusChip : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        bool orange = false;  // the glyph's colour: orange, else the accent text colour
        bool live = false;    // the glyph breathes
        bool operator==(const Look&) const = default;
    };
    static Look look(bool ready, const VoiceControllerInterface::Phase& phase);

    explicit StatusChip(AppModelInterface& model, QWidget* parent = nullptr);
    SpacedLabel* textLabel() const { return text_; }
    kit::VoiceGlyph* glyph() const { return glyph_; }
    const Look& currentLook() const { return look_; }
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showWhole();  // the whole line in the tooltip when it is shortened
    AppModelInterface& model_;
    kit::VoiceGlyph* glyph_ = nullptr;
    SpacedLabel* text_;
    QWidget* glyphBox_;
    Look look_;
};

class Sidebar : public QWidget {
    Q_OBJECT

public:
    Sidebar(AppModelInterface& model, os::observe::Published<MainPage>& page, QWidget* parent = nullptr);
    static constexpr int fixedWidth = 216;
    const std::vector<SidebarItem*>& items() const { return items_; }  // the page list, then settings
    AccountRow* accountRow() const { return account_; }
    StatusChip* statusChip() const { return chip_; }

private:
    void sync();
    AppModelInterface& model_;
    os::observe::Published<MainPage>& page_;
    std::vector<SidebarItem*> items_;
    AccountRow* account_;
    StatusChip* chip_;
    std::vector<os::observe::Subscription> subscriptions_;
};

}  // namespace tavik::app
