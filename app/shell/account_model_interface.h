// What the windows, pages, menu and dictation see of the account model: who is signed in, the
// route, whether an account operation runs, the last result text and the AI-processing grant,
// plus the operations they start. AccountModel is the real one; app/testing's FakeAccountModel
// stands in for it in tests. Main thread only.
#pragma once

#include "core/interface/client/records.h"
#include "os/observe/published.h"
#include "os/observe/signal.h"

#include <functional>
#include <optional>
#include <string>

namespace tavik::app {

class AccountModelInterface {
public:
    AccountModelInterface() = default;
    virtual ~AccountModelInterface() = default;
    AccountModelInterface(const AccountModelInterface&) = delete;
    AccountModelInterface& operator=(const AccountModelInterface&) = delete;

    // Re-reads the signed-in account from the cloud layer and aligns the local partition.
    virtual void refresh() = 0;
    // Re-detects the route unless that began less than 60 s ago.
    virtual void refreshIfStale() = 0;
    // Start a sign-in; each does nothing while busy.
    virtual void signInWithGoogle() = 0;
    virtual void signInWithWeb() = 0;
    // The AI-processing consent prompt; `done` gets true exactly when the user allowed while
    // still signed in. False at once when nobody is signed in or another prompt is showing.
    virtual void askAiPermission(bool returnFocus, std::function<void(bool)> done) = 0;
    // The settings switch of AI processing: on asks, off records off.
    virtual void setAiProcessing(bool on) = 0;
    // Asks before signing out (with the choice of erasing this computer's records).
    virtual void confirmSignOut() = 0;
    virtual void signOut(bool erase) = 0;
    // Opens the service's age-confirmation page in the browser.
    virtual void openAgeConfirmation() = 0;
    // Stores the voice-tidy answer of the user who saw the question; another user's is ignored.
    virtual void answerTidyConsent(bool agreed, const std::string& userId) = 0;
    // A sign-in callback address that reached this process from outside (the browser started our
    // scheme handler); true when a waiting Google sign-in took it.
    virtual bool deliverCallback(const std::string& url) = 0;
    // Asks, then deletes this computer's records of the signed-in user, who stays signed in.
    virtual void removeLocalData() = 0;

    // Published state: readers get and subscribe; only the model sets.
    os::observe::Published<std::optional<bind::AccountInfo>>& account() { return account_; }
    const os::observe::Published<std::optional<bind::AccountInfo>>& account() const { return account_; }
    os::observe::Published<std::optional<bind::Route>>& route() { return route_; }
    const os::observe::Published<std::optional<bind::Route>>& route() const { return route_; }
    os::observe::Published<bool>& busy() { return busy_; }
    const os::observe::Published<bool>& busy() const { return busy_; }
    // The last sign-in or sign-out result text.
    os::observe::Published<std::optional<std::string>>& status() { return status_; }
    const os::observe::Published<std::optional<std::string>>& status() const { return status_; }
    os::observe::Published<bool>& aiProcessing() { return aiProcessing_; }
    const os::observe::Published<bool>& aiProcessing() const { return aiProcessing_; }
    // Fired after any published field changed, and when a stored answer changed without one.
    os::observe::Signal<>& changed() { return changed_; }

protected:
    // Sets a published field and announces the model's change when it differed.
    template <class T, class V>
    void publish(os::observe::Published<T>& field, V&& value) {
        T next(std::forward<V>(value));
        if (next == *field) return;
        field.set(std::move(next));
        changed_.emit();
    }

    os::observe::Published<std::optional<bind::AccountInfo>> account_{std::nullopt};
    os::observe::Published<std::optional<bind::Route>> route_{std::nullopt};
    os::observe::Published<bool> busy_{false};
    os::observe::Published<std::optional<std::string>> status_{std::nullopt};
    os::observe::Published<bool> aiProcessing_{false};
    os::observe::Signal<> changed_;
};

}  // namespace tavik::app
