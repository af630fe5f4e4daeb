// The tray menu: which items show in which state (a pure function, so every state can be
// tested), and what each item does. The tray and the stand-in window both show these items.
#pragma once

#include "app/shell/app_model.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::app {

struct MenuState {
    std::string statusLine;
    bool listening = false;
    bool ready = false;
    bool hasLastText = false;
    bool ageConfirmNeeded = false;
    std::optional<std::string> email;  // none while signed out
};

struct MenuItem {
    enum class Command {
        none,            // a text line or a separator
        finishRecording,
        cancelRecording,
        startDictation,
        copyLast,
        confirmAge,
        open,
        replayOnboarding,
        continueSetup,
        settings,
        signOut,
        signIn,
        quit,
    };
    enum class Kind { text, action, separator };
    // Which row of the menu the item is, the same in every state, in the order rows show in any
    // state: the tray keeps a row's action (and so its id on the bus) while the row stays. Rows
    // that never show together (the two dictation titles, 重新看引导… and 继续设置…, 退出登录… and
    // 登录…) follow one another in this order all the same, each holding a place of its own.
    enum class Row {
        statusLine,
        dictation,  // 开始语音输入 or 结束录音: one row
        cancelRecording,
        copyLast,
        confirmAge,
        dictationEnd,  // the separators, after the group they close
        open,
        replayOnboarding,
        continueSetup,
        settings,
        windowsEnd,
        email,
        signOut,
        signIn,
        accountEnd,
        quit,
    };

    Kind kind = Kind::separator;
    std::string title;
    Command command = Command::none;
    std::string keys;  // the key sequence in Qt's portable text ("Ctrl+O"), empty for none
    Row row = Row::statusLine;

    bool operator==(const MenuItem&) const = default;
};

class MenuContent {
public:
    // What the menu needs beyond the app model and its account model.
    struct Actions {
        std::function<void(const std::string&)> copyText;
        std::function<void()> quit;
    };

    MenuContent(AppModel& model, Actions actions) : model_(model), actions_(std::move(actions)) {}

    static std::vector<MenuItem> items(const MenuState& state);

    // The state now; opening the menu also asks the account to refresh when stale.
    MenuState state() const;
    void menuOpened();
    void perform(MenuItem::Command command);

private:
    AppModel& model_;
    Actions actions_;
};

}  // namespace tavik::app
