// The tray's menu in three states and the stand-in window, rendered light and dark to PNG
// (build/.../app/shell/views/) and checked for cut-off text.
#include "app/shell/tray.h"

#include "app/shell/tests/tray_model_rig.h"
#include "os/dispatch/manual_executor.h"
#include "os/keys/key_layout.h"
#include "testing/qt/qt_fixture.h"
#include "testing/qt/serve_until.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <map>

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::audio::MicrophoneStatus;
using Phase = VoiceControllerInterface::Phase;

class TrayViews : public ::testing::Test {
protected:
    ~TrayViews() override { os::keys::install_key_layout(nullptr); }

    std::filesystem::path dir() const {
        return std::filesystem::path(TAVIK_SHELL_VIEWS_DIR);
    }

    struct UsLayout {
        UsLayout() {
            auto us = os::keys::KeyLayout::from_names({});
            os::keys::install_key_layout(us.ok() ? us.value() : nullptr);
        }
    } layout_;  // before the model, which names keys as it is built
    TrayModelRig rig_{MicrophoneStatus::authorized, true, "lin.wei"};
    os::dispatch::ManualExecutor& executor_ = rig_.executor;
    std::shared_ptr<FakeAccountModel>& account_ = rig_.account;
    std::shared_ptr<FakePermissions>& permissions_ = rig_.permissions;
    std::shared_ptr<FakeVoiceController>& voice_ = rig_.voice;
    std::shared_ptr<AppModel>& model_ = rig_.model;
    std::unique_ptr<MenuContent>& content_ = rig_.content;
};

TEST_F(TrayViews, MenuInThreeStates) {
    struct Row {
        const char* stem;
        std::function<void()> setUp;
        int actions;
    };
    const std::vector<Row> rows = {
        {"menu-ready", [] {}, 6},
        {"menu-listening",
         [this] {
             voice_->setLastText("今天下午三点开会");
             voice_->setPhase(Phase::listening());
         },
         8},
        {"menu-signed-out",
         [this] {
             voice_->setPhase(Phase::idle());
             voice_->setLastText(std::nullopt);
             account_->setSignedIn(std::nullopt);
         },
         5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stem);
        row.setUp();
        QMenu menu;
        fillMenu(menu, MenuContent::items(content_->state()), [](MenuItem::Command) {});
        int enabled = 0;
        for (QAction* a : menu.actions()) enabled += (a->isEnabled() && !a->isSeparator()) ? 1 : 0;
        EXPECT_EQ(enabled, row.actions);
        const auto files = testing::qt::captureLightAndDark(menu, dir(), row.stem);
        ASSERT_EQ(files.size(), 2u);
        for (const auto& f : files) EXPECT_FALSE(f.empty());
    }
}

TEST_F(TrayViews, StandInWindowCarriesTheMenu) {
    permissions_->setAccessibility(false);
    TrayStandIn window(*content_);
    window.resize(300, window.sizeHint().height());
    EXPECT_TRUE(testing::qt::textFits(window));
    const auto files = testing::qt::captureLightAndDark(window, dir(), "stand-in");
    ASSERT_EQ(files.size(), 2u);

    // Placed as a new small window is: centred across the free area, not in its corner.
    window.placeOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window.frameGeometry().center().x(), area.center().x(), 1);
    EXPECT_GT(window.y(), area.y());
    EXPECT_LT(window.frameGeometry().bottom(), area.bottom());

    // Its buttons act like the menu's items, and it follows the model.
    QPushButton* quit = nullptr;
    QPushButton* setup = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == "退出 TavikKey") quit = b;
        if (b->text() == "继续设置…") setup = b;
    }
    EXPECT_NE(quit, nullptr);
    ASSERT_NE(setup, nullptr);
    permissions_->setAccessibility(true);
    window.rebuild();
    bool found = false;
    for (QPushButton* b : window.findChildren<QPushButton*>()) found |= b->text() == "重新看引导…";
    EXPECT_TRUE(found);
}

