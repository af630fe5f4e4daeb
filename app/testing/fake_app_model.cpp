/*
 * Records each command as a line of text, then moves the published state the way the command asks,
 * so a test can check both what was requested and what the views would show. The bindings start
 * from the defaults; clearShortcut takes one away and resetShortcuts restores them all.
 */
#include "app/testing/fake_app_model.h"

#include "app/dictation/shortcut_monitor.h"

#include <cstdio>
#include <cstdlib>

namespace tavik::app {

namespace {
ShortcutMonitor::Options quietMonitor() {
    ShortcutMonitor::Options options;
    options.trace = [](std::string_view) {};
    return options;
}
}  // namespace

FakeAppModel::FakeAppModel() : shortcutMonitor_(ShortcutMonitor::create(nullptr, nullptr, quietMonitor())) {
    shortcuts_.set(ShortcutStore::defaultBindings());
}

FakeAppModel::~FakeAppModel() = default;

AccountModelInterface& FakeAppModel::account() {
    // A reference cannot stand for none, so a test that forgot the setter stops here with its name
    // on stderr.
    if (!account_) {
        std::fputs("FakeAppModel: account() before setAccount()\n", stderr);
        std::abort();
    }
    return *account_;
}

HistorySaveModelInterface& FakeAppModel::historySaves() {
    if (!historySaves_) {
        std::fputs("FakeAppModel: historySaves() before setHistorySaves()\n", stderr);
        std::abort();
    }
    return *historySaves_;
}

void FakeAppModel::setRecordMode(RecordMode mode) {
    calls_.push_back("setRecordMode " + std::string(mode.rawValue()));
    recordMode_.set(mode);
}

void FakeAppModel::captureShortcut(VoiceAction action) {
    calls_.push_back("captureShortcut " + std::string(action.rawValue()));
    recording_.set(action);
}

void FakeAppModel::resetShortcuts() {
    calls_.emplace_back("resetShortcuts");
    shortcutNote_.set(std::nullopt);
    shortcuts_.set(ShortcutStore::defaultBindings());
}

void FakeAppModel::clearShortcut(VoiceAction action) {
    calls_.push_back("clearShortcut " + std::string(action.rawValue()));
    ShortcutBindings bindings = *shortcuts_;
    bindings.erase(action);
    shortcuts_.set(bindings);
    // The removal is already published, so a failed save leaves it in place and only adds a note.
    if (!defaults_) return;
    if (auto saved = ShortcutStore::save(defaults_, bindings); !saved)
        notes_.push_back("Mac 快捷键没存上：" + saved.error().message);
}

}  // namespace tavik::app
