// The shortcut field offscreen over the fake app model: its three label states, moving a capture
// between fields, clearing, and the capture ending when the field goes away; PNGs of the states.
#include "app/kit/keycap.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/testing/fake_app_model.h"
#include "os/defaults/defaults.h"
#include "testing/qt/qt_fixture.h"

#include <QHBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace tavik::app {
namespace {

namespace qt = testing::qt;
using State = ShortcutField::LabelState;

std::filesystem::path pngDir() {
    if (const char* dir = std::getenv("TAVIK_PNG_DIR")) return dir;
    return std::filesystem::temp_directory_path() / "tavik-settings-png";
}

QStringList capLabels(const ShortcutField& field) {
    QStringList out;
    for (kit::Keycap* cap : field.keycaps()) out << cap->label() + (cap->isLit() ? "*" : "");
    return out;
}

TEST(ShortcutField, LabelStatesFollowTheModel) {
    FakeAppModel model;
    ShortcutField field(model, VoiceAction::rewrite, true);
    field.show();
    // Bound: one lit keycap per key label, the clear button beside it.
    EXPECT_EQ(field.labelState(), State::bound);
    const QStringList caps = capLabels(field);  // the letter's label depends on the keyboard layout
    ASSERT_EQ(caps.size(), 3);
    EXPECT_EQ(caps.mid(0, 2), (QStringList{"Ctrl*", "Alt*"}));
    EXPECT_TRUE(caps[2].endsWith("*"));
    ASSERT_NE(field.clearButton(), nullptr);
    EXPECT_EQ(field.captureButton()->toolTip(), QString::fromUtf8(ShortcutField::idleHelp));
    EXPECT_EQ(field.clearButton()->toolTip(), QString::fromUtf8(ShortcutField::clearHelp));

    // Capturing: the word, no keycaps, no clear button.
    field.captureButton()->click();
    EXPECT_EQ(model.calls(), std::vector<std::string>{"captureShortcut rewrite"});
    EXPECT_EQ(field.labelState(), State::capturing);
    EXPECT_EQ(field.captureButton()->text(), QString::fromUtf8(ShortcutField::capturingText));
    EXPECT_TRUE(field.keycaps().empty());
    EXPECT_EQ(field.clearButton(), nullptr);
    EXPECT_EQ(field.captureButton()->toolTip(), QString::fromUtf8(ShortcutField::capturingHelp));

    // A second click ends it and shows the binding again.
    field.captureButton()->click();
    EXPECT_EQ(*model.recording(), std::nullopt);
    EXPECT_EQ(field.labelState(), State::bound);

    // Unbound by someone else (onboarding, another field taking the key).
    ShortcutBindings bindings = *model.shortcuts();
    bindings.erase(VoiceAction::rewrite);
    model.setShortcuts(bindings);
    EXPECT_EQ(field.labelState(), State::unbound);
    EXPECT_EQ(field.captureButton()->text(), QString::fromUtf8(ShortcutField::unboundText));
    EXPECT_EQ(field.clearButton(), nullptr);
    EXPECT_TRUE(qt::textFits(field));
}

TEST(ShortcutField, AClickMovesTheCaptureFromAnotherField) {
    FakeAppModel model;
    ShortcutField dictate(model, VoiceAction::dictate);
    ShortcutField compose(model, VoiceAction::compose);
    dictate.toggleCapture();
    EXPECT_TRUE(dictate.isCapturing());
    compose.captureButton()->click();
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::compose));
    EXPECT_FALSE(dictate.isCapturing());
    EXPECT_EQ(dictate.labelState(), State::bound);
    EXPECT_EQ(compose.labelState(), State::capturing);
}

TEST(ShortcutField, ClearingStoresTheActionAsUnbound) {
    FakeAppModel model;
    auto defaults = std::make_shared<os::defaults::MemoryDefaults>();
    model.setDefaults(defaults);
    ShortcutField field(model, VoiceAction::dictate);
    field.show();
    field.clearButton()->click();
    EXPECT_EQ(field.labelState(), State::unbound);
    EXPECT_EQ(field.captureButton()->text(), QString::fromUtf8("点此设置"));
    // Stored as null: a relaunch keeps it unbound rather than restoring the default.
    EXPECT_EQ(ShortcutStore::load(defaults).count(VoiceAction::dictate), 0u);
    EXPECT_EQ(ShortcutStore::load(defaults).count(VoiceAction::compose), 1u);
}

TEST(ShortcutField, GoingAwayEndsTheCapture) {
    FakeAppModel model;
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    auto* field = new ShortcutField(model, VoiceAction::translate);
    row->addWidget(field);
    page.show();
    field->toggleCapture();
    ASSERT_TRUE(field->isCapturing());
    page.hide();
    EXPECT_EQ(*model.recording(), std::nullopt);
    EXPECT_EQ(field->labelState(), State::bound);

    // Another field's capture is not ended by this one going away.
    page.show();
    model.captureShortcut(VoiceAction::dictate);
    page.hide();
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::dictate));

    field->toggleCapture();
    delete field;
    EXPECT_EQ(*model.recording(), std::nullopt);
}

// Several fields of one action (the shown settings page and the onboarding's lesson): each ends
// only the capture it started, so one going away leaves another's capture running.
TEST(ShortcutField, AFieldEndsOnlyTheCaptureItStarted) {
    FakeAppModel model;
    QWidget shown, lesson;
    auto* capturing = new ShortcutField(model, VoiceAction::translate, false, &shown);
    auto* other = new ShortcutField(model, VoiceAction::translate, false, &lesson);
    shown.show();
    capturing->captureButton()->click();
    ASSERT_TRUE(other->isCapturing());  // it shows the action's capture too
    delete other;
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::translate));
    EXPECT_EQ(capturing->labelState(), State::capturing);

    // Started elsewhere: neither hiding nor going away ends it.
    capturing->toggleCapture();
    model.captureShortcut(VoiceAction::translate);
    shown.hide();
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::translate));
    delete capturing;
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::translate));

    // A capture that moved to another action and back is no longer this field's.
    auto* field = new ShortcutField(model, VoiceAction::dictate, false, &shown);
    shown.show();
    field->toggleCapture();
    model.captureShortcut(VoiceAction::compose);
    model.captureShortcut(VoiceAction::dictate);
    delete field;
    EXPECT_EQ(*model.recording(), std::optional<VoiceAction>(VoiceAction::dictate));
}

TEST(ShortcutField, Pictures) {
    FakeAppModel model;
    QWidget sheet;
    auto* row = new QHBoxLayout(&sheet);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(24);
    ShortcutBindings bindings = *model.shortcuts();
    bindings.erase(VoiceAction::translate);
    model.setShortcuts(bindings);
    row->addWidget(new ShortcutField(model, VoiceAction::rewrite));
    row->addWidget(new ShortcutField(model, VoiceAction::translate));
    row->addWidget(new ShortcutField(model, VoiceAction::compose));
    model.captureShortcut(VoiceAction::compose);
    EXPECT_EQ(qt::captureLightAndDark(sheet, pngDir(), "shortcut-field").size(), 2u);
    EXPECT_TRUE(qt::textFits(sheet));
}

}  // namespace
}  // namespace tavik::app
