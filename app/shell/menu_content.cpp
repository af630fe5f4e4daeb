#include "app/shell/menu_content.h"

namespace tavik::app {

using Command = MenuItem::Command;
using Kind = MenuItem::Kind;
using Phase = VoiceControllerInterface::Phase;

std::vector<MenuItem> MenuContent::items(const MenuState& s) {
    std::vector<MenuItem> out;
    auto text = [&](std::string t) { out.push_back({Kind::text, std::move(t), Command::none, ""}); };
    auto action = [&](std::string t, Command c, std::string keys = "") {
        out.push_back({Kind::action, std::move(t), c, std::move(keys)});
    };
    auto separator = [&] { out.push_back({}); };

    text(s.statusLine);
    if (s.listening) {
        action("结束录音", Command::finishRecording);
        action("取消录音", Command::cancelRecording);
    } else if (s.ready) {
        action("开始语音输入", Command::startDictation);
    }
    if (s.hasLastText) action("复制最近一段", Command::copyLast);
    if (s.ageConfirmNeeded) action("完成年龄确认…", Command::confirmAge);
    separator();
    action("打开 TavikKey", Command::open, "Ctrl+O");
    if (s.ready) {
        action("重新看引导…", Command::replayOnboarding);
    } else {
        action("继续设置…", Command::continueSetup);
    }
    action("设置…", Command::settings, "Ctrl+,");
    separator();
    if (s.email) {
        text(*s.email);
        action("退出登录…", Command::signOut);
    } else {
        action("登录…", Command::signIn);
    }
    separator();
    action("退出 TavikKey", Command::quit, "Ctrl+Q");
    return out;
}

MenuState MenuContent::state() const {
    VoiceControllerInterface& voice = model_.voice();
    MenuState s;
    s.statusLine = model_.statusLine();
    s.listening = voice.phase()->is(Phase::Case::listening);
    s.ready = model_.isReady();
    s.hasLastText = voice.lastText()->has_value();
    s.ageConfirmNeeded = *voice.ageConfirmNeeded();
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
