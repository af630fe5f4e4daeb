// The settings page's views: the generic group and row, the switch, the version-and-update group
// and the page content with its eight groups. Every rule lives in SettingsModel; the views show
// its values, pass every change straight to it, and re-read it whenever it announces a change.
#pragma once

#include "app/kit/help.h"
#include "app/pages/settings/settings_model.h"
#include "app/window/page_table.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tavik::app {

class ShortcutField;

namespace kit {
class MacButton;
}

// An on/off switch at the small control size.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A title (with its help) and optional muted detail and note on the left, one control on the right.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString& title, const std::optional<QString>& detail, const std::optional<QString>& note,
                const std::optional<kit::HelpTopic>& help, QWidget* control, QWidget* parent = nullptr);
    QWidget* control() const { return control_; }
    // The note line under the title; none hides it.
    void setNote(const std::optional<QString>& note);
    QLabel* noteLabel() const { return note_; }
    // Replaces the title's help button (its body may change); none given at construction: no-op.
    void setHelp(const kit::HelpTopic& help);

private:
    QWidget* control_;
    QLabel* note_;
};

// The section label, the rows on the group background with dividers between them, and a footer.
class SettingsGroup : public QWidget {
    Q_OBJECT

public:
    SettingsGroup(const QString& title, const std::optional<kit::HelpTopic>& help, std::vector<SettingsRow*> rows,
                  QWidget* footer, QWidget* parent = nullptr);
    const std::vector<SettingsRow*>& rows() const { return rows_; }
    // Replaces the section label (the help body may change).
    void setHelp(const std::optional<kit::HelpTopic>& help);

private:
    QString title_;
    QVBoxLayout* stack_;
    QWidget* label_;
    std::vector<SettingsRow*> rows_;
};

// A muted wrapping footer text of a group.
QWidget* settingsFooter(const QString& text);

// "版本与更新".
class UpdateSection : public QWidget {
    Q_OBJECT

public:
    UpdateSection(SettingsModel& model, QWidget* parent = nullptr);
    void refresh();
    kit::MacButton* checkButton() const { return check_; }
    SettingsSwitch* checksSwitch() const { return checks_; }
    SettingsSwitch* downloadsSwitch() const { return downloads_; }
    SettingsRow* checkRow() const { return checkRow_; }
    // None without a usable release-notes address.
    SettingsRow* notesRow() const { return notesRow_; }

private:
    SettingsModel& model_;
    kit::MacButton* check_;
    SettingsSwitch* checks_;
    SettingsSwitch* downloads_;
    SettingsRow* checkRow_;
    SettingsRow* notesRow_ = nullptr;
};

class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(std::unique_ptr<SettingsModel> model, AppModelInterface& app, QWidget* parent = nullptr);
    ~SettingsView() override;
    SettingsModel& model() { return *model_; }
    const std::vector<SettingsGroup*>& groups() const { return groups_; }
    // Re-reads every control from the model.
    void refresh();

    QComboBox* recordModePicker() const { return recordMode_; }
    QComboBox* microphonePicker() const { return microphone_; }
    SettingsSwitch* chimesSwitch() const { return chimes_; }
    SettingsSwitch* tidySwitch() const { return tidy_; }
    QComboBox* tidyLevelPicker() const { return tidyLevel_; }
    QComboBox* targetPicker() const { return target_; }
    QComboBox* appearancePicker() const { return appearance_; }
    SettingsSwitch* launchSwitch() const { return launch_; }
    kit::MacButton* removeButton() const { return remove_; }
    UpdateSection* updateSection() const { return update_; }
    std::vector<ShortcutField*> shortcutFields() const { return fields_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillMicrophones();
    void showAppearance();

    std::unique_ptr<SettingsModel> model_;
    std::vector<SettingsGroup*> groups_;
    std::vector<ShortcutField*> fields_;
    std::vector<SettingsRow*> shortcutRows_;  // in VoiceAction::allCases order
    QLabel* shortcutNote_ = nullptr;
    QComboBox* recordMode_ = nullptr;
    QComboBox* microphone_ = nullptr;
    SettingsSwitch* chimes_ = nullptr;
    SettingsSwitch* tidy_ = nullptr;
    QComboBox* tidyLevel_ = nullptr;
    QComboBox* target_ = nullptr;
    QComboBox* appearance_ = nullptr;
    SettingsSwitch* launch_ = nullptr;
    kit::MacButton* remove_ = nullptr;
    UpdateSection* update_ = nullptr;
    std::optional<RecordMode> helpMode_;
    std::vector<os::observe::Subscription> bag_;
};

// The page: the scaffold titled "设置" around a SettingsView over `model`.
QWidget* settingsPage(std::unique_ptr<SettingsModel> model, AppModelInterface& app);

// What the application gives the page besides the app model: the standard defaults, the sound
// server's microphones, the updater and the browser.
struct SettingsPageParts {
    std::shared_ptr<os::defaults::Defaults> standard;
    std::function<std::vector<os::audio::Microphone>()> microphones;
    Updater* updater = nullptr;
    UrlOpener* urls = nullptr;
};

// The main window's builder of the page: a fresh model over the desktop (autostart entry, region
// settings panel, appearance, trace) each time the page is shown.
PageBuilder settingsPageBuilder(SettingsPageParts parts);

}  // namespace tavik::app
