// The application's one model of the cloud account: who is signed in (kept in step with the local
// partition), the route, the sign-in flows (embedded page, Google in the browser, the native
// identity sign-in with its invite loop), the consent prompts and their sync, and sign-out with
// the removal of this computer's records. It never talks to the network itself: every service
// call is a Cloud::run whose continuation comes back on the main executor. Main thread only.
#pragma once

#include "app/shell/account_model_interface.h"
#include "app/shell/app_events.h"
#include "app/shell/browser_auth_session.h"
#include "app/shell/system_prompt.h"
#include "app/shell/url_opener.h"
#include "app/shell/web_login_session.h"
#include "cloud/service/cloud.h"
#include "os/dispatch/clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavik::app {

// Why a sign-in failed: the service's answer (or the boundary's), or a step of our own.
struct SignInError {
    struct Local {
        std::string description;
        bool operator==(const Local&) const = default;
    };
    std::variant<cloud::CloudError, Local> error;

    std::string describe() const;
    bool operator==(const SignInError&) const = default;
};

// The PKCE and nonce helpers of the sign-in flows.
namespace pkce {
// base64url of `bytes` without padding.
std::string base64Url(const std::vector<std::uint8_t>& bytes);
// base64url (no padding) of the SHA-256 of the verifier's bytes: the S256 challenge.
std::string challenge(const std::string& verifier);
// Lowercase hex of the SHA-256 of the text's bytes.
std::string sha256Hex(const std::string& text);
}  // namespace pkce

class AccountModel final : public AccountModelInterface {
public:
    // n random bytes, or none when the source failed.
    using RandomSource = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t)>;

    struct Ports {
        cloud::Cloud& cloud;
        SystemPrompt& prompts;
        UrlOpener& urls;
        WebLoginSession& web;
        BrowserAuthSession& browser;
        AppEvents& events;
        os::dispatch::Clock& clock;
        RandomSource random;         // empty: the system's secure generator
        std::string privacyAddress;  // the AI prompt's privacy link
    };

    explicit AccountModel(Ports ports);
    ~AccountModel() override;

    void refresh() override;
    void refreshIfStale() override;
    void signInWithGoogle() override;
    void signInWithWeb() override;
    void askAiPermission(bool returnFocus, std::function<void(bool)> done) override;
    void setAiProcessing(bool on) override;
    void confirmSignOut() override;
    void signOut(bool erase) override;
    void openAgeConfirmation() override;
    void answerTidyConsent(bool agreed, const std::string& userId) override;
    bool deliverCallback(const std::string& url) override;

    void removeLocalData() override;
    // The service's sign-in with an identity token; asks for an invite code when the service
    // needs one, until the user gives up.
    void nativeSignIn(bind::IdentityGrant grant, std::optional<std::string> inviteCode);

    // The user-visible text of a failed sign-in.
    static std::string loginMessage(const SignInError& error);
    // "其中部分内容会由 " + the recipients listed + " 处理。"; none for no recipients.
    static std::optional<std::string> recipientsLine(const std::vector<bind::AiRecipient>& recipients,
                                                     const std::string& localeId);
    static std::string regionName(bind::AiRegion region);
    // The model's alerts.
    static Prompt signOutPrompt();
    static Prompt inviteCodePrompt(const std::string& email);
    static Prompt aiProcessingPrompt(const std::optional<std::string>& recipients, const std::string& privacyAddress);

    // No service call of this model is still on its way back (tests wait for it before ending).
    bool settled() const { return *inFlight_ == 0; }

private:
    using Weak = std::weak_ptr<bool>;
    template <class F>
    auto guarded(F f) {
        return [alive = Weak(alive_), f = std::move(f)](auto&&... args) mutable {
            if (alive.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    // Cloud::run and Cloud::refreshRoute, counted while on their way.
    template <class T, class Op, class Done>
    void call(Op op, Done done) {
        ++*inFlight_;
        ports_.cloud.run<T>(std::move(op), [count = inFlight_, done = std::move(done)](cloud::CloudOutcome<T> r) mutable {
            --*count;
            done(std::move(r));
        });
    }
    template <class Done>
    void detectRoute(Done done) {
        ++*inFlight_;
        ports_.cloud.refreshRoute([count = inFlight_, done = std::move(done)](bind::Route r) mutable {
            --*count;
            done(r);
        });
    }

    void loadAiProcessing();
    void checkRoute();
    void syncConsentIfDecided();
    void signedIn(const bind::AccountInfo& account, const std::string& via);
    void fail(const std::string& prefix, const SignInError& error);
    void webLoginContinue(const std::string& state, const std::string& verifier, const std::string& url);
    void googleContinue(std::string state, std::string verifier, std::string nonce, std::string authorizeUrl,
                        std::string redirectUri);
    void nativeAttempt(bind::IdentityGrant grant, std::optional<std::string> inviteCode);
    void askInviteCode(const std::string& email, std::function<void(std::optional<std::string>)> done);
    void finishSignOut(bool erase, const std::string& partition);
    std::optional<std::string> token(std::size_t bytes);

    Ports ports_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
    std::optional<std::int64_t> routeCheckedAt_;
    std::string observer_;
    os::observe::Subscription activeObserver_;
};

}  // namespace tavik::app
