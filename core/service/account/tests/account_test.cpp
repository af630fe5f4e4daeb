// Service creation, account answers, sign-out clean-up, identity and Google sign-in.
#include "core/service/account/account.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "core/service/account/outbox.h"
#include "core/service/account/service_construction.h"
#include "core/service/errors.h"
#include "core/service/refresh.h"
#include "core/service/token_exchange.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedAnswer;

// Checks service creation, account answers, sign-out and identity sign-in by driving the real
// operations against a scripted transport and a test session store. A test queues its HTTP answers
// first, calls one operation, then compares the result with the requests the transport recorded
// and with the store's counters for saves, clears and notifications. Operations share state
// through the core, whose configuration names the directories and lock files they touch, so the
// sign-out tests also look at what is left on disk. Tables cover the pure functions that build the
// identity body, sort refusals and order the sign-out steps.
constexpr const char* kNativeIdToken = "https://api.example.test/functions/v1/native_auth?action=id-token";

class AccountTest : public testing::ServiceTest {
protected:
    // International and mainland origins differ, so an expected URL shows which region the code
    // chose.
    AccountTest() {
        settings.international_api_base = "https://api.example.test";
        settings.mainland_api_base = "https://cn.example.test";
        settings.international_web_origin = "https://www.example.test";
    }
    // Signs in first and then swaps the access token alone. The user id, session id and email kept
    // in the stored session stay as they were, so a test varies nothing but the claims.
    void store_claims(const std::string& claims_json) {
        auto s = sign_in("u1");
        s.access_token = testing::make_jwt(claims_json);
        store->put(s);
    }
    fs::path dir() const { return core.config.outbox_dir; }
    IdentityGrant google_grant() const { return IdentityGrant{IdentityProvider::Google, "idt", "raw-nonce", std::nullopt}; }

    // Handed to age_confirm_url as its own argument. It is separate from core.settings, which
    // holds service values such as the Google token endpoint.
    AccountSettings settings;
};

TEST_F(AccountTest, CreationDoesNoIo) {
    // Five empty strings show that creation accepts them as given, and both paths lie below a
    // directory that does not exist yet.
    ServiceConfig config{"", "", "", "", "", (temp.root() / "nowhere" / "refresh.lock").string(),
                         (temp.root() / "nowhere" / "outbox").string()};
    ServiceCore created = tavik_service_new(config, transport, store);
    EXPECT_EQ(created.config, config);
    EXPECT_EQ(created.transport, transport);
    EXPECT_EQ(created.store, store);
    // The sign-out clean-up hook must be present straight after creation, with no further set-up
    // call.
    EXPECT_TRUE(created.remove_style_state);
    // Looking at the common parent covers both paths at once: neither the lock's directory nor the
    // outbox may have been created.
    EXPECT_FALSE(fs::exists(temp.root() / "nowhere"));
    EXPECT_THAT(transport->requests(), IsEmpty());
}

