// The page a signed-out user meets: the mark at the top left and a centred card with the title,
// the subtitle and the sign-in choices (Google, browser), the progress row, the account model's
// last message and the legal note. Everything shown comes from the account model.
#pragma once

#include "os/observe/signal.h"

#include <QLabel>
#include <QWidget>

#include <vector>

namespace tavik::app {

class AccountModelInterface;
class UrlOpener;

namespace kit {
class MacButton;
}

// Shared with the onboarding's account step.
inline constexpr const char* signInSubtitle = "和手机上的 TavikKey 是同一个账号，我的词和设置都会跟着过来。";
inline constexpr const char* legalNoteText =
    "登录即表示你已满 18 周岁并同意[《用户协议》](terms)[《隐私政策》](privacy)。把内容交给 AI 处理前，会另外征求你的许可。";

// The legal note: the text's [title](target) links become anchors named by their targets;
// "terms" and "privacy" open the web site's pages, anything else opens nothing.
class LegalNote : public QLabel {
    Q_OBJECT

public:
    LegalNote(UrlOpener& opener, QWidget* parent = nullptr);
    // The note as rich text, links in `linkColor`; plain parts escaped.
    static QString html(const QString& markdown, const QColor& linkColor);
    // Opens the address behind an anchor.
    void openAnchor(const QString& anchor);

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
    UrlOpener& opener_;
};

class SignInChoices : public QWidget {
    Q_OBJECT

public:
    SignInChoices(AccountModelInterface& account, UrlOpener& opener, QWidget* parent = nullptr);
    kit::MacButton* googleButton() const { return google_; }
    kit::MacButton* webButton() const { return web_; }
    QWidget* progressRow() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    LegalNote* legalNote() const { return legal_; }
    // Return: the Google sign-in, unless one is running.
    void pressDefault();

private:
    void sync();
    AccountModelInterface& account_;
    kit::MacButton* google_;
    kit::MacButton* web_;
    QWidget* progress_;
    QLabel* status_;
    LegalNote* legal_;
    std::vector<os::observe::Subscription> subscriptions_;
};

class SignInPage : public QWidget {
    Q_OBJECT

public:
    SignInPage(AccountModelInterface& account, UrlOpener& opener, QWidget* parent = nullptr);
    SignInChoices* choices() const { return choices_; }
    QWidget* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeCard();
    QWidget* card_;
    SignInChoices* choices_;
};

}  // namespace tavik::app
