// An account model on paper for the shell's, the settings' and the pages' tests: it remembers
// every call, answers the AI prompt with a scripted answer, and moves its fields the way the real
// one does for the simple cases (signOut signs out, answering the prompt "allow" grants); tests
// set the rest through the setters.
#pragma once

#include "app/shell/account_model_interface.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakeAccountModel final : public AccountModelInterface {
public:
    // "refresh", "refreshIfStale", "signInWithGoogle", "signInWithWeb", "askAiPermission focus",
    // "askAiPermission", "setAiProcessing on", "setAiProcessing off", "confirmSignOut",
    // "signOut erase", "signOut keep", "openAgeConfirmation", "answerTidyConsent yes <user>",
    // "answerTidyConsent no <user>", "deliverCallback <url>", "removeLocalData", in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    void refresh() override { calls_.emplace_back("refresh"); }
    void refreshIfStale() override { calls_.emplace_back("refreshIfStale"); }
    void signInWithGoogle() override { calls_.emplace_back("signInWithGoogle"); }
    void signInWithWeb() override { calls_.emplace_back("signInWithWeb"); }
    void askAiPermission(bool returnFocus, std::function<void(bool)> done) override;
    void setAiProcessing(bool on) override;
    void confirmSignOut() override { calls_.emplace_back("confirmSignOut"); }
    void signOut(bool erase) override;
    void openAgeConfirmation() override { calls_.emplace_back("openAgeConfirmation"); }
    void answerTidyConsent(bool agreed, const std::string& userId) override;
    bool deliverCallback(const std::string& url) override;
    void removeLocalData() override { calls_.emplace_back("removeLocalData"); }

    // ---- the test's side ----
    // Signs in as `userId` (e-mail userId + "@example.com") or, with none, signs out.
    void setSignedIn(std::optional<std::string> userId);
    void setAccount(std::optional<bind::AccountInfo> account) { publish(account_, std::move(account)); }
    void setRoute(std::optional<bind::Route> route) { publish(route_, route); }
    void setBusy(bool busy) { publish(busy_, busy); }
    void setStatus(std::optional<std::string> status) { publish(status_, std::move(status)); }
    void setAiProcessingValue(bool on) { publish(aiProcessing_, on); }
    // What the AI prompt answers from now on (false until set); "allow" also grants.
    void setAiAnswer(bool allow) { aiAnswer_ = allow; }
    // What deliverCallback answers.
    void setCallbackTaken(bool taken) { callbackTaken_ = taken; }

private:
    std::vector<std::string> calls_;
    bool aiAnswer_ = false;
    bool callbackTaken_ = false;
};

}  // namespace tavik::app
