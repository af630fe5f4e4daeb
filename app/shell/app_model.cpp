/*
 * Joins the shortcut monitor, voice controller, account and permissions into one application
 * state, and decides which window the user sees. Shortcut events go from the monitor through this
 * model to the voice controller, while changes of phase, account and permission come back as
 * subscriptions that update the monitor or announce a change. Shortcut and record-mode edits go to
 * the published value, the stored defaults and the running monitor or engine. Callbacks hold the
 * model weakly, so one that arrives after its end does nothing.
 */
#include "app/shell/app_model.h"

#include "app/dictation/route_shortcut.h"
#include "app/dictation/shortcut_store.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

namespace tavik::app {

namespace {

using Phase = VoiceControllerInterface::Phase;
using os::audio::MicrophoneStatus;

std::string_view stepName(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "welcome";
        case OnboardingStep::account: return "account";
        case OnboardingStep::microphone: return "microphone";
        case OnboardingStep::accessibility: return "accessibility";
        case OnboardingStep::dictate: return "dictate";
        case OnboardingStep::compose: return "compose";
        case OnboardingStep::rewrite: return "rewrite";
        case OnboardingStep::translate: return "translate";
        case OnboardingStep::summary: return "summary";
    }
    return "";
}

// Stops the process with the missing part's name on stderr, rather than letting a null pointer be
// dereferenced later.
[[noreturn]] void missing(const char* what) {
    std::fprintf(stderr, "AppModel: %s was not handed in\n", what);
    std::abort();
}

}  // namespace

std::string shortcutKeys(const Shortcut& shortcut) { return keys::capsText(shortcut.keyLabels()); }

// Two steps, because `weak_from_this` yields an empty pointer until a `shared_ptr` owns the
// object; wiring in the constructor would leave every callback dead.
std::shared_ptr<AppModel> AppModel::create(Parts parts) {
    std::shared_ptr<AppModel> model(new AppModel(std::move(parts)));
    model->wire();
    return model;
}

AppModel::AppModel(Parts parts) : parts_(std::move(parts)) {
    shortcuts_.set(ShortcutStore::load(parts_.defaults));
    recordMode_.set(RecordMode::load(parts_.defaults));
    if (!parts_.account) missing("the account model");
    // Seeds the comparison in `userChanged`, so a user already signed in at start doesn't count as
    // a change.
    lastUserId_ = userId();
}

AppModel::~AppModel() = default;

