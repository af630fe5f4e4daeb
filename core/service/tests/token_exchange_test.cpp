// Query encoding, callback checks, authorize addresses, the token form and token replies.
#include "core/service/token_exchange.h"

#include <gmock/gmock.h>

#include "base/base64.h"
#include "core/service/tests/service_fixture.h"

namespace tavik::core::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Follows a sign-in from address to stored session: parameters are encoded into an authorize
// address, the callback is checked and its code taken out, the code is posted as a form, and the
// reply is parsed into SessionTokens. The pure helpers are tested alone; the TokenTest cases use
// the fixture's core, scripted transport and store, with answers queued before the call that uses
// them. The token endpoint reports a RefreshError, which the login turns into a ServiceError.
TEST(QueryTest, EncodesByteByByte) {
    // Letters and -._~ stay as they are, a space becomes %20 and not a plus, and 中 is written as
    // its three UTF-8 bytes. An empty value keeps its equals sign.
    EXPECT_EQ(encode_query({{"a b", "x/y~z"}, {"k", "中"}, {"e", ""}, {"-._~", "+&="}}),
              "a%20b=x%2Fy~z&k=%E4%B8%AD&e=&-._~=%2B%26%3D");
    EXPECT_EQ(encode_query({}), "");
}

TEST(QueryTest, DecodesComponents) {
    // A percent sign without two hex digits after it is kept as text, so an incomplete escape is
    // not an error.
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("a%4"), "a%4");
    EXPECT_EQ(percent_decode("%zz%4g"), "%zz%4g");
    // A bare plus reads as a space while %2B gives a real plus; encode_query writes %20 for a
    // space, which avoids the ambiguity.
    EXPECT_EQ(percent_decode("%e4%B8%ad+%2B"), "中 +");
    EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
}

TEST(QueryTest, ParsesCallbackQueries) {
    // The fragment is cut off, so the second state is not seen. An empty piece is dropped, a name
    // without an equals sign gets an empty value, and only the first equals sign splits, which
    // leaves 1=2 whole.
    auto pairs = callback_query_pairs("state=a%2Bb+c&&flag&code=1=2#state=other");
    EXPECT_THAT(pairs, ElementsAre(Pair("state", "a+b c"), Pair("flag", ""), Pair("code", "1=2")));
    EXPECT_EQ(query_value(callback_query_pairs("state=1&state=2"), "state"), "1");
    EXPECT_EQ(query_value(pairs, "missing"), std::nullopt);
}

class TokenTest : public ServiceTest {};

TEST_F(TokenTest, AuthorizeAddressesAreByteExact) {
    EXPECT_EQ(authorize_url(core, "st ate", "ch+al/le"),
              "https://api.example.test/auth/v1/oauth/authorize?response_type=code&client_id=client-1"
              "&redirect_uri=https%3A%2F%2Fweb.example.test%2Foauth%2Fkeyboard%2Fcallback"
              "&code_challenge=ch%2Bal%2Fle&code_challenge_method=S256&state=st%20ate");
    // The base already has a question mark, so the parameters are joined with & after the path is
    // appended.
    core.config.api_base = "https://api.example.test/x?y=1";
    EXPECT_THAT(authorize_url(core, "s", "c"),
                ::testing::StartsWith("https://api.example.test/x?y=1/auth/v1/oauth/authorize&response_type=code&"));
    EXPECT_EQ(google_authorize_url(core, "s1", "c1", "ab12"),
              "https://accounts.example.com/o/oauth2/v2/auth?response_type=code&client_id=1234-abcd.apps.example.com"
              "&redirect_uri=com.example.apps.1234-abcd%3A%2Foauth2redirect&scope=openid%20email%20profile"
              "&code_challenge=c1&code_challenge_method=S256&state=s1&nonce=ab12&prompt=select_account");
}

TEST_F(TokenTest, GoogleRedirectScheme) {
    // The suffix is removed even when it occurs twice, and an id without it is used whole; what is
    // left follows the reversed domain prefix.
    EXPECT_EQ(google_redirect_scheme("99-x.apps.example.com.apps.example.com", ".apps.example.com"),
              "com.example.apps.99-x:/oauth2redirect");
    EXPECT_EQ(google_redirect_scheme("99-x", ".apps.example.com"), "com.example.apps.99-x:/oauth2redirect");
}

