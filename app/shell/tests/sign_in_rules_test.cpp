// The pure rules of sign-in: PKCE, the failure texts, the consent recipients line, the embedded
// page's navigation rules and its one outcome, and the browser step's one callback.
#include "app/shell/account_model.h"
#include "app/shell/browser_auth_session.h"
#include "app/shell/web_login_session.h"
#include "app/testing/fake_url_opener.h"
#include "app/testing/fake_auth_wait.h"
#include "app/testing/fake_web_login_view.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Decision = WebLoginSession::Decision;

// Wraps one service case in the two layers a failure arrives in, so the rows below name only the
// case itself.
template <class K>
cloud::CloudError serviceError(K k) {
    return cloud::CloudError(bind::ServiceError(std::move(k)));
}

TEST(Pkce, Rfc7636AppendixB) {
    // The appendix's 32 octets and the verifier and challenge it derives from them.
    const std::vector<std::uint8_t> octets = {116, 24, 223, 180, 151, 153, 224, 37,  79,  250, 96,
                                              125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                              191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    // No padding is written: 32 octets are 256 bits, which make 42 groups of six and leave four
    // bits for a 43rd character. The last octet, 121, ends in the bits 1001; filled up with two
    // zeros they give 36, the letter k.
    EXPECT_EQ(pkce::base64Url(octets), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The challenge is the hash of the verifier's 43 characters as text, not of the 32 octets they
    // encode.
    EXPECT_EQ(pkce::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // 16 bytes give 22 characters; SHA-256 of "abc" from FIPS 180-2.
    EXPECT_EQ(pkce::base64Url(std::vector<std::uint8_t>(16, 0xff)), "_____________________w");
    // This form gives the digest as 64 lower-case hex digits, whereas the challenge above encodes
    // the 32 raw digest bytes.
    EXPECT_EQ(pkce::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each refusal reason has a text of its own, since each asks something different of the user.
// Details carried by the other errors stay out of the text: the "HTTP 503" and the local browser
// message both end in the same retry line.
TEST(LoginMessage, FailureRows) {
    using S = bind::ServiceError;
    using R = bind::SignInRefusal;
    struct Row {
        SignInError error;
        const char* text;
    };
    const std::vector<Row> rows = {
        {{serviceError(S::SignInRefused{R::registrationClosed})}, "Tavik 暂不开放注册"},
        {{serviceError(S::SignInRefused{R::inviteInvalid})}, "邀请码不对或已用完"},
        {{serviceError(S::SignInRefused{R::regionOnly})}, "你所在的地区新注册请用大陆版"},
        {{serviceError(S::SignInRefused{R::emailMissing})}, "这个账号没有可用的已验证邮箱，换一种方式登录"},
        {{serviceError(S::SignInRefused{R::banned})}, "该账号已被停用，如有疑问请联系 Tavik"},
        {{serviceError(S::SignInRefused{R::tokenInvalid})}, "登录没有通过验证，请再点一次"},
        {{serviceError(S::Offline{})}, "当前无网络，登录没有完成"},
        {{serviceError(S::RouteRejected{})}, "这个账号是国际版账号，不能经大陆线路登录。请换到大陆以外的网络再试"},
        {{serviceError(S::Rejected{"授权地址不对"})}, "登录没有完成，请重试；一直不行请联系 Tavik"},
        {{serviceError(S::Unavailable{true, "HTTP 503"})}, "登录没有完成，请稍后重试"},
        {{serviceError(S::RateLimited{3})}, "登录没有完成，请稍后重试"},
        {{SignInError::Local{"浏览器打不开 Google 登录页"}}, "登录没有完成，请稍后重试"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(AccountModel::loginMessage(row.error), row.text);
    }
}

// The names are joined as the locale joins a list: three take 、 and then 和 before the last, one
// takes no joiner. With no recipients there is no sentence at all, rather than one with a gap in
// it.
TEST(RecipientsLine, ListedInTheLocalesWay) {
    using G = bind::AiRegion;
    EXPECT_EQ(AccountModel::recipientsLine({{"甲", G::unitedStates}, {"乙", G::singapore}, {"丙", G::chinaMainland}},
                                           "zh_CN"),
              "其中部分内容会由 甲（美国）、乙（新加坡）和丙（中国大陆） 处理。");
    EXPECT_EQ(AccountModel::recipientsLine({{"乙", G::singapore}}, "zh_CN"), "其中部分内容会由 乙（新加坡） 处理。");
    EXPECT_EQ(AccountModel::recipientsLine({}, "zh_CN"), std::nullopt);
}

// In order: the host and path that together make the callback, the Google host, the domains a main
// frame may visit along with their subdomains, and the host accepted in subframes only.
WebLoginHosts hosts() {
    return {"login.tavik.test", "/oauth/keyboard/callback", "accounts.google.test",
            {"tavik.test", "tavik-cdn.test", "apple.test"}, "challenges.cf.test"};
}

// decide() is asked directly, with no session presented, so the table tests the rule apart from
// its effects. The callback and Google rows hold for main frames and subframes alike; for the rest
// the kind of frame can change the answer.
TEST(WebLoginDecide, Table) {
    FakeWebLoginView view;
    WebLoginSession session(view, hosts());
    struct Row {
        const char* url;
        bool mainFrame;
        Decision expected;
    };
    const std::vector<Row> rows = {
        {"https://login.tavik.test/oauth/keyboard/callback?code=a&state=b", true, Decision::callback},
        {"https://LOGIN.tavik.test:443/oauth/keyboard/callback", false, Decision::callback},
        {"https://login.tavik.test/oauth/keyboard/callback/x", true, Decision::allow},  // same host, other path
        {"https://login.tavik.test@evil.test/oauth/keyboard/callback", true, Decision::block},
        {"https://accounts.google.test/o/oauth2/auth", true, Decision::google},
        {"https://accounts.google.test/signin", false, Decision::google},
        {"https://tavik.test/login", true, Decision::allow},
        {"https://www.tavik.test/login", true, Decision::allow},
        {"https://appleid.apple.test/auth", true, Decision::allow},
        {"https://eviltavik.test/", true, Decision::block},
        {"https://tavik.test.evil.test/", true, Decision::block},
        {"http://tavik.test/login", true, Decision::block},
        {"tavik://open", true, Decision::block},
        {"about:blank", true, Decision::block},
        {"about:blank", false, Decision::allow},
        {"data:text/html,hi", false, Decision::allow},
        {"blob:https://tavik.test/1", false, Decision::allow},
        {"javascript:void(0)", false, Decision::block},
        {"https://challenges.cf.test/turnstile", false, Decision::allow},
        {"https://challenges.cf.test/turnstile", true, Decision::block},
        {"https://ads.test/frame", false, Decision::block},
        {"https:///nohost", true, Decision::block},
        {"", true, Decision::block},
    };
    for (const Row& row : rows) {
        // The frame kind belongs in the trace because about:blank and the challenge URL each
        // appear twice with opposite answers.
        SCOPED_TRACE(std::string(row.url) + (row.mainFrame ? " main" : " sub"));
        EXPECT_EQ(session.decide(row.url, row.mainFrame), row.expected);
    }
}

// A blank host must not act as a wildcard. The first URL carries the right callback path, so only
// the host comparison keeps it from counting as a callback; the second asks the same for a
// subframe.
TEST(WebLoginDecide, EmptyHostsNeverMatch) {
    FakeWebLoginView view;
    WebLoginSession session(view, WebLoginHosts{"", "/oauth/keyboard/callback", "", {"", ""}, ""});
    EXPECT_EQ(session.decide("https://x.test/oauth/keyboard/callback", true), Decision::block);
    EXPECT_EQ(session.decide("https://x.test/", false), Decision::block);
}

// One recorder serves four presentations, so the list shows both that each gives exactly one
// outcome and in which order they come.
TEST(WebLoginSession, EachSessionEndsOnce) {
    FakeWebLoginView view;
    WebLoginSession session(view, hosts());
    std::vector<WebLoginOutcome> outcomes;
    auto record = [&](WebLoginOutcome o) { outcomes.push_back(std::move(o)); };

    session.present("https://login.tavik.test/authorize", record);
    // go() returns whether the navigation may proceed.
    EXPECT_TRUE(view.go("https://tavik.test/next"));
    EXPECT_FALSE(view.go("https://evil.test/"));  // blocked, the session stays open
    EXPECT_TRUE(session.isOpen());
    session.present("https://login.tavik.test/authorize?2", record);  // replaces: the first is cancelled
    const std::string callback = "https://login.tavik.test/oauth/keyboard/callback?code=c&state=s";
    // The callback page is not loaded; its full URL, query included, becomes the outcome and ends
    // the session.
    EXPECT_FALSE(view.go(callback));
    view.userCancels();  // too late: already ended
    session.end(WebLoginOutcome::cancelled());
    // The previous session has already ended, so presenting again adds no cancelled outcome this
    // time.
    session.present("https://login.tavik.test/authorize?3", record);
    EXPECT_FALSE(view.go("https://accounts.google.test/"));
    session.present("https://login.tavik.test/authorize?4", record);
    view.userCancels();  // 取消, Escape or the window's close button

    EXPECT_EQ(outcomes, (std::vector<WebLoginOutcome>{WebLoginOutcome::cancelled(), WebLoginOutcome::callback(callback),
                                                      WebLoginOutcome::google(), WebLoginOutcome::cancelled()}));
    // The view closes once for each presentation, the replaced one included; the late cancel and
    // end() add no close.
    EXPECT_EQ(view.closed, 4);
    EXPECT_FALSE(session.isOpen());
}

// A session runs from start() to its first result, and deliverCallback() returns whether it took
// the URL. A refused URL leaves the wait running, so the right one can still arrive after wrong
// ones.
TEST(BrowserAuthSession, TakesOnlyItsSchemeWhileWaitingAndEndsOnce) {
    FakeUrlOpener urls;
    FakeAuthWait wait;
    BrowserAuthSession session(urls, wait);
    std::vector<std::string> results;
    // Flattens each result to a string, so that one list can show URLs, cancellations and failures
    // in order.
    auto record = [&](base::Result<std::string, AuthSessionError> r) {
        results.push_back(r ? *r : (r.error().cancelled ? "cancelled" : "failed"));
    };
    EXPECT_FALSE(session.deliverCallback("com.example.app:/oauth2redirect?code=x"));  // nobody waits

    session.start("https://accounts.google.test/auth?x=1", "com.example.app", record);
    EXPECT_TRUE(wait.shown);
    EXPECT_EQ(urls.opened(), (std::vector<std::string>{"https://accounts.google.test/auth?x=1"}));
    // The awaited scheme is a prefix of this one, so the comparison must cover the whole scheme up
    // to the colon. In the next line it is only the host, which does not count either.
    EXPECT_FALSE(session.deliverCallback("com.example.apps:/oauth2redirect?code=x"));
    EXPECT_FALSE(session.deliverCallback("https://com.example.app/"));
    // Schemes compare without regard to case, yet the URL is handed on exactly as received,
    // capitals included.
    EXPECT_TRUE(session.deliverCallback("COM.example.app:/oauth2redirect?code=x"));
    EXPECT_FALSE(session.deliverCallback("com.example.app:/oauth2redirect?code=y"));
    EXPECT_FALSE(wait.shown);

    session.start("https://accounts.google.test/auth", "com.example.app", record);
    // The first cancel ends the wait and is reported; the second finds nothing waiting and adds no
    // result.
    wait.userCancels();
    wait.userCancels();
    // The refusal comes through the same callback, as an error that is not a cancellation, and
    // leaves nothing waiting.
    session.start("http://accounts.google.test/auth", "com.example.app", record);  // not https: never opened
    EXPECT_FALSE(session.waiting());
    EXPECT_EQ(results, (std::vector<std::string>{"COM.example.app:/oauth2redirect?code=x", "cancelled", "failed"}));
}

}  // namespace
}  // namespace tavik::app
