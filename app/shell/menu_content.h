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

    Kind kind = Kind::separator;
    std::string title;
    Command command = Command::none;
    std::string keys;  // the key sequence in Qt's portable text ("Ctrl+O"), empty for none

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
