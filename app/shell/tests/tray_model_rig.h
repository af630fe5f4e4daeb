// The app model the tray's tests draw: fakes for the account, permissions and voice, no shortcut
// source, fake windows, and the menu content over it, all on a manual executor.
#pragma once

#include "app/shell/tray.h"
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"

#include <memory>
#include <string_view>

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

}  // namespace tavik::app
