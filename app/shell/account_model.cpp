/*
 * Keeps the signed-in account, the route and the AI processing switch, and runs sign-in, sign-out,
 * consent and the erasing of local records. Service answers come back in callbacks that publish
 * state and status texts. Web sign-in goes from random tokens through route detection and the
 * login page to completeLogin; Google sign-in goes through the browser to an identity token and on
 * into nativeSignIn, which may ask for an invite code and try again. These flows and sign-out
 * share busy_: they return at once while it is set, so a path that ends must clear it before
 * another can start.
 */
#include "app/shell/account_model.h"

#include "core/interface/client/bindings.h"
#include "os/crypto/crypto.h"
#include "os/dispatch/executor.h"
#include "os/locale/calendar.h"
#include "os/locale/list_format.h"
#include "platform/account/account_keychain.h"
#include "platform/account/local_account.h"
#include "platform/activation/account_activation.h"
#include "platform/relay/group_mailbox.h"
#include "platform/settings/tavik_settings.h"
#include "platform/trace/trace_log.h"

#include <utility>

namespace tavik::app {

using cloud::CloudOutcome;
using platform::TraceLog;
using Service = bind::TavikServiceProtocol;

namespace {

// Age in milliseconds from which refreshIfStale detects the route again: at 59,999 the last check
// still counts, at 60,000 it does not.
constexpr std::int64_t kRouteStaleMs = 60'000;

// Runs a service call that answers nothing, as a Bool outcome.
template <class R>
CloudOutcome<bool> asDone(R&& result) {
    // Failure travels as the error and success as true, so callers test the outcome itself; a
    // contained false never occurs.
    if (!result) return base::failure(std::forward<R>(result).error());
    return true;
}

// Short problem category for the trace lines of the consent calls, where the sign-in and sign-out
// paths record the full description instead.
std::string problemName(const cloud::CloudError& error) {
    return cloud::CloudProblems::rawValue(cloud::CloudProblems::of(error));
}

// An address the sign-in can show or open: an absolute https address with a host.
bool isAuthorizeAddress(const std::string& text) {
    const UrlParts parts = splitUrl(text);
    return parts.scheme == "https" && !parts.host.empty() && isOpenableUrl(text);
}

// Wraps a finding made here as a service Rejected error, so that fail treats a bad address like an
// answer from the service. A SignInError::Local would instead get the general "try later" text
// from loginMessage.
SignInError rejected(std::string detail) {
    return SignInError{cloud::CloudError(bind::ServiceError{bind::ServiceError::Rejected{std::move(detail)}})};
}

// For two spaces, "AB12" and a newline, first is 2 and the last kept index is 5, so 5 - 2 + 1 = 4
// characters remain. Text of nothing but whitespace gives an empty string, which askInviteCode
// treats as no code.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Text for the trace log, not for the user; the user sees loginMessage. The error holds either a
// CloudError or a Local, so the second std::get relies on the first test having failed.
std::string SignInError::describe() const {
    if (const auto* e = std::get_if<cloud::CloudError>(&error)) return cloud::describe(*e);
    return std::get<Local>(error).description;
}

namespace pkce {

// Encodes without '=' padding and with '-' and '_' for the last two values, so the result can
// stand in a URL without escaping. Three bytes become four characters; a tail of one byte becomes
// two and a tail of two becomes three.
std::string base64Url(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The exact output length, rounded up: 32 bytes give 130 / 3 = 43 characters and 16 bytes give
    // 66 / 3 = 22.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. After the loop i stands on the first byte not yet encoded.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // The lone byte sits in the top 8 of 24 bits, so the second character carries its last two
    // bits followed by zeros. The byte 0xFF gives the indexes 63 and 48, which is "_w".
    if (bytes.size() - i == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        // Sixteen bits fill two characters and four bits of a third, whose low two bits stay zero.
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// The S256 challenge of PKCE. The hash runs over the characters of the encoded verifier, not over
// the random bytes behind it, because the verifier is later sent as that text. The 32-byte digest
// always encodes to 43 characters.
std::string challenge(const std::string& verifier) {
    const auto digest = os::crypto::sha256(verifier);
    return base64Url(std::vector<std::uint8_t>(digest.begin(), digest.end()));
}

// Lower-case hex, 64 characters for the 32-byte digest. signInWithGoogle puts this form of the
// nonce into the authorize request, while the plain nonce is kept for the grant.
std::string sha256Hex(const std::string& text) {
    const auto digest = os::crypto::sha256(text);
    return os::crypto::lower_hex(digest.data(), digest.size());
}

}  // namespace pkce

// The order matters: the account is set first because loadAiProcessing, checkRoute and
// syncConsentIfDecided all read it. Local data is activated or locked to match before the
// observers are connected.
AccountModel::AccountModel(Ports ports) : ports_(std::move(ports)) {
    // Callers may supply their own random source; without one the system's is used. An empty
    // std::function would throw when token calls it.
    if (!ports_.random) ports_.random = [](std::size_t n) { return os::crypto::random_bytes(n); };
    auto account = ports_.cloud.account();
    account_.set(account);
    if (account) {
        platform::AccountActivation::activate(account->userId);
    } else {
        platform::LocalAccount::lock();
    }
    loadAiProcessing();
    // A change of the keychain account arrives through the group mailbox and leads to a full
    // refresh on the main executor.
    observer_ = platform::GroupMailbox::observe(platform::AccountKeychain::changed, os::dispatch::main_executor(),
                                                guarded([this] { refresh(); }));
    if (*account_) checkRoute();
    activeObserver_ = ports_.events.becameActive().connect(guarded([this] { syncConsentIfDecided(); }));
}

// The mailbox registration is held by its id and has to be removed by hand; an empty id means
// there is nothing to remove.
AccountModel::~AccountModel() {
    if (!observer_.empty()) platform::GroupMailbox::remove(observer_);
}

// ---- account and route ----

void AccountModel::refresh() {
    auto read = ports_.cloud.account();
    // A reference into account_, so the comparison with the newly read account has to come before
    // the publish below replaces the value.
    const auto& current = *account_;
    if (read) {
        // Activation runs when the user id differs, not on every refresh; a refresh that brings
        // new details of the same user leaves the local data as it is.
        if (!current || current->userId != read->userId) platform::AccountActivation::activate(read->userId);
    } else if (current) {
        // Reached when an account was held and the read found none. With no account before or
        // after, nothing is locked again.
        platform::LocalAccount::lock();
    }
    publish(account_, std::move(read));
    loadAiProcessing();
    syncConsentIfDecided();
}

void AccountModel::loadAiProcessing() {
    const auto& account = *account_;
    // Being signed out, undecided or having refused all read as false here; syncConsentIfDecided
    // makes the finer distinction between undecided and decided.
    publish(aiProcessing_, account && platform::TavikSettings::aiPermission(account->userId) ==
                                          platform::TavikSettings::AiPermission::granted);
}

// Detects the route whatever the age of the last check, and also restarts the 60-second period
// that refreshIfStale measures. Used at start with an account and after each sign-in.
void AccountModel::checkRoute() {
    routeCheckedAt_ = ports_.clock.wall_ms();
    detectRoute(guarded([this](bind::Route route) { publish(route_, route); }));
    syncConsentIfDecided();
}

void AccountModel::refreshIfStale() {
    const std::int64_t now = ports_.clock.wall_ms();
    // A clock set back gives a negative age: that is not stale either.
    if (routeCheckedAt_ && now - *routeCheckedAt_ < kRouteStaleMs) return;
    // Stamped before the answer arrives, so further calls while the detection is under way do not
    // start another one.
    routeCheckedAt_ = now;
    detectRoute(guarded([this](bind::Route route) { publish(route_, route); }));
}

void AccountModel::syncConsentIfDecided() {
    const auto& account = *account_;
    if (!account) return;
    // Without an answer from the user there is nothing to report. Both a grant and a refusal pass
    // this test, so switching AI processing off is reported too.
    if (platform::TavikSettings::aiPermission(account->userId) == platform::TavikSettings::AiPermission::undecided)
        return;
    // A failure is traced and changes no state here. The report is sent again on the next refresh,
    // route check or return of the app to the foreground.
    call<bool>([](const Service& s) { return asDone(s.syncConsent()); },
                           [](CloudOutcome<bool> r) {
                               if (!r) TraceLog::note("Mac AI 处理同意没记上：" + problemName(r.error()));
                           });
}

// ---- sign-out and local records ----

void AccountModel::confirmSignOut() {
    if (!*account_ || *busy_) return;
    // Button 0 is the sign-out button of signOutPrompt, and checked is its "also delete the
    // records" box. Reordering the buttons there would change what this test means.
    ports_.prompts.run(signOutPrompt(), false, guarded([this](PromptResult r) {
                           if (r.is(0)) signOut(r.checked);
                       }));
}

void AccountModel::signOut(bool erase) {
    // Tested again although confirmSignOut did so, because another flow may have become busy while
    // the prompt was open.
    if (*busy_) return;
    publish(busy_, true);
    // Read before the logout goes out and carried along, so that a later erase names the partition
    // that was current when the sign-out began, not one looked up after the local account is
    // locked.
    const std::string partition = platform::LocalAccount::partition();
    call<bool>([](const Service& s) { return asDone(s.logout()); },
                           guarded([this, erase, partition](CloudOutcome<bool> r) {
                               if (!r) {
                                   // The stored session is still there: saying "signed out" now
                                   // would be undone by the next refresh.
                                   publish(status_, std::string("退出没有完成，请稍后重试"));
                                   publish(busy_, false);
                                   TraceLog::note("Mac 退出登录没成：" + cloud::describe(r.error()));
                                   return;
                               }
                               finishSignOut(erase, partition);
                           }));
}

// Runs after the service has accepted the logout. bind::signOutSteps decides which local steps
// apply and in what order; a step that matches neither branch needs no work here.
void AccountModel::finishSignOut(bool erase, const std::string& partition) {
    bool erased = false;
    for (bind::SignOutStep step : bind::signOutSteps(erase)) {
        if (step == bind::SignOutStep::inputHistory) {
            platform::LocalAccount::lock();
        } else if (step == bind::SignOutStep::personalTerms) {
            erased = platform::AccountActivation::erase(partition);
        }
    }
    // Cleared after the local steps, and before loadAiProcessing, which then finds no account and
    // publishes false.
    publish(account_, std::nullopt);
    loadAiProcessing();
    std::string status = "已退出。记录留在这台电脑上，下次登录同一账号原样回来。";
    std::string records = "保留";
    // The outcome of the erase counts only if it was asked for. With erase set and no successful
    // erase, the text says that the records were not fully deleted, though the sign-out itself
    // stands.
    if (erase) {
        status = erased ? "已退出，这台电脑上的记录已删除。" : "已退出，但这台电脑上的记录没删干净。";
        records = erased ? "已删除" : "没删干净";
    }
    publish(status_, std::move(status));
    publish(busy_, false);
    TraceLog::note("Mac 已退出登录，本机记录" + records);
}

void AccountModel::removeLocalData() {
    const auto& account = *account_;
    if (!account || *busy_) return;
    // Copied, since the prompt is answered later and the account reference may by then show
    // another user.
    const std::string userId = account->userId;
    Prompt prompt;
    prompt.message = "删除这台电脑上的记录？";
    prompt.informative = "这个账号在这台电脑上的历史、用量和我的词都会删掉，不能恢复。";
    prompt.buttons = {"删除", "取消"};
    prompt.destructiveButton = 0;
    prompt.escapeButton = 1;
    ports_.prompts.run(std::move(prompt), false, guarded([this, userId](PromptResult r) {
                           if (!r.is(0)) return;
                           const auto& now = *account_;
                           // Deletes nothing if the user signed out or changed while the prompt
                           // was open; the consent was given for the records of the user named at
                           // the start.
                           if (!now || now->userId != userId) return;
                           if (platform::AccountActivation::erase(platform::LocalAccount::partition(userId))) {
                               TraceLog::note("Mac 删除了本机记录");
                           } else {
                               TraceLog::note("Mac 删除本机记录没成");
                           }
                       }));
}

// ---- consent ----

std::string AccountModel::regionName(bind::AiRegion region) {
    switch (region) {
    case bind::AiRegion::chinaMainland:
        return "中国大陆";
    case bind::AiRegion::singapore:
        return "新加坡";
    case bind::AiRegion::unitedStates:
        return "美国";
    }
    // Reached only by a value outside the three listed regions; the recipient then shows empty
    // brackets.
    return {};
}

// With A in Singapore and B in the United States the pieces are "A（新加坡）" and "B（美国）", joined by
// the list rules of localeId. No recipients gives nullopt, so the prompt leaves the whole line
// out.
std::optional<std::string> AccountModel::recipientsLine(const std::vector<bind::AiRecipient>& recipients,
                                                        const std::string& localeId) {
    if (recipients.empty()) return std::nullopt;
    std::vector<std::string> pieces;
    pieces.reserve(recipients.size());
    for (const auto& r : recipients) pieces.push_back(r.name + "（" + regionName(r.region) + "）");
    return "其中部分内容会由 " + os::locale::format_list(pieces, localeId) + " 处理。";
}

Prompt AccountModel::signOutPrompt() {
    Prompt prompt;
    prompt.message = "退出登录？";
    prompt.informative = "这台电脑上的历史、用量和我的词会留着，下次登录同一账号原样回来。";
    prompt.accessory = Prompt::Accessory::checkBox;
    prompt.accessoryText = "同时删除这台电脑上的记录";
    // confirmSignOut relies on these positions: 0 signs out, and 1 is also the answer of the
    // Escape key.
    prompt.buttons = {"退出登录", "取消"};
    prompt.escapeButton = 1;
    return prompt;
}

Prompt AccountModel::inviteCodePrompt(const std::string& email) {
    Prompt prompt;
    prompt.message = "填写邀请码";
    prompt.informative = email.empty() ? "注册 Tavik 账号需要邀请码。" : "用 " + email + " 注册 Tavik 账号需要邀请码。";
    prompt.accessory = Prompt::Accessory::textField;
    prompt.accessoryText = "邀请码";
    prompt.buttons = {"继续", "取消"};
    prompt.escapeButton = 1;
    return prompt;
}

Prompt AccountModel::aiProcessingPrompt(const std::optional<std::string>& recipients, const std::string& privacyAddress) {
    Prompt prompt;
    prompt.message = "允许 AI 处理？";
    prompt.informative = "语音和你选择发送的文字会交给第三方 AI 服务处理，用来识别、整理和生成文字。";
    // The recipients are optional: when the disclosure could not be fetched or lists nobody, the
    // prompt appears without this line.
    if (recipients) prompt.informative += "\n" + *recipients;
    prompt.informative += "\n处理完不保存，也不用于训练模型。随时可以在「账号 › 隐私与同意」关掉「AI 处理」。";
    prompt.accessory = Prompt::Accessory::privacyLink;
    prompt.accessoryText = "隐私政策";
    prompt.linkAddress = privacyAddress;
    prompt.buttons = {"允许", "暂不"};
    prompt.escapeButton = 1;
    return prompt;
}

// Fetches the disclosure, shows the prompt and reports through done: true after a grant has been
// stored, false when signed out, declined, answered for another user, or when another prompt is
// already waiting. A failed disclosure does not stop the prompt.
void AccountModel::askAiPermission(bool returnFocus, std::function<void(bool)> done) {
    const auto& account = *account_;
    if (!account) {
        done(false);
        return;
    }
    // The answer belongs to the user who saw the prompt.
    const std::string userId = account->userId;
    TraceLog::note("Mac AI 处理许可：弹框");
    call<bind::AiDisclosure>(
        [](const Service& s) -> CloudOutcome<bind::AiDisclosure> { return s.aiDisclosure(); },
        guarded([this, userId, returnFocus, done](CloudOutcome<bind::AiDisclosure> disclosure) mutable {
            std::optional<std::string> recipients;
            if (disclosure) recipients = recipientsLine(disclosure->overseasRecipients, os::locale::display_locale_id());
            ports_.prompts.run(aiProcessingPrompt(recipients, ports_.privacyAddress), returnFocus, guarded([this, userId, done](PromptResult r) {
                                   // No response means the prompt was never put to the user, so
                                   // this is kept apart from a refusal in the trace.
                                   if (!r.response) {
                                       TraceLog::note("Mac AI 处理许可：已有框在等答案");
                                       done(false);
                                       return;
                                   }
                                   const auto& now = *account_;
                                   if (r.is(0) && now && now->userId == userId) {
                                       // Stored before syncConsentIfDecided, which reads the
                                       // permission back from the settings and would return early
                                       // if it were still undecided.
                                       platform::TavikSettings::setAiProcessing(true, userId);
                                       publish(aiProcessing_, true);
                                       changed_.emit();
                                       TraceLog::note("Mac AI 处理许可：允许");
                                       syncConsentIfDecided();
                                       done(true);
                                       return;
                                   }
                                   // Declining writes no setting: a user who was undecided stays
                                   // undecided, and nothing is sent to the service.
                                   TraceLog::note("Mac AI 处理许可：暂不");
                                   done(false);
                               }));
        }));
}

void AccountModel::setAiProcessing(bool on) {
    const auto& account = *account_;
    if (!account) return;
    // Switching on only asks; aiProcessing_ changes once the prompt has been accepted. Switching
    // off takes effect at once, without a prompt.
    if (on) {
        askAiPermission(false, [](bool) {});
        return;
    }
    platform::TavikSettings::setAiProcessing(false, account->userId);
    publish(aiProcessing_, false);
    changed_.emit();
    TraceLog::note("Mac AI 处理关闭");
    syncConsentIfDecided();
}

void AccountModel::answerTidyConsent(bool agreed, const std::string& userId) {
    const auto& account = *account_;
    // The question was put to `userId`: another user's switch is not theirs to set.
    if (!account || account->userId != userId) return;
    // The local choice is stored first and stays in force even if recording it with the service
    // fails, which is merely traced.
    platform::TavikSettings::setVoiceTidy(agreed, userId);
    changed_.emit();
    call<bool>([agreed](const Service& s) { return asDone(s.recordTidyConsent(agreed)); },
                           [](CloudOutcome<bool> r) {
                               if (!r) TraceLog::note("Mac 语音自动整理同意没记上：" + problemName(r.error()));
                           });
}

// ---- sign-in ----

std::optional<std::string> AccountModel::token(std::size_t bytes) {
    auto random = ports_.random(bytes);
    // A short read counts as failure, so a token never carries less randomness than asked for. The
    // callers ask for 32 bytes, giving 43 characters, or 16, giving 22.
    if (!random || random->size() != bytes) return std::nullopt;
    return pkce::base64Url(*random);
}

// Picks the text for the user: a refused sign-in is answered by its specific reason, other cloud
// errors by their problem category. A Local error keeps the initial unavailable and so ends in the
// default text.
std::string AccountModel::loginMessage(const SignInError& error) {
    bind::CloudProblem problem = bind::CloudProblem::unavailable;
    if (const auto* e = std::get_if<cloud::CloudError>(&error.error)) {
        if (const auto* service = std::get_if<bind::ServiceError>(e)) {
            if (const auto* refused = service->get_if<bind::ServiceError::SignInRefused>()) {
                switch (refused->reason) {
                case bind::SignInRefusal::registrationClosed:
                    return "Tavik 暂不开放注册";
                case bind::SignInRefusal::inviteInvalid:
                    return "邀请码不对或已用完";
                case bind::SignInRefusal::regionOnly:
                    return "你所在的地区新注册请用大陆版";
                case bind::SignInRefusal::emailMissing:
                    return "这个账号没有可用的已验证邮箱，换一种方式登录";
                case bind::SignInRefusal::banned:
                    return "该账号已被停用，如有疑问请联系 Tavik";
                case bind::SignInRefusal::tokenInvalid:
                    return "登录没有通过验证，请再点一次";
                }
            }
        }
        problem = cloud::CloudProblems::of(*e);
    }
    switch (problem) {
    case bind::CloudProblem::offline:
        return "当前无网络，登录没有完成";
    case bind::CloudProblem::routeRejected:
        return "这个账号是国际版账号，不能经大陆线路登录。请换到大陆以外的网络再试";
    case bind::CloudProblem::signInRefused:
    case bind::CloudProblem::rejected:
        return "登录没有完成，请重试；一直不行请联系 Tavik";
    default:
        return "登录没有完成，请稍后重试";
    }
}

// Common end of a failed sign-in: a general text for the user, the full description for the trace,
// and busy_ released last. Callers must return afterwards.
void AccountModel::fail(const std::string& prefix, const SignInError& error) {
    publish(status_, loginMessage(error));
    TraceLog::note(prefix + error.describe());
    publish(busy_, false);
}

// Activates the local data before publishing the account, so the account is not announced ahead of
// its records. It leaves busy_ alone; the callers clear it.
void AccountModel::signedIn(const bind::AccountInfo& account, const std::string& via) {
    platform::AccountActivation::activate(account.userId);
    publish(account_, account);
    publish(status_, std::nullopt);
    loadAiProcessing();
    // The trace gets the first eight characters of the user id, not the whole of it.
    TraceLog::note("Mac 已登录（" + via + "）" + account.userId.substr(0, 8));
    checkRoute();
}

void AccountModel::signInWithWeb() {
    if (*busy_) return;
    publish(busy_, true);
    publish(status_, std::nullopt);
    const std::string prefix = "Mac 登录没成：";
    // The verifier stays in this process until completeLogin; the authorize address is built from
    // its hash. The state ties the callback to this attempt.
    auto verifier = token(32);
    auto state = token(16);
    if (!verifier || !state) {
        fail(prefix, SignInError{SignInError::Local{"随机数取不到"}});
        return;
    }
    const std::string challenge = pkce::challenge(*verifier);
    detectRoute(guarded([this, prefix, verifier = *verifier, state = *state, challenge](bind::Route route) {
        TraceLog::note("Mac 登录线路：" + bind::routeRecord(route));
        call<std::string>(
            [state, challenge](const Service& s) { return s.authorizeUrl(state, challenge); },
            guarded([this, prefix, verifier, state](CloudOutcome<std::string> url) {
                if (!url) return fail(prefix, SignInError{url.error()});
                const UrlParts parts = splitUrl(*url);
                if (parts.scheme.empty() || parts.host.empty()) return fail(prefix, rejected("授权地址不对"));
                webLoginContinue(state, verifier, *url);
            }));
    }));
}

void AccountModel::webLoginContinue(const std::string& state, const std::string& verifier, const std::string& url) {
    const std::string prefix = "Mac 登录没成：";
    ports_.web.present(url, guarded([this, prefix, state, verifier](WebLoginOutcome outcome) {
        switch (outcome.kind) {
        case WebLoginOutcome::Kind::callback:
            call<bind::AccountInfo>(
                [url = outcome.url, state, verifier](const Service& s) { return s.completeLogin(url, state, verifier); },
                guarded([this, prefix](CloudOutcome<bind::AccountInfo> account) {
                    if (!account) return fail(prefix, SignInError{account.error()});
                    signedIn(*account, "内嵌登录页");
                    publish(busy_, false);
                }));
            return;
        case WebLoginOutcome::Kind::google:
            // Released first because signInWithGoogle returns at once while busy_ is set. It makes
            // its own tokens; those of the web attempt are dropped.
            publish(busy_, false);
            signInWithGoogle();
            return;
        case WebLoginOutcome::Kind::cancelled:
            TraceLog::note("Mac 用户关掉了登录页");
            publish(busy_, false);
            return;
        }
    }));
}

void AccountModel::signInWithGoogle() {
    if (*busy_) return;
    publish(busy_, true);
    publish(status_, std::nullopt);
    const std::string prefix = "Mac Google 登录没成：";
    auto verifier = token(32);
    auto state = token(16);
    auto nonce = token(32);
    if (!verifier || !state || !nonce) {
        fail(prefix, SignInError{SignInError::Local{"随机数取不到"}});
        return;
    }
    const std::string challenge = pkce::challenge(*verifier);
    const std::string nonceHash = pkce::sha256Hex(*nonce);
    using Pair = std::pair<std::string, std::string>;
    call<Pair>(
        [state = *state, challenge, nonceHash](const Service& s) -> CloudOutcome<Pair> {
            // Both addresses are taken in one call, so googleContinue gets the authorize address
            // together with the redirect address it must wait for.
            return Pair(s.googleAuthorizeUrl(state, challenge, nonceHash), s.googleRedirectUri());
        },
        guarded([this, verifier = *verifier, state = *state, nonce = *nonce](CloudOutcome<Pair> r) {
            if (!r) return fail("Mac Google 登录没成：", SignInError{r.error()});
            googleContinue(state, verifier, nonce, r->first, r->second);
        }));
}

void AccountModel::googleContinue(std::string state, std::string verifier, std::string nonce, std::string authorizeUrl,
                                  std::string redirectUri) {
    const std::string prefix = "Mac Google 登录没成：";
    std::string scheme;
    // Takes the first non-empty piece between colons as the callback scheme. "app:/done" gives
    // "app", and ":app:/done" does too, since the empty piece before the first colon is skipped.
    // An empty address leaves the scheme empty and the sign-in is refused below.
    for (std::size_t start = 0; start <= redirectUri.size();) {
        const auto colon = std::min(redirectUri.find(':', start), redirectUri.size());
        if (colon > start) {
            scheme = redirectUri.substr(start, colon - start);
            break;
        }
        start = colon + 1;
    }
    if (!isAuthorizeAddress(authorizeUrl) || scheme.empty()) return fail(prefix, rejected("Google 授权地址不对"));
    ports_.browser.start(
        authorizeUrl, scheme,
        guarded([this, prefix, state, verifier, nonce](base::Result<std::string, AuthSessionError> callback) {
            if (!callback) {
                // Closing the browser session is the user's choice, so it ends quietly with no
                // status text; other errors go through fail.
                if (callback.error().cancelled) {
                    TraceLog::note("Mac 用户取消了 Google 登录");
                    publish(busy_, false);
                    return;
                }
                return fail(prefix, SignInError{SignInError::Local{callback.error().description}});
            }
            call<std::string>(
                [url = *callback, state, verifier](const Service& s) { return s.googleIdToken(url, state, verifier); },
                guarded([this, prefix, nonce](CloudOutcome<std::string> idToken) {
                    if (!idToken) return fail(prefix, SignInError{idToken.error()});
                    // nativeSignIn tests busy_ and sets it again itself; still set here, it would
                    // make that call return without signing in.
                    publish(busy_, false);
                    // Carries the plain nonce whose hash went into the authorize request, so that
                    // the token can be matched against it.
                    nativeSignIn(bind::IdentityGrant{bind::IdentityProvider::google, *idToken, nonce, std::nullopt},
                                 std::nullopt);
                }));
        }));
}

bool AccountModel::deliverCallback(const std::string& url) { return ports_.browser.deliverCallback(url); }

void AccountModel::nativeSignIn(bind::IdentityGrant grant, std::optional<std::string> inviteCode) {
    if (*busy_) return;
    publish(busy_, true);
    detectRoute(guarded([this, grant = std::move(grant), inviteCode](bind::Route route) {
        TraceLog::note("Mac 登录线路：" + bind::routeRecord(route));
        nativeAttempt(grant, inviteCode);
    }));
}

// Does not test busy_, because nativeSignIn has already set it and the flag stays set while the
// invite code is being asked for. The same grant is used again with the code, and a further
// inviteRequired answer asks once more.
void AccountModel::nativeAttempt(bind::IdentityGrant grant, std::optional<std::string> inviteCode) {
    call<bind::IdentitySignIn>(
        [grant, inviteCode](const Service& s) { return s.signInWithIdentity(grant, inviteCode); },
        guarded([this, grant](CloudOutcome<bind::IdentitySignIn> r) {
            if (!r) return fail("Mac 原生登录没成：", SignInError{r.error()});
            if (const auto* in = r->get_if<bind::IdentitySignIn::signedIn>()) {
                signedIn(in->account, "Google");
                publish(busy_, false);
                return;
            }
            // Dereferenced without a test: this relies on an answer that is not signedIn being
            // inviteRequired.
            const auto& invite = *r->get_if<bind::IdentitySignIn::inviteRequired>();
            TraceLog::note("Mac 新账号需要邀请码");
            askInviteCode(invite.email, guarded([this, grant](std::optional<std::string> code) {
                              if (!code) {
                                  TraceLog::note("Mac 用户没填邀请码");
                                  publish(busy_, false);
                                  return;
                              }
                              nativeAttempt(grant, code);
                          }));
        }));
}

// Gives nullopt both for a cancelled prompt and for a blank code, so the caller ends the sign-in
// the same way and never sends an empty code.
void AccountModel::askInviteCode(const std::string& email, std::function<void(std::optional<std::string>)> done) {
    ports_.prompts.run(inviteCodePrompt(email), false, [done = std::move(done)](PromptResult r) {
        if (!r.is(0)) return done(std::nullopt);
        std::string code = trimmed(r.text);
        if (code.empty()) return done(std::nullopt);
        done(std::move(code));
    });
}

void AccountModel::openAgeConfirmation() {
    call<std::string>([](const Service& s) -> CloudOutcome<std::string> { return s.ageConfirmUrl(); },
                                  guarded([this](CloudOutcome<std::string> url) {
                                      // The address comes from configuration: a browser gets only https.
                                      if (url && url->rfind("https://", 0) == 0) ports_.urls.open(*url);
                                  }));
}

}  // namespace tavik::app
