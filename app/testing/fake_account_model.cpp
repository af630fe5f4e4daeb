/*
 * Records calls as text and publishes simple field changes, so tests can check both the requests
 * and the resulting state.
 */
#include "app/testing/fake_account_model.h"

namespace tavik::app {

void FakeAccountModel::askAiPermission(bool returnFocus, std::function<void(bool)> done) {
    calls_.emplace_back(returnFocus ? "askAiPermission focus" : "askAiPermission");
    // Signed out, the answer is false whatever was scripted.
    const bool allowed = account_->has_value() && aiAnswer_;
    if (allowed) publish(aiProcessing_, true);
    done(allowed);
}

void FakeAccountModel::setAiProcessing(bool on) {
    calls_.emplace_back(on ? "setAiProcessing on" : "setAiProcessing off");
    if (!account_->has_value()) return;
    if (on) {
        // Leaves two entries, "setAiProcessing on" then "askAiPermission"; processing is not
        // switched on if the scripted answer is false.
        askAiPermission(false, [](bool) {});
    } else {
        publish(aiProcessing_, false);
    }
}

void FakeAccountModel::signOut(bool erase) {
    calls_.emplace_back(erase ? "signOut erase" : "signOut keep");
    // While busy, the call is recorded but changes nothing.
    if (*busy_) return;
    publish(account_, std::nullopt);
    publish(aiProcessing_, false);
    publish(status_, erase ? "已退出，这台电脑上的记录已删除。" : "已退出。记录留在这台电脑上，下次登录同一账号原样回来。");
}

void FakeAccountModel::answerTidyConsent(bool agreed, const std::string& userId) {
    calls_.push_back(std::string("answerTidyConsent ") + (agreed ? "yes " : "no ") + userId);
}

bool FakeAccountModel::deliverCallback(const std::string& url) {
    calls_.push_back("deliverCallback " + url);
    return callbackTaken_;
}

void FakeAccountModel::setSignedIn(std::optional<std::string> userId) {
    if (!userId) {
        publish(account_, std::nullopt);
        return;
    }
    publish(account_, bind::AccountInfo{*userId, "s-" + *userId, *userId + "@example.com"});
}

}  // namespace tavik::app
