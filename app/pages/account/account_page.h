// The "账号" page: who is signed in and over which route, the AI-processing switch with the line
// that explains its state, voice tidy and writing-style rows, sign-out and account deletion on
// the web. No state of its own: everything is drawn from the account model and the settings.
#pragma once

#include "app/window/page_table.h"
#include "os/observe/subscription.h"
#include "platform/settings/tavik_settings.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace tavik::app {

class AccountModelInterface;
class ControlledSwitch;
class PageScaffold;
class UrlOpener;
namespace kit {
class MacButton;
}

using AiPermission = platform::TavikSettings::AiPermission;

// The line under the AI switch.
std::string accountExplanation(bool aiProcessing, bool signedIn, AiPermission permission);

class AccountPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "账号";

    // The per-user settings the page reads each time it draws; `stored()` reads TavikSettings.
    struct Settings {
        std::function<AiPermission(const std::string& userId)> aiPermission;
        std::function<bool(const std::string& userId)> voiceTidy;
        static Settings stored();
    };

    AccountPage(AccountModelInterface& account, UrlOpener& opener, std::function<void(MainPage)> open,
                Settings settings = Settings::stored(), QWidget* parent = nullptr);
    ~AccountPage() override;

    PageScaffold* scaffold() const { return scaffold_; }
    QWidget* accountCard() const { return accountCard_; }
    QLabel* signedInValue() const { return who_; }
    QLabel* routeValue() const { return route_; }
    QWidget* privacyCard() const { return privacyCard_; }
    ControlledSwitch* aiSwitch() const { return aiSwitch_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* tidyState() const { return tidy_; }
    kit::MacButton* tidyButton() const { return tidyButton_; }
    kit::MacButton* styleButton() const { return styleButton_; }
    kit::MacButton* signOutButton() const { return signOut_; }
    kit::MacButton* deleteAccountButton() const { return deleteAccount_; }
    QLabel* statusLabel() const { return status_; }

private:
    void sync();

    AccountModelInterface& account_;
    Settings settings_;
    std::vector<os::observe::Subscription> subscriptions_;
    PageScaffold* scaffold_;
    QWidget* signedInBlocks_;
    QWidget* accountCard_;
    QLabel* who_;
    QWidget* routeRow_;
    QLabel* route_;
    QWidget* privacyCard_;
    ControlledSwitch* aiSwitch_;
    QLabel* explanation_;
    QLabel* tidy_;
    kit::MacButton* tidyButton_;
    kit::MacButton* styleButton_;
    kit::MacButton* signOut_;
    kit::MacButton* deleteAccount_;
    QLabel* status_;
};

// The page table's builder; `opener` outlives every page.
PageBuilder accountPageBuilder(UrlOpener& opener);

}  // namespace tavik::app