TEST_F(TokenTest, CallbackChecksInOrder) {
    const std::string cb = core.config.redirect_uri;
    struct Case {
        std::string url;
        ServiceError error;
    };
    // The checks run in a fixed order: address, state, error, code. Where a case fails several,
    // the expected message names the first. A code in the fragment does not count, the first of
    // two states decides, and an error wins over a code beside it.
    const Case cases[] = {
        {cb, errors::rejected("回调地址不对")},
        {cb + "#code=1", errors::rejected("回调地址不对")},
        {"https://evil.test/?code=1&state=s", errors::rejected("回调地址不对")},
        {cb + "?code=1", errors::rejected("state 不符")},
        {cb + "?state=t&state=s&code=1", errors::rejected("state 不符")},
        {cb + "?state=s&error=access_denied&code=1", errors::rejected("授权未完成：access_denied")},
        {cb + "?state=s", errors::rejected("回调里没有授权码")},
    };
    for (const auto& c : cases) {
        auto r = service_callback_code(core, c.url, "s");
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.error(), c.error) << c.url;
    }
    EXPECT_EQ(service_callback_code(core, cb + "?code=abc&state=s", "s").value(), "abc");
    auto g = google_callback_code(core, "com.example.apps.1234-abcd:/oauth2redirect?state=s&error=x", "s");
    EXPECT_EQ(g.error(), errors::rejected("Google 授权未完成：x"));
    // Each login accepts only its own redirect address, so the service callback is turned away
    // here despite a matching state and a code.
    EXPECT_EQ(google_callback_code(core, cb + "?state=s&code=1", "s").error(), errors::rejected("Google 回调地址不对"));
}

TEST_F(TokenTest, CompleteLoginPostsTheFormAndStoresTheSession) {
    const std::string access = make_jwt(R"({"sub":"u9","session_id":"s9","role":"authenticated"})");
    transport->queue("POST", token_url(), ScriptedAnswer::json(200, token_reply(access, "r9", 3600)));
    // The callback's c%2F1 is decoded to c/1 and encoded again for the form; skipping the decoding
    // would send c%252F1.
    auto account = complete_login(core, core.config.redirect_uri + "?state=st&code=c%2F1", "st", "ver ifier");
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(*account, (AccountInfo{"u9", "s9", ""}));
    auto req = transport->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.timeout_ms, 15000u);
    EXPECT_THAT(testing::header_lines(req),
                ElementsAre("apikey: anon-key", "Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(testing::body_text(req),
              "grant_type=authorization_code&code=c%2F1&code_verifier=ver%20ifier&client_id=client-1"
              "&redirect_uri=https%3A%2F%2Fweb.example.test%2Foauth%2Fkeyboard%2Fcallback");
    auto stored = store->load();
    ASSERT_TRUE(stored);
    // The reply gives the lifetime in seconds, the store keeps the expiry in milliseconds on the
    // virtual clock: 3600 becomes 3,600,000.
    EXPECT_EQ(stored->expires_at_ms, time->now_ms() + 3'600'000);
    EXPECT_EQ(stored->issuer, SessionIssuer::OAuth);
    EXPECT_EQ(store->notifies(), 1);
}

TEST_F(TokenTest, TokenEndpointStatuses) {
    // The 4xx codes here are refusals except 429, which means too many requests; 428 and 430 pin
    // both sides of that exception. The kind matters later: a refused refresh clears the session,
    // a temporary failure keeps it.
    const std::pair<std::uint16_t, RefreshError::Kind> cases[] = {
        {400, RefreshError::Kind::refused}, {428, RefreshError::Kind::refused}, {429, RefreshError::Kind::temporary},
        {430, RefreshError::Kind::refused}, {503, RefreshError::Kind::temporary}, {302, RefreshError::Kind::temporary}};
    for (auto [status, kind] : cases) {
        transport->queue("POST", token_url(), ScriptedAnswer::reply(status, R"({"error":"x"})"));
        auto r = post_token_form(core, token_url(), "f=1");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), (RefreshError{kind, "令牌端点 HTTP " + std::to_string(status)}));
    }
    transport->queue("POST", token_url(), ScriptedAnswer::offline("no route"));
    EXPECT_EQ(post_token_form(core, token_url(), "").error(), (RefreshError{RefreshError::Kind::offline, "no route"}));
    // The login maps them to service errors.
    transport->queue("POST", token_url(), ScriptedAnswer::reply(400));
    EXPECT_EQ(complete_login(core, core.config.redirect_uri + "?state=s&code=c", "s", "v").error(),
              errors::rejected("令牌端点 HTTP 400"));
    EXPECT_EQ(store->load(), std::nullopt);
}