TEST_F(AccountTest, AccountAnswersFromTheStoredSession) {
    // Without a session the region is unknown, not false, and the confirmation page falls back to
    // the international origin.
    EXPECT_EQ(account(core), std::nullopt);
    EXPECT_EQ(account_cn(core), std::nullopt);
    EXPECT_EQ(age_confirm_url(core, settings), "https://www.example.test/account");

    // A region claim decides by itself and must be exactly "cn" in lower case: "CN" gives false,
    // and "us" wins even beside a mainland app_origin. The origin counts in the row that has no
    // region, where the mainland origin gives true and another one gives false.
    struct Case {
        std::string claims;
        bool cn;
    } cases[] = {
        {R"({"app_metadata":{"account_region":"cn"}})", true},
        {R"({"app_metadata":{"account_region":"CN"}})", false},
        {R"({"app_metadata":{"account_region":"us","app_origin":"https://cn.example.test"}})", false},
        {R"({"app_metadata":{"app_origin":"https://cn.example.test"}})", true},
        {R"({"app_metadata":{"app_origin":"https://other.example.test"}})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        store_claims(c.claims);
        EXPECT_EQ(account_cn(core), c.cn) << c.claims;
        EXPECT_EQ(age_confirm_url(core, settings),
                  c.cn ? "https://cn.example.test/account" : "https://www.example.test/account")
            << c.claims;
    }
    // An unreadable access token must not hide the account. The id, session and email come from
    // the stored session, and the region answer becomes false instead of empty because somebody is
    // signed in.
    auto s = sign_in("u1");
    s.access_token = "not a jwt";
    store->put(s);
    EXPECT_EQ(account(core), (AccountInfo{"u1", "s-u1", "u1@example.test"}));
    EXPECT_EQ(account_cn(core), false);
    EXPECT_THAT(transport->requests(), IsEmpty());
}

TEST_F(AccountTest, SignOutRemovesTheSessionsFiles) {
    sign_in("u1");
    ASSERT_TRUE(os::files::ensure_directory(dir(), 0700));
    // One pending entry and one failed with "age", to show that sign-out removes both kinds.
    ASSERT_TRUE(Outbox::write_entry(Outbox::entry_path(dir(), "p"), OutboxEntry{"p", "u1", "{}", 1, 0, 0, 0, std::nullopt}));
    ASSERT_TRUE(Outbox::write_entry(Outbox::entry_path(dir(), "f"), OutboxEntry{"f", "u1", "{}", 2, 0, 0, 0, "age"}));
    // Names chosen around the removal rule: whatever starts with "save-" goes, even without a
    // .json ending, as do style.json and consent.json. The lock file, style_ack.json and the
    // unrelated other.json must survive.
    for (const char* name : {"save-p.tmp", "save-whatever", "outbox.lock", "style_ack.json", "style.json",
                             "consent.json", "other.json"})
        std::ofstream(dir() / name) << "{}";
    // The samples directory sits beside the outbox directory, not inside it, so clearing the
    // outbox alone would leave it behind.
    fs::create_directories(dir().parent_path() / "style_samples");
    std::ofstream(dir().parent_path() / "style_samples" / "1712345678901-a.json") << "{}";
    std::ofstream(claim_path(core.config.lock_path)) << "1-1\n5";
    // Building the core through tavik_service_new installs the remove_style_state hook. The hook
    // holds its own copy of the configuration, so the core must be rebuilt from the one whose
    // directories were just filled.
    core = tavik_service_new(core.config, transport, store, core.settings);

    ASSERT_TRUE(logout(core).ok());
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(dir())) left.push_back(f.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the ordered
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("other.json", "outbox.lock", "style_ack.json"));
    EXPECT_FALSE(fs::exists(dir().parent_path() / "style_samples"));
    EXPECT_FALSE(fs::exists(claim_path(core.config.lock_path)));
    // The claim file beside the lock goes, but the lock file itself stays for other holders to
    // open.
    EXPECT_TRUE(fs::exists(core.config.lock_path));
    EXPECT_EQ(account(core), std::nullopt);
    // Exactly one clear and one notification for a sign-out; the sign_in helper adds to neither
    // count.
    EXPECT_EQ(store->clears(), 1);
    EXPECT_EQ(store->notifies(), 1);

    // Nothing stored and no consent file: still succeeds, still clears and notifies.
    ASSERT_TRUE(logout(core).ok());
    EXPECT_EQ(store->clears(), 2);
    EXPECT_EQ(store->notifies(), 2);
    EXPECT_THAT(transport->requests(), IsEmpty());
}

TEST_F(AccountTest, SignOutWaitsForTheRefreshLockAndFailsWithoutIt) {
    sign_in("u1");
    ASSERT_TRUE(os::files::ensure_directory(dir(), 0700));
    std::ofstream(dir() / "save-x.json") << "{}";
    // Held by the test thread so that the logout in the second thread has to wait. This relies on
    // the lock excluding threads of one process, not just other processes.
    auto held = os::files::FileLock::acquire(core.config.lock_path);
    ASSERT_TRUE(held);
    std::atomic<bool> done{false};
    std::thread t([&] {
        EXPECT_TRUE(logout(core).ok());
        done = true;
    });
    // The outbox step runs first and lets its lock go before waiting for the refresh lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool outbox_free = false;
    // Both conditions are needed. A free outbox lock while save-x.json still exists could simply
    // mean that logout has not started, so the lock is tried once the file is gone. The deadline
    // turns a hang into a failed expectation.
    while (!outbox_free && std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(dir() / "save-x.json")) {
            std::this_thread::yield();
            continue;
        }
        // A successful result with an empty value means somebody else holds the lock, which is
        // different from an error while opening it. Either way the loop goes round again.
        auto lock = os::files::FileLock::try_acquire(dir() / "outbox.lock");
        outbox_free = lock.ok() && lock->has_value();
    }
    EXPECT_TRUE(outbox_free);
    // Logout is now parked on the refresh lock, so the session must still be there: it is cleared
    // after that lock is obtained, not before.
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(account(core));
    // Must come before the join, or the joined thread would wait for this lock for ever.
    held->release();
    t.join();
    EXPECT_EQ(account(core), std::nullopt);

    // A refresh lock that cannot be taken at all: the session stays, the failure is reported.
    sign_in("u1");
    // A regular file used as the lock's parent directory makes the path impossible to open, which
    // differs from a lock that is merely busy.
    fs::path blocked = temp.root() / "file";
    std::ofstream(blocked) << "x";
    core.config.lock_path = (blocked / "refresh.lock").string();
    auto r = logout(core);
    ASSERT_FALSE(r.ok());
    // Here the session survives a failed sign-out, so the caller can try again.
    EXPECT_TRUE(errors::is<ServiceError::Unavailable>(r.error()));
    EXPECT_TRUE(account(core));
}

// The flag only appends: the first four steps keep their places, and true adds the personal terms
// and the dictionary clear after them.
TEST(SignOutStepsTest, Order) {
    EXPECT_THAT(sign_out_steps(false), ElementsAre(SignOutStep::ExchangeMailbox, SignOutStep::VoiceClips,
                                                   SignOutStep::InputHistory, SignOutStep::AccountViews));
    EXPECT_THAT(sign_out_steps(true),
                ElementsAre(SignOutStep::ExchangeMailbox, SignOutStep::VoiceClips, SignOutStep::InputHistory,
                            SignOutStep::AccountViews, SignOutStep::PersonalTerms, SignOutStep::KeyboardDictionaryClear));
}

TEST(IdentityBodyTest, Members) {
    // The token's surrounding spaces must reach the server unchanged while the invite code is
    // trimmed, so "  INV-1 \t" is sent as "INV-1".
    IdentityGrant apple{IdentityProvider::Apple, " tok ", "n", std::string("code-1")};
    EXPECT_EQ(write_json(identity_sign_in_body(apple, std::string("  INV-1 \t"))),
              R"({"agreed_to_terms":true,"apple_authorization_code":"code-1","id_token":" tok ",)"
              R"("invite_code":"INV-1","is_at_least_16":true,"nonce":"n","provider":"apple"})");
    // An empty Apple code counts as absent and leaves no member in the body.
    apple.apple_authorization_code = "";
    // Trimming includes the ideographic space U+3000. The invite code becomes empty here and its
    // member is dropped, not sent as an empty string.
    EXPECT_EQ(write_json(identity_sign_in_body(apple, std::string(" \u3000"))),
              R"({"agreed_to_terms":true,"id_token":" tok ","is_at_least_16":true,"nonce":"n","provider":"apple"})");
    IdentityGrant google{IdentityProvider::Google, "t", "n", std::nullopt};
    EXPECT_EQ(write_json(identity_sign_in_body(google, std::nullopt)),
              R"({"agreed_to_terms":true,"id_token":"t","is_at_least_16":true,"nonce":"n","provider":"google"})");
}

TEST(NativeRefusalTest, Table) {
    using E = ServiceError;
    using R = base::Result<IdentitySignIn, ServiceError>;
    // These three helpers wrap each expectation in the result type that native_refusal returns, so
    // one equality check serves successes and errors alike. Needing an invite is a successful
    // result, not an error.
    auto invite = [](std::string email) -> R { return IdentitySignIn{IdentitySignIn::InviteRequired{std::move(email)}}; };
    auto fail = [](ServiceError e) -> R { return base::failure(std::move(e)); };
    auto refused = [&](SignInRefusal r) { return fail(E{E::SignInRefused{r}}); };
    // The code is looked at before the status. An unknown code falls back to the status: 429 and
    // 500 become retryable, 400 and 403 a rejection that quotes the code. Codes are
    // case-sensitive, so "User_Banned" is unknown and gives "HTTP 429" or a plain rejection. A
    // body that is not JSON, or a code that is a number, acts like an empty code, hence the
    // trailing space in "HTTP 400 ".
    struct Case {
        std::uint16_t status;
        std::string body;
        R expected;
    } cases[] = {
        {403, R"({"code":"registration_required","invite_required":true,"email":"a@b"})", invite("a@b")},
        {403, R"({"code":"registration_required","invite_required":true})", invite("")},
        {403, R"({"code":"registration_required","invite_required":false})",
         fail(errors::rejected("原生登录出口 HTTP 403 registration_required"))},
        {403, R"({"code":"registration_required"})", fail(errors::rejected("原生登录出口 HTTP 403 registration_required"))},
        {403, R"({"code":"cn_route_intl_account"})", fail(errors::route_rejected())},
        {403, R"({"code":"cn_frontdoor_intl_account"})", fail(errors::route_rejected())},
        {403, R"({"code":"registration_closed"})", refused(SignInRefusal::RegistrationClosed)},
        {400, R"({"code":"invite_invalid"})", refused(SignInRefusal::InviteInvalid)},
        {403, R"({"code":"cn_frontdoor_only"})", refused(SignInRefusal::RegionOnly)},
        {400, R"({"code":"social_email_missing"})", refused(SignInRefusal::EmailMissing)},
        {403, R"({"code":"user_banned"})", refused(SignInRefusal::Banned)},
        {401, R"({"code":"social_token_invalid"})", refused(SignInRefusal::TokenInvalid)},
        {400, R"({"code":"missing_credentials"})", refused(SignInRefusal::TokenInvalid)},
        {409, R"({"code":"account_exists"})", fail(errors::unavailable(true, "account_exists"))},
        {429, R"({"code":"rate_limited_ip"})", fail(errors::unavailable(true, "rate_limited_ip"))},
        {500, R"({"code":"server_unavailable"})", fail(errors::unavailable(true, "server_unavailable"))},
        {500, "", fail(errors::unavailable(true, "HTTP 500"))},
        {429, R"({"code":"User_Banned"})", fail(errors::unavailable(true, "HTTP 429"))},
        {403, R"({"code":"User_Banned"})", fail(errors::rejected("原生登录出口 HTTP 403 User_Banned"))},
        {400, "not json", fail(errors::rejected("原生登录出口 HTTP 400 "))},
        {400, R"({"code":7})", fail(errors::rejected("原生登录出口 HTTP 400 "))},
    };
    for (const auto& c : cases) EXPECT_EQ(native_refusal(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST_F(AccountTest, IdentitySignInStoresANativeSession) {
    transport->queue("POST", kNativeIdToken,
                     ScriptedAnswer::json(200, testing::token_reply(testing::user_jwt("u9"), "r9", 3600)));
    auto r = sign_in_with_identity(core, google_grant(), std::string("I1"));
    ASSERT_TRUE(r.ok()) << errors::debug_text(r.error());
    EXPECT_EQ(*r, (IdentitySignIn{IdentitySignIn::SignedIn{AccountInfo{"u9", "s-u9", "u9@example.test"}}}));
    auto stored = store->load();
    ASSERT_TRUE(stored);
    // The issuer records which sign-in produced the session; this flow must mark it Native.
    EXPECT_EQ(stored->issuer, SessionIssuer::Native);
    EXPECT_EQ(stored->refresh_token, "r9");
    // The reply gives its lifetime in seconds, the session stores an absolute time in
    // milliseconds: 3600 s becomes now + 3,600,000.
    EXPECT_EQ(stored->expires_at_ms, time->now_ms() + 3'600'000);
    EXPECT_EQ(store->notifies(), 1);

    const HttpRequest req = transport->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.timeout_ms, 15000u);
    // An exact list, so an Authorization header would fail the test: there is no session yet when
    // this request goes out.
    EXPECT_THAT(testing::header_lines(req), ElementsAre("apikey: anon-key", "Content-Type: application/json"));
    EXPECT_EQ(testing::body_text(req),
              R"({"agreed_to_terms":true,"id_token":"idt","invite_code":"I1","is_at_least_16":true,)"
              R"("nonce":"raw-nonce","provider":"google"})");
}

// A reply with status 200 is not enough. A token whose role is "anon" is rejected for good, while
// one that is no JWT counts as a temporary fault. The invite row is a success value that still
// must not create a session.
TEST_F(AccountTest, IdentitySignInFailuresStoreNothing) {
    struct Case {
        ScriptedAnswer answer;
        base::Result<IdentitySignIn, ServiceError> expected;
    } cases[] = {
        {ScriptedAnswer::offline("down"), base::failure(errors::offline())},
        {ScriptedAnswer::failed("reset"), base::failure(errors::unavailable(true, "reset"))},
        {ScriptedAnswer::json(200, testing::token_reply(testing::make_jwt(R"({"sub":"u","session_id":"s","role":"anon"})"), "r")),
         base::failure(errors::rejected("不是第一方令牌：role = anon"))},
        {ScriptedAnswer::json(200, testing::token_reply("nojwt", "r")), base::failure(errors::unavailable(true, "访问令牌不是 JWT"))},
        {ScriptedAnswer::json(403, R"({"code":"registration_required","invite_required":true,"email":"e@x"})"),
         IdentitySignIn{IdentitySignIn::InviteRequired{"e@x"}}},
    };
    // The rows share one store, so a save by any of them would show in the checks after the loop.
    for (auto& c : cases) {
        transport->queue("POST", kNativeIdToken, c.answer);
        EXPECT_EQ(sign_in_with_identity(core, google_grant(), std::nullopt), c.expected);
    }
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(store->saves(), 0);
}

TEST_F(AccountTest, GoogleSignInEndToEnd) {
    // The redirect scheme is the client id with its dot-separated parts in reverse order, followed
    // by a fixed path.
    const std::string redirect = google_redirect_uri(core);
    EXPECT_EQ(redirect, "com.example.apps.1234-abcd:/oauth2redirect");
    // Two answers for two requests in a row: the code exchange yields the id token "g-id", which
    // the second request passes on to the identity sign-in.
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::json(200, R"({"id_token":"g-id"})"));
    transport->queue("POST", kNativeIdToken,
                     ScriptedAnswer::json(200, testing::token_reply(testing::user_jwt("g1"), "rg", 60)));
    // The callback's code is decoded to "c/1" and encoded again for the form body, where it reads
    // c%2F1. The fragment "#frag" must not become part of it.
    auto r = google_complete_login(core, redirect + "?state=st&code=c%2F1#frag", "st", "ver", "raw", std::nullopt);
    ASSERT_TRUE(r.ok()) << errors::debug_text(r.error());
    EXPECT_TRUE(std::holds_alternative<IdentitySignIn::SignedIn>(r->value));
    const auto reqs = transport->requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The verifier belongs to this exchange alone, while the raw nonce goes with the second
    // request. In the redirect, ":" and "/" are escaped but "." and "-" are not.
    EXPECT_EQ(testing::body_text(reqs[0]),
              "grant_type=authorization_code&code=c%2F1&code_verifier=ver&client_id=1234-abcd.apps.example.com"
              "&redirect_uri=com.example.apps.1234-abcd%3A%2Foauth2redirect");
    EXPECT_THAT(testing::header_lines(reqs[0]), ElementsAre("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(testing::body_text(reqs[1]),
              R"({"agreed_to_terms":true,"id_token":"g-id","is_at_least_16":true,"nonce":"raw","provider":"google"})");

    // A failed callback check sends nothing.
    auto bad = google_complete_login(core, redirect + "?state=other&code=c", "st", "ver", "raw", std::nullopt);
    // The state is compared before the code is used, so the request count below stays at the two
    // from the first login.
    EXPECT_EQ(bad.error(), errors::rejected("state 不符"));
    EXPECT_EQ(transport->requests().size(), 2u);
}

// Both flows check the callback in the same order and stop at the first failure, before any exchange.
TEST_F(AccountTest, CallbackChecksComeBeforeAnyExchange) {
    const std::string service = core.config.redirect_uri;
    const std::string google = google_redirect_uri(core);
    // The order is address, state, error, code. Rows with several faults prove it: a wrong state
    // beside an error reports the state, and an error beside a code reports the error. The address
    // must match exactly, so a scheme in capitals fails. Parameters inside a fragment do not
    // count, empty pairs are skipped, and "codes" is not taken for "code".
    struct Case {
        std::string url;
        std::string detail;
    } service_cases[] = {
        {"HTTPS://web.example.test/oauth/keyboard/callback?state=s&code=c", "回调地址不对"},
        {service + "#?state=s&code=c", "回调地址不对"},
        {service + "?state=x&error=denied&code=c", "state 不符"},
        {service + "?state=s&error=denied&code=c", "授权未完成：denied"},
        {service + "?state=s&&codes=1&", "回调里没有授权码"},
    }, google_cases[] = {
        {service + "?state=s&code=c", "Google 回调地址不对"},
        {google + "?state=x&error=denied", "state 不符"},
        {google + "?state=s&error=access%20denied&code=c", "Google 授权未完成：access denied"},
        {google + "?state=s#code=c", "回调里没有授权码"},
    };
    for (const auto& c : service_cases)
        EXPECT_EQ(complete_login(core, c.url, "s", "v").error(), errors::rejected(c.detail)) << c.url;
    for (const auto& c : google_cases)
        EXPECT_EQ(google_complete_login(core, c.url, "s", "v", "n", std::nullopt).error(), errors::rejected(c.detail))
            << c.url;
    EXPECT_THAT(transport->requests(), IsEmpty());
    EXPECT_EQ(store->saves(), 0);

    // A state with "&" and "=" travels percent-encoded and still matches on the way back.
    EXPECT_THAT(authorize_url(core, "a&b=c", "ch"), ::testing::EndsWith("&state=a%26b%3Dc"));
    // The 429 is there to show how far the login got: an error from the token endpoint means the
    // decoded state matched and the checks had passed.
    transport->queue("POST", token_url(), ScriptedAnswer::reply(429));
    EXPECT_EQ(complete_login(core, service + "?state=a%26b%3Dc&code=c", "a&b=c", "v").error(),
              errors::unavailable(true, "令牌端点 HTTP 429"));
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::reply(429));
    EXPECT_EQ(google_complete_login(core, google + "?state=s&code=c", "s", "v", "n", std::nullopt).error(),
              errors::unavailable(true, "Google 令牌端点 HTTP 429"));
    // An id_token of the wrong type is treated like a missing one, as a temporary fault and not as
    // a rejection.
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::json(200, R"({"id_token":5})"));
    EXPECT_EQ(google_complete_login(core, google + "?state=s&code=c", "s", "v", "n", std::nullopt).error(),
              errors::unavailable(true, "Google 令牌响应里没有 id_token"));
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::offline());
    EXPECT_EQ(google_complete_login(core, google + "?state=s&code=c", "s", "v", "n", std::nullopt).error(),
              errors::offline());
    EXPECT_EQ(transport->requests().size(), 4u);  // no identity sign-in after a failed exchange
}

}  // namespace
}  // namespace tavik::core
