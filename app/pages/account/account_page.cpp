/*
 * Builds the account page's widgets once, with empty values, and from then on only refills them.
 * sync() is the single place that copies the model and the per-user settings into the widgets; it
 * runs at the end of construction and again on each change the account model reports. User actions
 * go the other way, to the model, the page opener or the browser, and their results come back
 * through that same change signal. Which parts are visible depends on whether the model holds an
 * account.
 */
#include "app/pages/account/account_page.h"

#include "app/kit/buttons.h"
#include "app/kit/typography.h"
#include "app/pages/kit/controlled_switch.h"
#include "app/pages/kit/page_kit.h"
#include "app/kit/spaced_label.h"
#include "app/pages/kit/web_addresses.h"
#include "app/shell/account_model_interface.h"
#include "app/shell/app_model_interface.h"
#include "platform/design/design_tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavik::app {

using Color = platform::DesignTokens::Color;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* label(const QString& text, const kit::Pair& ink, double size, QFont::Weight weight = QFont::Normal) {
    return pageLabel(text, ink, kit::font(size, weight));  // e-mails, ids and status texts come from outside
}

// A label at the leading edge, the value at the trailing edge.
QWidget* valueRow(const QString& name, QLabel* value) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label(name, Color::macMuted, 13));
    h->addStretch(1);
    h->addWidget(value);
    return row;
}

QWidget* hairline() {
    auto* line = new Hairline;  // across the card's content, as far as the rows below reach
    line->setObjectName("account-divider");
    return line;
}

}  // namespace

// The order of the tests decides. AI processing being on wins whatever the permission says, and
// the "not yet allowed" line needs both a signed-in user and an undecided permission. Everything
// else gets the last line, so (false, false, undecided) reads as withdrawn.
std::string accountExplanation(bool aiProcessing, bool signedIn, AiPermission permission) {
    if (aiProcessing) return "翻译、回复建议、存到 Tavik、语音会把选中内容交给 AI 处理。关掉即撤回同意。";
    if (signedIn && permission == AiPermission::undecided)
        return "还没允许：第一次用语音、改一改、帮我写或存到 Tavik 时会先问你。";
    return "已撤回同意：翻译、回复建议、存到 Tavik 和语音转写都不能用。打开时会先请你确认。";
}

// The functions look the setting up when called and hold no copy, so each redraw sees the current
// value for that user. Passing other functions to the constructor replaces the stored settings.
AccountPage::Settings AccountPage::Settings::stored() {
    return {
        .aiPermission = [](const std::string& user) { return platform::TavikSettings::aiPermission(user); },
        .voiceTidy = [](const std::string& user) { return platform::TavikSettings::voiceTidy(user); },
    };
}