// Runs once, from `create`. The subscriptions kept in `bag_` last as long as the model.
void AppModel::wire() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    ShortcutMonitor& monitor = *parts_.shortcutMonitor;
    monitor.handler = [weak](VoiceAction action, ShortcutEngine::Event event) {
        if (auto self = weak.lock()) self->handleShortcut(action, event);
    };
    monitor.began = [weak](VoiceAction action) {
        if (auto self = weak.lock()) self->parts_.voice->prepare(action);
    };
    {
        // The inner block ends the locked access before `apply` works on the monitor. The result
        // of `setMode` is dropped here; `setRecordMode` is where it matters.
        auto locked = monitor.engine()->locked();
        (void)locked.setMode(*recordMode_);
    }
    monitor.apply(*shortcuts_);

    // Listening reaches the engine through the monitor, which also grabs Escape meanwhile.
    auto listening = std::make_shared<bool>(parts_.voice->phase()->is(Phase::Case::listening));
    // `listening` remembers the last value passed on, so the monitor is told only when listening
    // starts or ends, not on a step between two other phases.
    bag_.push_back(parts_.voice->phase().subscribe([weak, listening](const Phase& phase) {
        const bool now = phase.is(Phase::Case::listening);
        if (now == *listening) return;
        *listening = now;
        if (auto self = weak.lock()) self->parts_.shortcutMonitor->setListening(now);
    }));
    // A change of the accessibility grant, in either direction, restarts the monitor.
    bag_.push_back(parts_.permissions->accessibility().subscribe([weak](bool) {
        if (auto self = weak.lock()) self->parts_.shortcutMonitor->restart();
    }));
    auto refresh = [weak] {
        if (auto self = weak.lock()) self->parts_.account->refreshIfStale();
    };
    // The wake, network and focus sources are optional; an unset one is skipped.
    if (parts_.wakes) bag_.push_back(parts_.wakes(refresh));
    if (parts_.networkUp) bag_.push_back(parts_.networkUp(refresh));
    if (parts_.focusLosses) bag_.push_back(parts_.focusLosses([weak] {
        if (auto self = weak.lock()) self->endCapture();
    }));

    auto announce = [weak] {
        if (auto self = weak.lock()) self->changed_.emit();
    };
    // Everything the status line and the windows depend on from other models is funnelled into the
    // one `changed_` signal, so a reader needs a single connection.
    bag_.push_back(parts_.account->changed().connect(announce));
    bag_.push_back(parts_.permissions->microphone().subscribe([announce](const MicrophoneStatus&) { announce(); }));
    bag_.push_back(parts_.permissions->accessibility().subscribe([announce](bool) { announce(); }));
    bag_.push_back(parts_.voice->phase().subscribe([announce](const Phase&) { announce(); }));
    bag_.push_back(parts_.voice->lastText().subscribe([announce](const auto&) { announce(); }));
    bag_.push_back(parts_.voice->ageConfirmNeeded().subscribe([announce](bool) { announce(); }));

    bag_.push_back(parts_.account->account().subscribe([weak](const std::optional<bind::AccountInfo>& account) {
        if (auto self = weak.lock()) self->userChanged(account ? UserId(account->userId) : std::nullopt);
    }));

    // Polling starts after the permission subscriptions are in place, so a change it finds reaches
    // them.
    parts_.permissions->startPolling();

    if (parts_.notices) bag_.push_back(parts_.notices->observe(tidyConsentNotice, parts_.main, [weak] {
        if (auto self = weak.lock()) self->askTidyConsent();
    }));
}

void AppModel::note(std::string_view line) const {
    if (parts_.note) parts_.note(line);
}

AccountModelInterface& AppModel::account() { return *parts_.account; }

AppModel::UserId AppModel::userId() const {
    const auto& account = *parts_.account->account();
    return account ? UserId(account->userId) : std::nullopt;
}

bool AppModel::deliverCallback(const std::string& url) { return parts_.account->deliverCallback(url); }

HistorySaveModelInterface& AppModel::historySaves() {
    if (!parts_.historySaves) missing("the history save model");
    return *parts_.historySaves;
}

// A value that was never stored counts as not onboarded.
bool AppModel::onboarded() const { return parts_.defaults->boolean(onboardedKey).value_or(false); }

bool AppModel::isReady() const { return !missingStep().has_value(); }

// Returns the first gap in a fixed order: account, microphone, accessibility. Signed out with no
// microphone grant gives `account`; the microphone shows up only after sign-in.
std::optional<OnboardingStep> AppModel::missingStep() const {
    if (!userId()) return OnboardingStep::account;
    if (*parts_.permissions->microphone() != MicrophoneStatus::authorized) return OnboardingStep::microphone;
    if (!*parts_.permissions->accessibility()) return OnboardingStep::accessibility;
    return std::nullopt;
}

// A missing requirement hides everything else, then a running round, then the hint for the
// dictation key. Without a binding for dictation, the line just says it is ready.
std::string AppModel::statusLine() const {
    if (auto step = missingStep()) {
        switch (*step) {
            case OnboardingStep::account: return "未登录";
            case OnboardingStep::microphone: return "缺少麦克风权限";
            // `missingStep` returns only three steps, so this branch is the accessibility one.
            default: return "缺少辅助功能权限";
        }
    }
    const bool hold = *recordMode_ == RecordMode::hold;
    const Phase& phase = *parts_.voice->phase();
    if (phase.is(Phase::Case::transcribing)) return "正在转写…";
    if (phase.is(Phase::Case::listening)) return hold ? "正在听…" : "正在听…再按一次结束";
    auto dictate = shortcuts_->find(VoiceAction::dictate);
    if (dictate == shortcuts_->end()) return "准备好了";
    const std::string keys = shortcutKeys(dictate->second);
    return hold ? "按住 " + keys + " 说话" : "按 " + keys + " 开始说话";
}

