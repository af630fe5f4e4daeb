/*
 * Turns a snapshot of the app into menu rows and carries out the command of the row the user
 * picks. state() reads the voice controller, the app model and the account into a MenuState, and
 * items() builds the rows from that alone. perform() goes back to the live model, so a command
 * picked from a menu built earlier acts on the state at the click. menuOpened() only asks for an
 * account refresh; it returns no rows.
 */
#include "app/shell/menu_content.h"

namespace tavik::app {

using Command = MenuItem::Command;
using Kind = MenuItem::Kind;
using Phase = VoiceControllerInterface::Phase;

std::vector<MenuItem> MenuContent::items(const MenuState& s) {
    using Row = MenuItem::Row;
    std::vector<MenuItem> out;
    // Text lines and separators carry Command::none, which perform() ignores, so passing on a
    // click on one of them does no harm.
    auto text = [&](std::string t, Row row) { out.push_back({Kind::text, std::move(t), Command::none, "", row}); };
    auto action = [&](std::string t, Command c, Row row, std::string keys = "") {
        out.push_back({Kind::action, std::move(t), c, std::move(keys), row});
    };
    auto separator = [&](Row row) { out.push_back({Kind::separator, "", Command::none, "", row}); };

    text(s.statusLine, Row::statusLine);
    // Listening is tested before ready, so a recording can be ended or cancelled even when the app
    // is not ready. With neither set, no dictation row shows at all.
    if (s.listening) {
        action("结束录音", Command::finishRecording, Row::dictation);
        action("取消录音", Command::cancelRecording, Row::cancelRecording);
    } else if (s.ready) {
        action("开始语音输入", Command::startDictation, Row::dictation);
    }
    if (s.hasLastText) action("复制最近一段", Command::copyLast, Row::copyLast);
    if (s.ageConfirmNeeded) action("完成年龄确认…", Command::confirmAge, Row::confirmAge);
    separator(Row::dictationEnd);
    action("打开 TavikKey", Command::open, Row::open, "Ctrl+O");
    if (s.ready) {
        action("重新看引导…", Command::replayOnboarding, Row::replayOnboarding);
    } else {
        action("继续设置…", Command::continueSetup, Row::continueSetup);
    }
    action("设置…", Command::settings, Row::settings, "Ctrl+,");
    separator(Row::windowsEnd);
    if (s.email) {
        text(*s.email, Row::email);
        action("退出登录…", Command::signOut, Row::signOut);
    } else {
        action("登录…", Command::signIn, Row::signIn);
    }
    separator(Row::accountEnd);
    action("退出 TavikKey", Command::quit, Row::quit, "Ctrl+Q");
    return out;
}

MenuState MenuContent::state() const {
    VoiceControllerInterface& voice = model_.voice();
    MenuState s;
    s.statusLine = model_.statusLine();
    s.listening = voice.phase()->is(Phase::Case::listening);
    s.ready = model_.isReady();
    // Presence counts, not content: an optional that holds an empty string still shows the copy
    // row.
    s.hasLastText = voice.lastText()->has_value();
    s.ageConfirmNeeded = *voice.ageConfirmNeeded();
    // With no account s.email stays unset, which items() takes as signed out.
    if (const auto& account = *model_.account().account()) s.email = account->email;
    return s;
}

void MenuContent::menuOpened() {
    model_.account().refreshIfStale();
}

void MenuContent::perform(Command command) {
    VoiceControllerInterface& voice = model_.voice();
    switch (command) {
        case Command::none: return;
        case Command::finishRecording:
        case Command::startDictation:
            // The menu always dictates; whichever the item, it follows the phase at the click.
            if (voice.phase()->is(Phase::Case::listening)) {
                voice.finish();
            } else {
                voice.begin(VoiceAction::dictate);
            }
            return;
        case Command::cancelRecording: voice.cancel(); return;
        case Command::copyLast:
            // Read again at the click: the text may have gone since the menu was built, and then
            // nothing is copied. The first star reaches the optional, the second the string inside
            // it.
            if (*voice.lastText() && actions_.copyText) actions_.copyText(**voice.lastText());
            return;
        case Command::confirmAge: model_.openAgeConfirmation(); return;
        case Command::open:
        case Command::signIn: model_.reopen(); return;
        case Command::replayOnboarding: model_.onboarding().show(OnboardingStep::welcome, false); return;
        case Command::continueSetup: model_.openSetup(); return;
        case Command::settings: model_.mainWindow().show(MainPage::settings); return;
        case Command::signOut: model_.account().confirmSignOut(); return;
        case Command::quit:
            if (actions_.quit) actions_.quit();
            return;
    }
}

}  // namespace tavik::app
