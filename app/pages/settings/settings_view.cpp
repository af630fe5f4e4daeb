/*
 * Builds the settings page from rows and groups, and keeps its controls in step with a
 * SettingsModel that the view owns. User actions go from a control to a model setter; the model
 * then emits `changed`, and refresh() writes the model's values back into the controls. Those
 * writes happen with signals blocked, so that they do not count as user actions. Showing the page
 * runs the model's appear() and refills the microphone picker. settingsPageBuilder ties the model
 * to the real ports.
 */
#include "app/pages/settings/settings_view.h"

#include "app/kit/buttons.h"
#include "app/kit/switch_paint.h"
#include "app/kit/typography.h"
#include "app/pages/kit/page_kit.h"
#include "app/pages/kit/web_addresses.h"
#include "app/pages/settings/launch_at_login.h"
#include "app/pages/settings/qt_local_file_opener.h"
#include "app/pages/settings/shortcut_field.h"
#include "app/shell/app_model_interface.h"
#include "platform/trace/trace_log.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace tavik::app {
namespace {

using Color = platform::DesignTokens::Color;

// The length is passed on because a string_view need not end in a zero byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The shared style of details, notes and footers: small, muted and wrapping.
QLabel* mutedText(const QString& text, QWidget* parent = nullptr) {
    auto* label = new kit::KitLabel(text, Color::macMuted, parent);
    label->setFont(kit::font(12));
    label->setWordWrap(true);
    return label;
}

QComboBox* picker(const QString& title) {
    // Made without a parent; the row that receives it takes it over.
    auto* box = new QComboBox;
    box->setAccessibleName(title);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

kit::MacButton* button(kit::ButtonStyle style, const char* text) { return new kit::MacButton(style, QString::fromUtf8(text)); }

SettingsRow* row(const char* title, QWidget* control, std::optional<kit::HelpTopic> help = std::nullopt) {
    return new SettingsRow(QString::fromUtf8(title), std::nullopt, std::nullopt, help, control);
}

kit::HelpTopic topic(const QString& id, const QString& title, const QString& body) { return {id, title, body}; }

}  // namespace

// ---- switch ----

SettingsSwitch::SettingsSwitch(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    // Being checkable makes a click flip the state and emit toggled(bool), which the page's
    // connections use.
    setCheckable(true);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed so that a layout does not stretch the drawn switch.
    setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole look comes from the checked and enabled states.
    kit::paintSwitch(p, QRectF(rect()), isChecked(), isEnabled());
}

// ---- row and group ----

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail, const std::optional<QString>& note,
                         const std::optional<kit::HelpTopic>& help, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(16);
    // At least 44 high, but never below what the control needs (a fixed minimum would squeeze it).
    line->addStrut(44 - 2 * 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleLabel = new kit::KitLabel(title, Color::macInk);
    titleLabel->setFont(kit::font(13));
    column->addWidget(headingTitle(titleLabel, help, this), 0, Qt::AlignLeft);
    if (detail) column->addWidget(mutedText(*detail, this));
    // The label is made even without a note and just hidden, so setNote() can fill it later
    // without touching the layout.
    note_ = mutedText(note.value_or(QString()), this);
    note_->setVisible(note.has_value());
    column->addWidget(note_);
    line->addLayout(column, 1);
    line->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    // The row becomes the control's parent and so deletes it with itself.
    control->setParent(this);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // controls keep their natural size
    line->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
}

void SettingsRow::setNote(const std::optional<QString>& note) {
    note_->setText(note.value_or(QString()));
    // An empty label is hidden, so it takes no space or spacing under the title.
    note_->setVisible(note.has_value());
}

void SettingsRow::setHelp(const kit::HelpTopic& help) {
    // A row built without help has no button to replace and stays without one.
    auto* old = findChild<kit::HelpButton*>();
    if (!old) return;
    // The button sits in the heading widget's layout rather than in the row's own, so the exchange
    // is made there.
    QWidget* heading = old->parentWidget();
    auto* next = new kit::HelpButton(help, heading);
    delete heading->layout()->replaceWidget(old, next);  // the old item is ours to delete
    // replaceWidget() takes the button out of the layout but does not delete it, so the widget and
    // its layout item are deleted separately.
    delete old;
}

SettingsGroup::SettingsGroup(const QString& title, const std::optional<kit::HelpTopic>& help,
                             std::vector<SettingsRow*> rows, QWidget* footer, QWidget* parent)
    : QWidget(parent), title_(title), stack_(new QVBoxLayout(this)), rows_(std::move(rows)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    // Kept in label_ because setHelp() later exchanges the whole label.
    label_ = new SectionLabel(title, help, nullptr, this);
    stack_->addWidget(label_);
    auto* background = new GroupBackground(this);
    auto* list = new QVBoxLayout(background);
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(0);
    bool first = true;
    for (SettingsRow* r : rows_) {
        // Dividers go between rows only: four rows get three.
        if (!first) list->addWidget(new RowDivider(16, background));
        first = false;
        // Adding the row to this layout makes the background its parent, so the group owns its
        // rows.
        list->addWidget(r);
    }
    stack_->addWidget(background);
    if (footer) {
        footer->setContentsMargins(2, 0, 2, 0);
        stack_->addWidget(footer);
    }
}

void SettingsGroup::setHelp(const std::optional<kit::HelpTopic>& help) {
    // The label is rebuilt from the kept title, so help can be added, changed or taken away.
    auto* next = new SectionLabel(title_, help, nullptr, this);
    delete stack_->replaceWidget(label_, next);  // the old item is ours to delete
    delete label_;
    // Without this the next setHelp() would work on the deleted label.
    label_ = next;
}

QWidget* settingsFooter(const QString& text) { return mutedText(text); }

// ---- version and updates ----

UpdateSection::UpdateSection(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* version = new kit::KitLabel(q(model.versionText()), Color::macMuted);
    version->setFont(kit::font(13));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    check_ = button(kit::ButtonStyle::secondary, "立即检查");
    // The switches start unchecked; refresh() at the end of the constructor gives them the
    // updater's values.
    checks_ = new SettingsSwitch(QString::fromUtf8("自动检查更新"));
    downloads_ = new SettingsSwitch(QString::fromUtf8("自动下载并安装更新"));
    checkRow_ = row("检查更新", check_);
    std::vector<SettingsRow*> rows = {row("版本", version), checkRow_, row("自动检查更新", checks_),
                                      row("自动下载并安装更新", downloads_)};
    // Decided once, when the section is built: an address that turns up later gets its row when
    // the page is next built. The click asks the model again, so it opens the address then in
    // force.
    if (model.releaseNotes()) {
        auto* open = button(kit::ButtonStyle::quiet, "打开");
        connect(open, &QAbstractButton::clicked, this, [this] { model_.openReleaseNotes(); });
        notesRow_ = row("更新日志", open);
        rows.push_back(notesRow_);
    }
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(new SettingsGroup(QString::fromUtf8("版本与更新"), std::nullopt, rows, nullptr, this));
    connect(check_, &QAbstractButton::clicked, this, [this] { model_.check(); });
    // toggled also fires when code changes the switch, which is why refresh() blocks these two.
    connect(checks_, &QAbstractButton::toggled, this, [this](bool on) { model_.setAutomaticallyChecks(on); });
    connect(downloads_, &QAbstractButton::toggled, this, [this](bool on) { model_.setAutomaticallyDownloads(on); });
    refresh();
}

void UpdateSection::refresh() {
    // Runs on each change of the model, so the button turns grey while a check is under way if the
    // updater then reports that it cannot check.
    check_->setEnabled(model_.checkEnabled());
    const auto note = model_.updateNote();
    checkRow_->setNote(note ? std::optional<QString>(q(*note)) : std::nullopt);
    // Without the blockers setChecked() would emit toggled and write the value just read back to
    // the updater. They last until the function returns.
    const QSignalBlocker a(checks_), b(downloads_);
    checks_->setChecked(model_.automaticallyChecks());
    checks_->setEnabled(model_.automaticChecksEnabled());
    downloads_->setChecked(model_.automaticallyDownloads());
    // Read again here because this switch also depends on automatic checks being on.
    downloads_->setEnabled(model_.automaticDownloadsEnabled());
}

// ---- the page content ----

namespace {
kit::HelpTopic shortcutsTopic(const SettingsModel& model) {
    // The text depends on the record mode, so it has to be made again when that changes.
    return topic("shortcuts", QString::fromUtf8("快捷键"), q(model.shortcutsHelp()));
}
// A shortcut row's help: the action's usage hint in the current record mode.
kit::HelpTopic shortcutTopic(const SettingsModel& model, VoiceAction action) {
    const QString title = q(action.title());
    // The action's raw value is part of the id, which gives each row's topic an id of its own.
    return topic("shortcut-" + q(action.rawValue()), title, q(model.usageHint(action)));
}
}  // namespace

SettingsView::SettingsView(std::unique_ptr<SettingsModel> model, AppModelInterface& app, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // The parameter `model` is empty after the move above, so the code below goes through the
    // member.
    SettingsModel& m = *model_;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(28);
    stack->setAlignment(Qt::AlignTop);

    // 1. Shortcuts.
    std::vector<SettingsRow*> rows;
    // The rows follow the order of allCases; refresh() relies on this when it pairs row i with
    // case i.
    for (VoiceAction::Case c : VoiceAction::allCases) {
        VoiceAction action(c);
        auto* field = new ShortcutField(app, action, false);
        fields_.push_back(field);
        rows.push_back(new SettingsRow(q(action.title()), std::nullopt, std::nullopt, shortcutTopic(m, action), field));
    }
    shortcutRows_ = rows;
    auto* footer = new QWidget;
    auto* footerStack = new QVBoxLayout(footer);
    footerStack->setContentsMargins(0, 0, 0, 0);
    footerStack->setSpacing(6);
    // Starts empty; refresh() fills it and hides it while there is no note.
    shortcutNote_ = new kit::KitLabel(QString(), Color::macInk, footer);
    shortcutNote_->setFont(kit::font(12));
    shortcutNote_->setWordWrap(true);
    footerStack->addWidget(shortcutNote_);
    auto* resetLine = new QHBoxLayout;
    resetLine->addStretch(1);
    auto* reset = button(kit::ButtonStyle::quiet, "恢复默认");
    connect(reset, &QAbstractButton::clicked, this, [this] { model_->resetShortcuts(); });
    resetLine->addWidget(reset);
    footerStack->addLayout(resetLine);
    // Remembers the mode the help texts were built for, so refresh() rebuilds them only when the
    // mode differs.
    helpMode_ = m.recordMode();
    // This group has to stay first in groups_, because refresh() finds it with front().
    groups_.push_back(new SettingsGroup(QString::fromUtf8("快捷键"), shortcutsTopic(m), rows, footer));

    // 2. Recording.
    recordMode_ = picker(QString::fromUtf8("录音方式"));
    // The items follow allCases, so a chosen index leads straight back to its case. refresh()
    // selects index 1 for hold and 0 otherwise, so a change of that order must be made there as
    // well.
    for (RecordMode::Case c : RecordMode::allCases) recordMode_->addItem(q(RecordMode(c).detail()));
    // activated comes from the user's choice and not from setCurrentIndex(), so showing a value
    // does not store it.
    connect(recordMode_, &QComboBox::activated, this,
            [this](int i) { model_->setRecordMode(RecordMode::allCases[static_cast<std::size_t>(i)]); });
    microphone_ = picker(QString::fromUtf8("麦克风"));
    // The model has no devices before appear(), so at first only the follow-the-system row is
    // there.
    fillMicrophones();
    connect(microphone_, &QComboBox::activated, this, [this](int i) { model_->chooseMicrophoneRow(i); });
    chimes_ = new SettingsSwitch(QString::fromUtf8("提示音"));
    connect(chimes_, &QAbstractButton::toggled, this, [this](bool on) { model_->setChimes(on); });
    groups_.push_back(new SettingsGroup(
        QString::fromUtf8("录音"), std::nullopt,
        {row("录音方式", recordMode_), row("麦克风", microphone_),
         row("提示音", chimes_,
             topic("chimes", QString::fromUtf8("提示音"), QString::fromUtf8("开始、结束录音时轻响一声，音量跟随系统")))},
        nullptr));

    // 3. Voice.
    tidy_ = new SettingsSwitch(QString::fromUtf8("语音自动整理"));
    // clicked rather than toggled: it stands for the user's action alone and carries the state the
    // click asked for.
    connect(tidy_, &QAbstractButton::clicked, this, [this](bool on) {
        model_->setVoiceTidy(on);
        refresh();  // on stays off until the consent is stored
    });
    tidyLevel_ = picker(QString::fromUtf8("整理程度"));
    tidyLevel_->addItem(QString::fromUtf8("轻整理"));
    tidyLevel_->addItem(QString::fromUtf8("书面整理"));
    // The index follows the two items added above: 0 is light, 1 is written.
    connect(tidyLevel_, &QComboBox::activated, this, [this](int i) {
        model_->setTidyLevel(i == 1 ? SettingsModel::TidyLevel::written : SettingsModel::TidyLevel::light);
    });
    groups_.push_back(new SettingsGroup(
        QString::fromUtf8("语音"), std::nullopt,
        {row("语音自动整理", tidy_),
         row("整理程度", tidyLevel_,
             topic("voice-tidy-level", QString::fromUtf8("整理程度"),
                   QString::fromUtf8("去掉口头禅、处理改口、加标点。书面整理还会把插话移出正文、把要紧的放前面。")))},
        nullptr));

    // 4. Translation.
    target_ = picker(QString::fromUtf8("译成"));
    // Each language by its own name, or by its Chinese one where no installed font has its script.
    for (const auto& language : platform::TavikSettings::targetLanguages())
        target_->addItem(kit::drawableName(q(language.name), q(language.chinese), target_->font()), q(language.id));
    // The choice goes by the id kept as item data, so the displayed name can be either of the
    // language's two.
    connect(target_, &QComboBox::activated, this,
            [this](int i) { model_->chooseTargetLanguage(target_->itemData(i).toString().toStdString()); });
    groups_.push_back(new SettingsGroup(QString::fromUtf8("翻译"), std::nullopt, {row("译成", target_)}, nullptr));

    // 5. Language.
    auto* region = button(kit::ButtonStyle::secondary, "在桌面设置里更改…");
    // The result is ignored: when no panel is installed, the click does nothing.
    connect(region, &QAbstractButton::clicked, this, [this] { model_->openRegionSettings(); });
    groups_.push_back(new SettingsGroup(
        QString::fromUtf8("语言"),
        topic("settings-language", QString::fromUtf8("语言"),
              QString::fromUtf8("跟随系统语言；可在桌面设置的「地区与语言」里更改。识别时自动判断你说的是哪种语言。")),
        {row("界面语言", region)}, nullptr));

    // 6. General.
    appearance_ = picker(QString::fromUtf8("外观"));
    // The item data are the stored values, which showAppearance() looks up again.
    appearance_->addItem(QString::fromUtf8("跟随系统"), "system");
    appearance_->addItem(QString::fromUtf8("浅色"), "light");
    appearance_->addItem(QString::fromUtf8("深色"), "dark");
    connect(appearance_, &QComboBox::activated, this,
            [this](int i) { model_->setAppearance(appearance_->itemData(i).toString().toStdString()); });
    launch_ = new SettingsSwitch(QString::fromUtf8("登录时打开 TavikKey"));
    // The model reads the real entry back and announces it, so a failed change flips the switch
    // back in refresh().
    connect(launch_, &QAbstractButton::toggled, this, [this](bool on) { model_->setLaunchAtLogin(on); });
    groups_.push_back(new SettingsGroup(QString::fromUtf8("通用"), std::nullopt,
                                        {row("外观", appearance_), row("登录时打开 TavikKey", launch_)}, nullptr));

    // 7. Version and updates.
    update_ = new UpdateSection(m);

    // 8. Privacy.
    auto* privacy = button(kit::ButtonStyle::quiet, "打开");
    connect(privacy, &QAbstractButton::clicked, this, [this] { model_->openPrivacy(); });
    auto* terms = button(kit::ButtonStyle::quiet, "打开");
    connect(terms, &QAbstractButton::clicked, this, [this] { model_->openTerms(); });
    // Kept in a member because refresh() enables it according to the sign-in and the account's
    // busy state.
    remove_ = button(kit::ButtonStyle::quiet, "删除…");
    connect(remove_, &QAbstractButton::clicked, this, [this] { model_->removeLocalData(); });
    // Held in a local until the update section has its place in the stack; groups_ would otherwise
    // put it too early.
    auto* privacyGroup = new SettingsGroup(
        QString::fromUtf8("隐私与许可"), std::nullopt,
        {row("隐私政策", privacy), row("服务条款", terms), row("删除本机记录", remove_)},
        settingsFooter(QString::fromUtf8("录音只用来转成文字，转写完即删除；历史记录、用量和我的词只存在这台电脑"
                                         "上，按账号分开存，退出登录不会删除。")));

    // groups_ holds the first six groups here. The update section is a widget of its own type, so
    // it is added by hand between them and the privacy group.
    for (std::size_t i = 0; i < groups_.size(); ++i) stack->addWidget(groups_[i]);
    stack->addWidget(update_);
    stack->addWidget(privacyGroup);
    groups_.push_back(privacyGroup);

    // Connected last, because refresh() touches every control made above, the update section
    // included. The direct call below then shows the first values.
    bag_.push_back(m.changed.connect([this] { refresh(); }));
    refresh();
}

// Ends the subscription before the members go, so a late change cannot call refresh() on a view
// half taken down.
SettingsView::~SettingsView() { bag_.clear(); }

void SettingsView::fillMicrophones() {
    // Clearing and adding move the current index, which would otherwise send signals.
    const QSignalBlocker block(microphone_);
    microphone_->clear();
    // Comes first to match the model's rows: 0 follows the system and device i is row i + 1. The
    // selection is lost here, so refresh() has to follow.
    microphone_->addItem(q(SettingsModel::followSystemMicrophone));
    for (const auto& mic : model_->microphones()) microphone_->addItem(q(mic.name), q(mic.id));
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // appear() asks for the microphones and emits `changed`, so refresh() already runs once while
    // the picker still has its old items. The picker is then refilled, and the second refresh()
    // selects the right row in the new list.
    model_->appear();
    fillMicrophones();
    refresh();
}

bool SettingsView::event(QEvent* event) {
    // The base class handles the event first and its answer is returned unchanged. The test of
    // appearance_ below covers a palette change that arrives before the picker exists.
    const bool handled = QWidget::event(event);
    // An appearance was applied, whoever chose it (the top bar's menu, this picker): the picker
    // shows the stored choice at once, as a page built now would.
    if (event->type() == QEvent::ApplicationPaletteChange && appearance_) showAppearance();
    return handled;
}

void SettingsView::showAppearance() {
    const QSignalBlocker block(appearance_);
    // The model returns one of the three values used as item data, so the lookup finds a row.
    appearance_->setCurrentIndex(appearance_->findData(q(model_->appearance())));
}

void SettingsView::refresh() {
    SettingsModel& m = *model_;
    if (helpMode_ != m.recordMode()) {
        // The record mode changed (here, from the menu or in another window): every shortcut help
        // tells the new way to use it.
        helpMode_ = m.recordMode();
        // The group's own help describes the record mode too, so it is exchanged along with the
        // rows' help.
        groups_.front()->setHelp(shortcutsTopic(m));
        for (std::size_t i = 0; i < shortcutRows_.size(); ++i)
            shortcutRows_[i]->setHelp(shortcutTopic(m, VoiceAction(VoiceAction::allCases[i])));
    }
    const auto note = m.shortcutNote();
    shortcutNote_->setText(note ? q(*note) : QString());
    // Hidden when empty, so that only the reset button is left in the footer.
    shortcutNote_->setVisible(note.has_value());

    // The blockers last to the end of the function. Without them setting launch_, for example,
    // would emit toggled, write the autostart entry and, through `changed`, enter refresh() again.
    const QSignalBlocker a(recordMode_), b(microphone_), c(chimes_), d(tidy_), e(tidyLevel_), f(target_), g(launch_);
    recordMode_->setCurrentIndex(m.recordMode() == RecordMode::hold ? 1 : 0);
    // A stored microphone that is not connected has no row; -1 leaves the picker without a
    // selection instead of showing another device.
    microphone_->setCurrentIndex(m.microphoneRow().value_or(-1));
    chimes_->setChecked(m.chimes());
    tidy_->setChecked(m.voiceTidy());
    // Signed out, the switch shows off and is disabled, and so is the level picker below.
    tidy_->setEnabled(m.voiceTidyEnabled());
    tidyLevel_->setCurrentIndex(m.tidyLevel() == SettingsModel::TidyLevel::written ? 1 : 0);
    tidyLevel_->setEnabled(m.tidyLevelEnabled());
    // An id that matches no item gives -1 and so an empty selection.
    target_->setCurrentIndex(target_->findData(q(m.targetLanguage())));
    showAppearance();
    launch_->setChecked(m.launchAtLogin());
    remove_->setEnabled(m.removeLocalDataEnabled());
    // The section sets its own controls and blocks its own switches.
    update_->refresh();
}

QWidget* settingsPage(std::unique_ptr<SettingsModel> model, AppModelInterface& app) {
    // The view takes the model, so each page carries its own model and ends it with itself.
    return new PageScaffold(QString::fromUtf8("设置"), std::nullopt, std::nullopt, nullptr,
                            new SettingsView(std::move(model), app));
}

PageBuilder settingsPageBuilder(SettingsPageParts parts) {
    // The lambda keeps a copy of the parts and makes a fresh model at each call. The updater and
    // the opener are held as plain pointers, so they must outlive the pages built.
    return [parts](const PageContext& context) -> QWidget* {
        // Both launch functions capture this path by value, so the entry is tested and written for
        // the same executable.
        const std::filesystem::path executable = QCoreApplication::applicationFilePath().toStdString();
        // Designated initializers have to keep the order in which Ports declares its members. The
        // app model and its account are bound by reference and must outlive the page.
        auto model = std::make_unique<SettingsModel>(SettingsModel::Ports{
            .app = context.model,
            .account = context.model.account(),
            .standard = parts.standard,
            .microphones = parts.microphones,
            .launchAtLogin = [executable] { return LaunchAtLogin::isEnabled(executable); },
            .setLaunchAtLogin = [executable](bool on) { return LaunchAtLogin::setEnabled(on, executable); },
            .applyAppearance =
                [](std::string_view raw) { kit::MacAppearance::apply(kit::MacAppearance::fromStored(raw)); },
            .openRegionSettings = [] { return startRegionSettings(); },
            .updater = parts.updater,
            .urls = parts.urls,
            .privacyPage = WebAddresses::privacyPage(),
            .termsPage = WebAddresses::termsPage(),
            .note = [](std::string_view line) { platform::TraceLog::note(line); },
        });
        return settingsPage(std::move(model), context.model);
    };
}

}  // namespace tavik::app
