// The app model the tray's tests draw: fakes for the account, permissions and voice, no shortcut
// source, fake windows, and the menu content over it, all on a manual executor; the states a round
// passes through as changes of those fakes, and what a user sees of the stand-in and the menu.
#pragma once

#include "app/shell/tray.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

struct TrayModelRig {
    TrayModelRig(os::audio::MicrophoneStatus microphone, bool accessibility, const char* signedIn = nullptr)
        : scope(executor) {
        permissions = std::make_shared<FakePermissions>(microphone, accessibility);
        if (signedIn) account->setSignedIn(signedIn);
        ShortcutMonitor::Options options;
        options.trace = [](std::string_view) {};
        AppModel::Parts parts{.main = executor};
        parts.defaults = std::make_shared<os::defaults::MemoryDefaults>();
        parts.account = account;
        parts.permissions = permissions;
        parts.voice = voice;
        parts.shortcutMonitor = ShortcutMonitor::create(nullptr, nullptr, std::move(options));
        parts.makeMainWindow = [](AppModel&) { return std::make_unique<FakeMainWindow>(); };
        parts.makeOnboarding = [](AppModel&) { return std::make_unique<FakeOnboarding>(); };
        model = AppModel::create(std::move(parts));
        content = std::make_unique<MenuContent>(*model, MenuContent::Actions{});
    }

    os::dispatch::ManualExecutor executor;
    os::dispatch::ScopedMainExecutor scope;
    std::shared_ptr<FakeAccountModel> account = std::make_shared<FakeAccountModel>();
    std::shared_ptr<FakePermissions> permissions;
    std::shared_ptr<FakeVoiceController> voice = std::make_shared<FakeVoiceController>();
    std::shared_ptr<AppModel> model;
    std::unique_ptr<MenuContent> content;
};


// A change of the rig's model, and the dictation item's title after it (none while signed out).
struct TrayStep {
    const char* state;
    std::function<void()> change;
    const char* dictationTitle;
};

// From a signed-in user's idle state: two rounds (recording, transcribing, the text written; an
// error), a sign-out and the next sign-in.
inline std::vector<TrayStep> roundSteps(TrayModelRig& rig) {
    using Phase = VoiceControllerInterface::Phase;
    FakeVoiceController& voice = *rig.voice;
    FakeAccountModel& account = *rig.account;
    return {
        {"recording", [&voice] { voice.setPhase(Phase::listening()); }, "结束录音"},
        {"transcribing", [&voice] { voice.setPhase(Phase::transcribing()); }, "开始语音输入"},
        {"text written",
         [&voice] {
             voice.setLastText("今天下午三点开会");
             voice.setPhase(Phase::done());
         },
         "开始语音输入"},
        {"idle", [&voice] { voice.setPhase(Phase::idle()); }, "开始语音输入"},
        {"recording again", [&voice] { voice.setPhase(Phase::listening()); }, "结束录音"},
        {"transcribing again", [&voice] { voice.setPhase(Phase::transcribing()); }, "开始语音输入"},
        {"an error", [&voice] { voice.setPhase(Phase::failed("网络连接失败")); }, "开始语音输入"},
        {"idle after the error", [&voice] { voice.setPhase(Phase::idle()); }, "开始语音输入"},
        {"signed out",
         [&voice, &account] {
             voice.setLastText(std::nullopt);
             account.setSignedIn(std::nullopt);
         },
         nullptr},
        {"signed in again", [&account] { account.setSignedIn("lin.wei"); }, "开始语音输入"},
    };
}

// What a user sees of the stand-in: its size and, top to bottom, each shown row of the card with
// its text (and keys) and its place in the window.
inline std::vector<std::string> standInSeen(TrayStandIn& window) {
    std::vector<std::string> out{"window " + std::to_string(window.width()) + "x" + std::to_string(window.height())};
    QLayout* column = nullptr;
    for (QLayout* l : window.findChildren<QLayout*>())
        if (l != window.layout() && l->parentWidget() != &window) column = l;
    if (!column) return {"no card"};
    for (int i = 0; i < column->count(); ++i) {
        QWidget* row = column->itemAt(i)->widget();
        if (!row || row->isHidden()) continue;
        std::string text = "line";
        if (auto* button = qobject_cast<QPushButton*>(row)) {
            text = "button " + button->text().toStdString() + " " + button->shortcut().toString().toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(row)) {
            text = "label " + label->text().toStdString();
        }
        const QRect at(row->mapTo(&window, QPoint(0, 0)), row->size());
        out.push_back(text + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
                      std::to_string(at.width()) + "x" + std::to_string(at.height()));
    }
    return out;
}

// What a tray host is given of the menu: each shown item's kind, title, keys and whether it can be
// chosen, and the menu's size and the item's place when it opens.
inline std::vector<std::string> menuSeen(QMenu& menu) {
    const QSize size = menu.sizeHint();
    std::vector<std::string> out{"menu " + std::to_string(size.width()) + "x" + std::to_string(size.height())};
    for (QAction* a : menu.actions()) {
        if (!a->isVisible()) continue;
        const QRect at = menu.actionGeometry(a);
        out.push_back((a->isSeparator() ? std::string("separator") : a->text().toStdString()) + " " +
                      a->shortcut().toString().toStdString() + (a->isEnabled() ? " enabled" : " disabled") + " at " +
                      std::to_string(at.y()) + " " + std::to_string(at.height()));
    }
    return out;
}

}  // namespace tavik::app