// `open` is copied into the button handlers, but `account` and `opener` are kept by reference and
// must outlive the page.
AccountPage::AccountPage(AccountModelInterface& account, UrlOpener& opener, std::function<void(MainPage)> open,
                         Settings settings, QWidget* parent)
    : QWidget(parent), account_(account), settings_(std::move(settings)) {
    setObjectName("AccountPage");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // One container for everything that needs an account, so a single setVisible in sync() hides
    // both cards and the buttons. The status line is added outside it and can still show a message
    // when nobody is signed in.
    signedInBlocks_ = new QWidget;
    auto* blocks = new QVBoxLayout(signedInBlocks_);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(16);

    // The account card.
    auto* who = new QWidget;
    auto* whoColumn = new QVBoxLayout(who);
    whoColumn->setContentsMargins(0, 0, 0, 0);
    whoColumn->setSpacing(12);
    who_ = label({}, Color::macInk, 14, QFont::DemiBold);
    who_->setObjectName("account-signed-in");
    route_ = label({}, Color::macInk, 14, QFont::DemiBold);
    route_->setObjectName("account-route");
    whoColumn->addWidget(valueRow("已登录", who_));
    // Kept as a member because an unknown route hides the whole row, name included, and not just
    // the value.
    routeRow_ = valueRow("线路", route_);
    whoColumn->addWidget(routeRow_);
    accountCard_ = new Card(20, who);
    accountCard_->setObjectName("account-card");
    blocks->addWidget(accountCard_);

    // The privacy card.
    auto* privacy = new QWidget;
    auto* privacyColumn = new QVBoxLayout(privacy);
    privacyColumn->setContentsMargins(0, 0, 0, 0);
    privacyColumn->setSpacing(12);
    privacyColumn->addWidget(label("隐私与同意", Color::macInk, 13, QFont::DemiBold));
    aiSwitch_ = new ControlledSwitch("AI 处理");
    aiSwitch_->setObjectName("account-ai-switch");
    // The switch is set back from the model right after the request. If the user turns it on and
    // the model still holds false, for example while consent is being asked for, it returns to off
    // even if no change is signalled.
    aiSwitch_->onToggle = [this](bool on) {
        account_.setAiProcessing(on);
        aiSwitch_->setValue(*account_.aiProcessing());  // only what the model holds
    };
    privacyColumn->addWidget(aiSwitch_);
    explanation_ = label({}, Color::macMuted, 12);
    explanation_->setObjectName("account-explanation");
    explanation_->setWordWrap(true);
    privacyColumn->addWidget(explanation_);
    privacyColumn->addWidget(hairline());
    auto* tidyRow = new QHBoxLayout;
    tidyRow->addWidget(label("语音自动整理", Color::macInk, 13));
    tidyRow->addStretch(1);
    tidy_ = label({}, Color::macMuted, 13);
    tidy_->setObjectName("account-tidy");
    tidyRow->addWidget(tidy_);
    tidyButton_ = new kit::MacButton(kit::ButtonStyle::quiet, "去设置");
    // Captures `open` by value, since the constructor's parameter is gone by the time the button
    // is clicked.
    QObject::connect(tidyButton_, &QPushButton::clicked, [open] { open(MainPage::settings); });
    tidyRow->addWidget(tidyButton_);
    privacyColumn->addLayout(tidyRow);
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(label("个性化风格", Color::macInk, 13));
    styleRow->addStretch(1);
    styleButton_ = new kit::MacButton(kit::ButtonStyle::quiet, "查看与清除");
    QObject::connect(styleButton_, &QPushButton::clicked, [open] { open(MainPage::style); });
    styleRow->addWidget(styleButton_);
    privacyColumn->addLayout(styleRow);
    privacyCard_ = new Card(20, privacy);
    privacyCard_->setObjectName("account-privacy-card");
    blocks->addWidget(privacyCard_);

    // Sign-out and deletion.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    signOut_ = new kit::MacButton(kit::ButtonStyle::secondary, "退出登录…");
    // Only asks the model to confirm. The page changes nothing itself and redraws when the model
    // reports that the account is gone.
    QObject::connect(signOut_, &QPushButton::clicked, [this] { account_.confirmSignOut(); });
    deleteAccount_ = new kit::MacButton(kit::ButtonStyle::quiet, "注销账号…");
    // Deletion happens on the web, so the account model is not involved and the page stays as it
    // is.
    QObject::connect(deleteAccount_, &QPushButton::clicked,
                     [&opener] { WebAddresses::open(WebAddresses::accountPrivacy(), opener); });
    buttons->addWidget(signOut_);
    buttons->addWidget(deleteAccount_);
    buttons->addStretch(1);
    blocks->addLayout(buttons);
    column->addWidget(signedInBlocks_);

    status_ = new SpacedLabel({}, Color::macMuted, kit::font(12), 0);  // no few characters alone on a last line
    status_->setObjectName("account-status");
    column->addWidget(status_);
    column->addStretch(1);

    scaffold_ = new PageScaffold(title, std::nullopt,
                                 kit::HelpTopic{"account", "账号", "和手机上的 TavikKey 是同一个 Tavik 账号。"}, nullptr,
                                 content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // Subscribing alone draws nothing, so sync() is called once by hand to fill the empty labels.
    // The subscription is stored in a member because its handler uses `this`.
    subscriptions_.push_back(account_.changed().connect([this] { sync(); }));
    sync();
}

AccountPage::~AccountPage() = default;

void AccountPage::sync() {
    const auto& info = *account_.account();
    signedInBlocks_->setVisible(info.has_value());
    if (info) {
        // An account without an e-mail address is shown by its user id, so the row is never blank
        // for want of an address.
        who_->setText(q(info->email.empty() ? info->userId : info->email));
        const auto& route = *account_.route();
        routeRow_->setVisible(route.has_value());
        if (route) route_->setText(*route == bind::Route::cn ? "中国大陆" : "国际");
    }
    const bool ai = *account_.aiProcessing();
    aiSwitch_->setValue(ai);
    // Signed out, there is no user id to look up, so the permission counts as off and the settings
    // are not asked.
    const AiPermission permission = info ? settings_.aiPermission(info->userId) : AiPermission::off;
    explanation_->setText(q(accountExplanation(ai, info.has_value(), permission)));
    // `&&` stops at a missing account, so `info->userId` is read only when someone is signed in;
    // otherwise the state reads as not on.
    tidy_->setText(info && settings_.voiceTidy(info->userId) ? "已开启" : "未开启");
    // Blocks a second sign-out request while the model is busy; the next change redraws the
    // button.
    signOut_->setEnabled(!*account_.busy());
    const auto& status = *account_.status();
    status_->setVisible(status.has_value());
    // An absent status also clears the text, so an old message does not linger in the hidden
    // label.
    status_->setText(q(status.value_or("")));
}

// The returned builder holds `opener` by reference and can run many times, making a new page on
// each call. The page is created without a parent, so the caller has to place it in a widget tree.
PageBuilder accountPageBuilder(UrlOpener& opener) {
    return [&opener](const PageContext& context) -> QWidget* {
        return new AccountPage(context.model.account(), opener, context.open);
    };
}

}  // namespace tavik::app