// Built on first use and kept; `userChanged` also comes through here, so a change of user creates
// the window object even if nothing has shown it yet.
MainWindowControlling& AppModel::mainWindow() {
    if (!mainWindow_) mainWindow_ = parts_.makeMainWindow(*this);
    return *mainWindow_;
}

OnboardingControlling& AppModel::onboarding() {
    if (!onboarding_) onboarding_ = parts_.makeOnboarding(*this);
    return *onboarding_;
}

// Four outcomes: never onboarded opens the full guide; onboarded and complete opens nothing;
// onboarded with a permission missing opens the guide at that step alone; onboarded but signed out
// opens the main window.
void AppModel::start() {
    startOpenedWindow_ = true;
    if (!onboarded()) {
        onboarding().show(std::nullopt, false);
        return;
    }
    if (userId()) {
        auto step = missingStep();
        if (!step) {
            // The one path that opens no window, so the flag set at the top is taken back.
            startOpenedWindow_ = false;
            return;
        }
        note("Mac 启动：引导走完过，缺 " + std::string(stepName(*step)) + "，只补这一项");
        onboarding().show(step, true);
        return;
    }
    note("Mac 启动：没登录，开主窗登录页");
    mainWindow().show(std::nullopt);
}

void AppModel::reopen() {
    if (onboarded()) {
        mainWindow().show(std::nullopt);
    } else {
        onboarding().show(std::nullopt, false);
    }
}

// Before onboarding is finished, a signed-out user goes to the guide's account step; afterwards,
// to the main window. With nothing missing, the guide is shown without a particular step.
void AppModel::openSetup() {
    const bool done = onboarded();
    if (done && !userId()) {
        mainWindow().show(std::nullopt);
        return;
    }
    onboarding().show(missingStep(), done);
}

void AppModel::userChanged(const UserId& userId) {
    // The new ID is stored before anything else runs, so the calls below already see it as the
    // last user. Account updates that keep the same ID stop at the comparison.
    const UserId previous = std::exchange(lastUserId_, userId);
    if (userId == previous) return;
    // Signing out, or switching straight to another user: a round still running belongs to the
    // account that left and must record nothing into the new one.
    if (previous) parts_.voice->reset();
    if (!userId && parts_.resetHistorySaves) parts_.resetHistorySaves();
    mainWindow().page().set(MainPage::home);
}

void AppModel::handleShortcut(VoiceAction action, ShortcutEngine::Event event) {
    routeShortcut(*parts_.voice, action, event);
}

// The new mode takes effect even when storing it fails; the failure is only noted, and the old
// value is what a later start would load.
void AppModel::setRecordMode(RecordMode mode) {
    recordMode_.set(mode);
    if (auto stored = parts_.defaults->set(RecordMode::defaultsKey, std::string(mode.rawValue())); !stored)
        note("Mac 记录方式没存上：" + stored.error().message);
    auto& engine = parts_.shortcutMonitor->engine();
    std::optional<VoiceAction> confirmed;
    {
        auto locked = engine->locked();
        confirmed = locked.setMode(mode);
    }
    // Emitted after the lock's block has closed, so handlers run without the engine locked.
    // `setMode` hands back an action only when the switch cuts one off, and that action must hear
    // that it was interrupted.
    if (confirmed) engine->emit(*confirmed, ShortcutEngine::Event::interrupted);
}

// The one path for every change of bindings. A failed save is noted, but the monitor still gets
// the new keys for this run.
void AppModel::publish(ShortcutBindings bindings) {
    shortcuts_.set(bindings);
    if (auto saved = ShortcutStore::save(parts_.defaults, bindings); !saved)
        note("Mac 快捷键没存上：" + saved.error().message);
    parts_.shortcutMonitor->apply(bindings);
}