// A change of the model keeps every item that stays: the same action (a tray host knows it by its
// id) or the same row of the stand-in, the dictation item with its new title; items of the other
// state are hidden, not deleted. Through every state two rounds pass, an error and a sign-out, the
// stand-in updated in place shows what one built for that state shows, row for row, at the same
// places and the same height (right after the change, when a click may already land on it, and
// once Qt's posted work ran); the same for the exported menu. A pressed row keeps its place until
// the mouse lets go.
TEST_F(TrayViews, ChangesOfTheModelKeepTheItemsThatStay) {
    std::vector<MenuItem::Command> performed;
    MenuContent content(*model_, {.copyText = {}, .quit = [&] { performed.push_back(MenuItem::Command::quit); }});
    Tray tray(*model_, content);
    tray.showStandInIfNoTray();  // as without a tray host
    TrayStandIn& standIn = *tray.standIn();
    ASSERT_TRUE(testing::qt::serveUntil([&] { return standIn.isVisible(); }));
    QApplication::sendPostedEvents();
    QMenu& menu = tray.menu();
    auto action = [&](const QString& title) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->isVisible() && a->text() == title) return a;
        return nullptr;
    };
    auto row = [&](const QString& title) -> QPushButton* {
        for (QPushButton* b : standIn.findChildren<QPushButton*>())
            if (!b->isHidden() && b->text() == title) return b;
        return nullptr;
    };
    QAction* dictation = action("开始语音输入");
    QAction* quit = action("退出 TavikKey");
    QPushButton* quitRow = row("退出 TavikKey");
    ASSERT_TRUE(dictation && quit && quitRow);
    const auto first = menu.actions();
    std::map<QString, QAction*> shown;  // each title's action, once shown

    for (const TrayStep& step : roundSteps(rig_)) {
        SCOPED_TRACE(step.state);
        step.change();
        TrayStandIn fresh(content);
        fresh.show();
        ASSERT_TRUE(testing::qt::serveUntil([&] { return fresh.isVisible(); }));
        QApplication::sendPostedEvents();
        const auto expected = standInSeen(fresh);
        EXPECT_EQ(standInSeen(standIn), expected) << "straight after the change";
        QApplication::sendPostedEvents();
        EXPECT_EQ(standInSeen(standIn), expected) << "once Qt's posted work ran";
        EXPECT_EQ(row("退出 TavikKey"), quitRow);
        if (std::string_view(step.state) == "transcribing again") {  // the next round after a dictation
            EXPECT_EQ(testing::qt::captureLightAndDark(standIn, dir(), "stand-in-transcribing").size(), 2u);
        }

        QMenu freshMenu;
        fillMenu(freshMenu, MenuContent::items(content.state()), [](MenuItem::Command) {});
        EXPECT_EQ(menuSeen(menu), menuSeen(freshMenu));
        for (QAction* a : first) EXPECT_TRUE(menu.actions().contains(a));  // hidden at most
        EXPECT_EQ(action("退出 TavikKey"), quit);
        for (QAction* a : menu.actions()) {
            if (a->isVisible() && !a->isSeparator() && a->isEnabled()) {
                EXPECT_EQ(shown.emplace(a->text(), a).first->second, a) << a->text().toStdString();
            }
        }
        if (step.dictationTitle) {
            EXPECT_EQ(action(step.dictationTitle), dictation);
        }
    }

    // The dictation item does what its title says.
    voice_->setPhase(Phase::listening());
    dictation->trigger();
    EXPECT_EQ(voice_->calls().back(), "finish");
    quit->trigger();
    EXPECT_EQ(performed, std::vector{MenuItem::Command::quit});

    // The pressed row stays where it was while the round ends under it.
    voice_->setPhase(Phase::listening());
    const QRect pressedAt = quitRow->geometry();
    quitRow->setDown(true);
    voice_->setPhase(Phase::idle());
    EXPECT_EQ(row("退出 TavikKey"), quitRow);
    EXPECT_EQ(quitRow->geometry(), pressedAt);
    EXPECT_NE(row("取消录音"), nullptr);
    quitRow->setDown(false);
    standIn.rebuild();
    EXPECT_EQ(row("退出 TavikKey"), quitRow);
    EXPECT_EQ(row("取消录音"), nullptr);
    EXPECT_NE(row("开始语音输入"), nullptr);
}

TEST_F(TrayViews, IconIsTheMicrophoneOnlyWhileListening) {
    const QImage idle = trayIconImage(false, Qt::black, 2);
    const QImage listening = trayIconImage(true, Qt::black, 2);
    EXPECT_EQ(listening.size(), QSize(32, 32));
    EXPECT_EQ(idle.height(), 30);  // height 15 at ratio 2
    EXPECT_NE(idle, listening.scaled(idle.size()));
    // Drawn in the given colour: X11 trays do not tint.
    const QImage white = trayIconImage(false, Qt::white, 1);
    int inked = 0, notWhite = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x) {
            const QColor c = white.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++inked;
            notWhite += c.red() < 250 || c.green() < 250 || c.blue() < 250;
        }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(notWhite, 0);
}

}  // namespace
}  // namespace tavik::app