TEST(TokenReplyTest, ReadsRepliesAndClaims) {
    const std::string claims = R"({"sub":"u1","session_id":"s1","role":"authenticated","email":"a@b","x":1})";
    auto ok = parse_token_response(token_reply(make_jwt(claims), "r1", 3600), 1000, SessionIssuer::Native);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->expires_at_ms, 1000 + 3'600'000);
    EXPECT_EQ(ok->user_id, "u1");
    EXPECT_EQ(ok->email, "a@b");
    EXPECT_EQ(ok->issuer, SessionIssuer::Native);

    // Standard alphabet with padding decodes like URL-safe without it.
    const std::string std_payload = base::base64_encode(std::string(R"({"sub":"u?>","session_id":"s","role":"authenticated"})"));
    // Guards the sample: without one of these characters the payload would look the same in both
    // alphabets, and the case would prove nothing.
    ASSERT_NE(std_payload.find_first_of("+/="), std::string::npos);
    auto padded = parse_token_response(token_reply("h." + std_payload + ".s", "r", 1), 0, SessionIssuer::OAuth);
    ASSERT_TRUE(padded.ok());
    EXPECT_EQ(padded->user_id, "u?>");
    EXPECT_EQ(padded->email, "");

    // A huge lifetime saturates instead of overflowing.
    auto huge = parse_token_response(token_reply(make_jwt(claims), "r", 9'000'000'000'000'000'000), 5, SessionIssuer::OAuth);
    ASSERT_TRUE(huge.ok());
    // 9e18 seconds in milliseconds is far past the 64-bit maximum of about 9.2e18. A wrapped value
    // could look long expired and force needless refreshes.
    EXPECT_EQ(huge->expires_at_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(TokenReplyTest, FailuresNeverQuoteTokens) {
    const std::string secret = "SECRETREFRESH";
    auto kind_of = [](const base::Result<SessionTokens, RefreshError>& r) { return r.error().kind; };
    auto fraction = parse_token_response(
        R"({"access_token":"a.b.c","refresh_token":")" + secret + R"(","expires_in":3600.0})", 0, SessionIssuer::OAuth);
    ASSERT_FALSE(fraction.ok());
    EXPECT_EQ(kind_of(fraction), RefreshError::Kind::temporary);
    EXPECT_THAT(fraction.error().message, ::testing::StartsWith("令牌响应解析失败："));
    // The reply breaks off inside a literal, where a JSON parser's own message may quote the text
    // around it.
    auto broken = parse_token_response(R"({"access_token":")" + secret + R"(", "refresh_token": tru)", 0, SessionIssuer::OAuth);
    auto no_jwt = parse_token_response(token_reply(secret, secret), 0, SessionIssuer::OAuth);
    EXPECT_EQ(no_jwt.error(), (RefreshError{RefreshError::Kind::temporary, "访问令牌不是 JWT"}));
    // The session_id is absent, and the sub value carries the marker too, so claim contents are
    // covered as well as raw tokens.
    auto missing = parse_token_response(token_reply(make_jwt(R"({"sub":"SECRETSUB","role":"authenticated"})"), secret), 0,
                                        SessionIssuer::OAuth);
    EXPECT_THAT(missing.error().message, ::testing::StartsWith("访问令牌缺字段："));
    for (const auto* r : {&fraction, &broken, &no_jwt, &missing}) {
        ASSERT_FALSE(r->ok());
        EXPECT_EQ(r->error().message.find("SECRET"), std::string::npos) << r->error().message;
    }
    // A well-formed token with the wrong role is refused, not temporary, so a refresh that gets
    // one ends the session.
    auto role = parse_token_response(token_reply(make_jwt(R"({"sub":"u","session_id":"s","role":"anon"})"), "r"), 0,
                                     SessionIssuer::OAuth);
    EXPECT_EQ(role.error(), (RefreshError{RefreshError::Kind::refused, "不是第一方令牌：role = anon"}));
}

TEST_F(TokenTest, GoogleCodeExchange) {
    const std::string cb = "com.example.apps.1234-abcd:/oauth2redirect?state=s&code=g1";
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::json(200, R"({"id_token":"idt","x":1})"));
    EXPECT_EQ(google_id_token(core, cb, "s", "v").value(), "idt");
    auto req = transport->requests().at(0);
    EXPECT_THAT(testing::header_lines(req), ElementsAre("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(testing::body_text(req),
              "grant_type=authorization_code&code=g1&code_verifier=v&client_id=1234-abcd.apps.example.com"
              "&redirect_uri=com.example.apps.1234-abcd%3A%2Foauth2redirect");
    // A 200 without id_token is still a failure, with its own error; a 401 is a rejection, while a
    // 500 may be retried.
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::json(200, R"({"id":"x"})"));
    EXPECT_EQ(google_id_token(core, cb, "s", "v").error(), google_token_error());
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::reply(401));
    EXPECT_EQ(google_id_token(core, cb, "s", "v").error(), errors::rejected("Google 令牌端点 HTTP 401"));
    transport->queue("POST", core.settings.google_token_endpoint, ScriptedAnswer::reply(500));
    EXPECT_EQ(google_id_token(core, cb, "s", "v").error(), errors::unavailable(true, "Google 令牌端点 HTTP 500"));
}

TEST_F(TokenTest, RouteOfTheStoredSession) {
    // No session gives no route, while a session whose token cannot be read falls back to Global,
    // as the last case shows.
    EXPECT_EQ(current_route(core), std::nullopt);
    auto s = sign_in();
    // The account_region decides when it is set, even against a cn origin; with a null region the
    // host of app_origin decides.
    s.access_token = make_jwt(R"({"app_metadata":{"account_region":"global","app_origin":"https://cn.example.test"}})");
    store->put(s);
    EXPECT_EQ(current_route(core), Route::Global);
    s.access_token = make_jwt(R"({"app_metadata":{"account_region":null,"app_origin":"https://cn.example.test"}})");
    store->put(s);
    EXPECT_EQ(current_route(core), Route::Cn);
    s.access_token = make_jwt(R"({"app_metadata":{"account_region":"cn"}})");
    store->put(s);
    EXPECT_EQ(current_route(core), Route::Cn);
    s.access_token = "not-a-jwt";
    store->put(s);
    EXPECT_EQ(current_route(core), Route::Global);
}

}  // namespace
}  // namespace tavik::core::test