// Keeps one action per key. If dictation holds a key and it is given to another action, dictation
// loses its binding and is returned so the caller can tell the user. The action's own former key
// is overwritten.
std::optional<VoiceAction> AppModel::setShortcut(Shortcut shortcut, VoiceAction action) {
    ShortcutBindings bindings = *shortcuts_;
    std::optional<VoiceAction> other;
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
        if (it->first != action && it->second == shortcut) {
            other = it->first;
            bindings.erase(it);
            // `erase` invalidates `it`, so the loop must end here; one holder is all there can be
            // while bindings are changed through this method.
            break;
        }
    }
    bindings[action] = shortcut;
    publish(std::move(bindings));
    return other;
}

void AppModel::clearShortcut(VoiceAction action) {
    ShortcutBindings bindings = *shortcuts_;
    bindings.erase(action);
    publish(std::move(bindings));
}

void AppModel::captureShortcut(VoiceAction action) {
    // Without a `canCapture` check, or when it refuses, nothing changes and the last note stays.
    if (!parts_.canCapture || !parts_.canCapture()) return;
    recording_.set(action);
    shortcutNote_.set(std::nullopt);
    std::weak_ptr<AppModel> weak = weak_from_this();
    parts_.shortcutMonitor->beginRecording([weak, action](const ShortcutEngine::Recording& result) {
        if (auto self = weak.lock()) self->assignShortcut(result, action);
    });
}

void AppModel::assignShortcut(const ShortcutEngine::Recording& result, VoiceAction action) {
    using R = ShortcutEngine::Recording;
    if (std::holds_alternative<R::cancelled>(result.value)) {
        recording_.set(std::nullopt);
        return;
    }
    if (std::holds_alternative<R::needsModifier>(result.value)) {
        // `recording_` stays set: the attempt isn't over, and the note tells the user what the key
        // lacks.
        shortcutNote_.set(std::string(needsModifierNote));
        return;
    }
    recording_.set(std::nullopt);
    const Shortcut shortcut = std::get<R::captured>(result.value).shortcut;
    // A note appears only when the key was taken from another action; otherwise the one cleared at
    // the start of the capture stays empty.
    if (auto other = setShortcut(shortcut, action)) {
        const std::string was = other->title();
        shortcutNote_.set("这个键原来给了「" + was + "」，已改到「" + action.title() + "」；「" + was + "」现在没有快捷键。");
    }
}

void AppModel::resetShortcuts() {
    shortcutNote_.set(std::nullopt);
    publish(ShortcutStore::defaultBindings());
}

// Called on focus loss as well, so it must do nothing when no capture is running.
void AppModel::endCapture() {
    if (!recording_.get()) return;
    parts_.shortcutMonitor->endRecording();
    recording_.set(std::nullopt);
}

Prompt AppModel::tidyConsentPrompt() {
    Prompt prompt;
    prompt.message = "语音自动整理";
    prompt.informative = "语音识别出的文字会发送给 AI 模型服务商，用于去掉口头禅、处理改口、加标点。";
    // The order matters: `askTidyConsent` takes button 0 as agreement.
    prompt.buttons = {"同意", "不同意"};
    return prompt;
}

void AppModel::askTidyConsent() {
    // A notice that arrives while the alert is up is dropped, so two alerts never stack. The flag
    // is set only after the user check, or a signed-out call would block later questions.
    if (askingConsent_ || !parts_.prompts) return;
    const UserId user = userId();
    if (!user) return;
    askingConsent_ = true;
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The answer belongs to the user the alert was shown to, even if the account changed meanwhile.
    parts_.prompts->run(tidyConsentPrompt(), true, [weak, user = *user](PromptResult result) {
        auto self = weak.lock();
        if (!self) return;
        self->askingConsent_ = false;
        // An alert that ends without a response stores nothing, so the question stays open; button
        // 0 stores agreement, another button refusal.
        if (result.response) self->parts_.account->answerTidyConsent(result.is(0), user);
    });
}

void AppModel::openAgeConfirmation() { parts_.account->openAgeConfirmation(); }

}  // namespace tavik::app
