// The service object against the scripted service: construction does no I/O, each method reaches
// its own endpoint, the object's warm-up marks, and voice sessions that outlive the object.
#include "core/service/object/tavik_service.h"

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>

#include "core/service/account/disclosure.h"
#include "core/service/errors.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using testing::ScriptedAnswer;

// The two API bases and the international web origin sit on different hosts, so a setting copied
// into the wrong field shows up as a wrong address in the checks below. fourth_provider_name is
// left unset, which keeps its default "Z.ai" in play for the disclosure checks.
TavikServiceSettings test_settings() {
    TavikServiceSettings s;
    s.international_api_base = "https://intl.example.test";
    s.mainland_api_base = "https://cn.example.test";
    s.international_web_origin = "https://www.example.test";
    s.google_authorize_endpoint = "https://accounts.example.com/o/oauth2/v2/auth";
    s.google_token_endpoint = "https://oauth2.example.com/token";
    s.google_client_id_ending = ".apps.example.com";
    s.appcast_url = "https://updates.example.test/appcast.xml";
    s.release_notes_url = "https://updates.example.test/changelog";
    return s;
}

// The braces value-initialise the request, so fields not assigned here hold their defaults.
// Tidying is off and the audio is five plain bytes, since the tests look at routing and results,
// not at the sound. Callers pass distinct ids to tell their requests apart.
TranscribeRequest clip(const std::string& id) {
    TranscribeRequest r{};
    r.request_id = id;
    r.audio = base::to_bytes("AUDIO");
    r.file_name = "clip.m4a";
    r.mime_type = "audio/mp4";
    r.tidy = TidyLevel::Off;
    r.scene = FieldScene::Default;
    return r;
}

class TavikServiceTest : public testing::ServiceTest {
protected:
    // Each call builds a new object over the fixture's one transport and store. Two objects made
    // here therefore see the same signed-in session and add to the same request list, but hold
    // separate warm-up marks.
    std::shared_ptr<TavikService> make() { return TavikService::create(core.config, transport, store, test_settings()); }

    std::string assist_url() const { return url("functions/v1/keyboard_assist"); }

    // Built by a default member initialiser, so it runs after the base fixture is constructed and
    // before any test body. The construction test relies on this: whatever the constructor did has
    // already been recorded when its first line runs.
    std::shared_ptr<TavikService> service = make();
};

TEST_F(TavikServiceTest, ConstructionDoesNoIoAndSplitsTheSettings) {
    EXPECT_TRUE(transport->events().empty());
    // Checks the disk as well as the transport: building the service over the store must not
    // create the session directory either.
    EXPECT_FALSE(std::filesystem::exists(temp.root() / "auth"));
    EXPECT_EQ(service->account(), std::nullopt);

    // Empty configuration strings are accepted; the operations fail later.
    auto empty = TavikService::create(ServiceConfig{}, transport, store);
    EXPECT_EQ(empty->core().config, ServiceConfig{});

    EXPECT_EQ(service->core().config, core.config);
    // There is no separate mainland web origin in TavikServiceSettings. The mainland API base has
    // to feed this field and also the account settings' mainland_api_base, which is checked two
    // lines further down.
    EXPECT_EQ(service->core().settings.mainland_web_origin, "https://cn.example.test");
    EXPECT_EQ(service->core().settings.google_token_endpoint, "https://oauth2.example.com/token");
    EXPECT_EQ(service->account_settings().mainland_api_base, "https://cn.example.test");
    EXPECT_EQ(service->account_settings().international_web_origin, "https://www.example.test");
    EXPECT_EQ(service->account_settings().fourth_provider_name, "Z.ai");
}

// One row per operation that sends: the first request it makes, with every answer a 404.
struct Reach {
    // Added to each expectation's message, since a failing line number inside the loop would not
    // tell which row broke.
    const char* name;
    // Takes the service by const reference and drops the operation's result. Only the request
    // matters here, because a 404 is a success for some operations and a failure for others.
    std::function<void(const TavikService&)> call;
    std::string method;
    // Compared as a whole, query string included, so "?warm=1" or "?on_conflict=..." must match
    // too.
    std::string url;
    std::string action;  // keyboard_assist's "action", when the row goes there
};

// Walks a table of operations on one signed-in object and compares the first request of each with
// its row. A new sending operation needs a row of its own. The two warm-ups appear once each: a
// second warm_up row would find its mark already claimed and send nothing.
TEST_F(TavikServiceTest, EveryOperationReachesItsEndpoint) {
    sign_in();
    // A fallback answers whatever has no queued reply, so no row has to script its own answer and
    // follow-up requests are served as well.
    transport->set_fallback([](const HttpRequest&) { return ScriptedAnswer::json(404, "{}"); });
    const std::string assist = assist_url();
    const std::string consent = url("functions/v1/record_compliance_event");
    const SuggestRequest suggest{"s1", {"seg", "cap", "m", std::nullopt}, {}, std::nullopt, std::nullopt, "en",
                                 std::nullopt};
    const SaveRequest save{"sv1", "src", std::nullopt, std::nullopt, "reply", std::nullopt, {}, {}, "en", "UTC"};
    const UsageRow row{"2024-05-01", UsageKind::Voice, 1, 2, 3};
    const std::vector<Reach> rows = {
        {"complete_login",
         [&](const TavikService& s) { (void)s.complete_login(core.config.redirect_uri + "?state=st&code=c", "st", "v"); },
         "POST", token_url(), ""},
        {"google_id_token",
         [](const TavikService& s) { (void)s.google_id_token(s.google_redirect_uri() + "?state=st&code=c", "st", "v"); },
         "POST", "https://oauth2.example.com/token", ""},
        {"sign_in_with_identity",
         [](const TavikService& s) {
             (void)s.sign_in_with_identity(IdentityGrant{IdentityProvider::Google, "idt", "n", std::nullopt}, "inv");
         },
         "POST", url("functions/v1/native_auth?action=id-token"), ""},
        {"sync_consent", [](const TavikService& s) { (void)s.sync_consent(); }, "POST", consent, ""},
        {"record_tidy_consent", [](const TavikService& s) { (void)s.record_tidy_consent(true); }, "POST", consent, ""},
        {"detect_route", [](const TavikService& s) { (void)s.detect_route(Route::Global); }, "POST",
         "https://intl.example.test/functions/v1/geo_check", ""},
        {"transcribe", [](const TavikService& s) { (void)s.transcribe(clip("t1"), nullptr); }, "POST",
         url("functions/v1/ai_transcribe_proxy"), ""},
        {"warm_transcribe", [](const TavikService& s) { (void)s.warm_transcribe(); }, "GET",
         url("functions/v1/ai_transcribe_proxy?warm=1"), ""},
        {"warm_up", [](const TavikService& s) { (void)s.warm_up(); }, "POST", assist, "ping"},
        {"translate",
         [](const TavikService& s) {
             (void)s.translate(TranslateRequest{"r1", "Hello", "zh-Hans", std::nullopt, "zh-Hans", std::nullopt});
         },
         "POST", assist, "translate"},
        {"back_translate",
         [](const TavikService& s) {
             (void)s.back_translate(BackTranslateRequest{"r2", "Hello", "你好", std::nullopt, "zh-Hans", "en"});
         },
         "POST", assist, "back_translate"},
        {"rewrite",
         [](const TavikService& s) {
             (void)s.rewrite(RewriteRequest{"r3", "text", std::nullopt, RewritePreset::Formal, FieldScene::Chat});
         },
         "POST", assist, "rewrite"},
        {"compose",
         [](const TavikService& s) {
             (void)s.compose(ComposeRequest{"r4", "write", {}, FieldScene::Default, false, std::nullopt});
         },
         "POST", assist, "compose"},
        {"suggest", [&](const TavikService& s) { (void)s.suggest(suggest); }, "POST", assist, "suggest"},
        {"retidy", [](const TavikService& s) { (void)s.retidy(RetidyRequest{"r5", "嗯 你好", TidyLevel::Light, {}}); },
         "POST", assist, "tidy"},
        {"feedback",
         [](const TavikService& s) {
             (void)s.feedback(FeedbackRequest{"r6", FeedbackKind::Voice, "orig", "res", std::nullopt, std::nullopt});
         },
         "POST", assist, "feedback"},
        {"save", [&](const TavikService& s) { (void)s.save(save); }, "POST", assist, "save"},
        {"writing_style", [](const TavikService& s) { (void)s.writing_style(); }, "POST",
         url("rest/v1/rpc/get_my_writing_style"), ""},
        {"clear_writing_style", [](const TavikService& s) { (void)s.clear_writing_style(); }, "POST",
         url("rest/v1/rpc/clear_my_writing_style"), ""},
        {"set_writing_style", [](const TavikService& s) { (void)s.set_writing_style(true); }, "POST", consent, ""},
        {"keyboard_usage", [](const TavikService& s) { (void)s.keyboard_usage("2024-05-01", "2024-05-31"); }, "POST",
         url("rest/v1/rpc/get_my_keyboard_usage"), ""},
        {"report_keyboard_usage", [&](const TavikService& s) { (void)s.report_keyboard_usage("u-1", {row}); }, "POST",
         url("rest/v1/rpc/report_my_keyboard_usage"), ""},
        {"clear_keyboard_usage", [](const TavikService& s) { (void)s.clear_keyboard_usage(); }, "POST",
         url("rest/v1/rpc/delete_my_keyboard_usage"), ""},
        {"recall_spaces", [](const TavikService& s) { (void)s.recall_spaces(); }, "POST",
         url("rest/v1/rpc/my_keyboard_recall_spaces"), ""},
        {"set_recall_space", [](const TavikService& s) { (void)s.set_recall_space("w1", true); }, "POST",
         url("rest/v1/keyboard_recall_space?on_conflict=user_id,workspace_id"), ""},
        {"runtime_switches", [](const TavikService& s) { (void)s.runtime_switches(); }, "GET",
         url("functions/v1/public_runtime_settings"), ""},
        {"host_return_switch", [](const TavikService& s) { (void)s.host_return_switch(); }, "GET",
         url("functions/v1/public_runtime_settings"), ""},
    };
    for (const Reach& r : rows) {
        // Requests pile up over all rows, so the count before the call is also the index of the
        // first one it sends. With 5 recorded so far, the new one is sent[5]; later requests of
        // the same call are not looked at.
        const std::size_t before = transport->requests().size();
        r.call(*service);
        const auto sent = transport->requests();
        // Must be an ASSERT: with nothing sent, sent[before] would read past the end of the list.
        ASSERT_GT(sent.size(), before) << r.name << " sent nothing";
        const HttpRequest& first = sent[before];
        EXPECT_EQ(first.method, r.method) << r.name;
        EXPECT_EQ(first.url, r.url) << r.name;
        // Rows with an empty action skip the body check; this includes the GET rows, which have no
        // JSON action to parse.
        if (!r.action.empty()) {
            auto body = base::parse_json_strict(testing::body_text(first));
            ASSERT_TRUE(body.ok()) << r.name;
            // A missing "action" reads as "", which differs from the non-empty expected value, so
            // it fails here like a wrong one.
            EXPECT_EQ(body->value("action", ""), r.action) << r.name;
        }
    }
}

// Follows one account from signed out, through a mainland sign-in, to signed out again. The same
// reads are repeated at each stage to show that they follow the stored session, and the request
// count shows that they stay local.
TEST_F(TavikServiceTest, SignInAccountAndSignOutWithoutNetworkForTheReads) {
    // With no session the international origin is used; after the mainland sign-in below, the same
    // call gives the mainland host.
    EXPECT_EQ(service->age_confirm_url(), "https://www.example.test/account");
    EXPECT_EQ(service->ai_disclosure(), disclosure_from(false, disclosure_providers("Z.ai")));
    // rfind(prefix, 0) == 0 means "starts with". Only the scheme is pinned here, not the path
    // after it.
    EXPECT_EQ(service->google_redirect_uri().rfind("com.example.apps.1234-abcd:", 0), 0u);
    auto authorize = service->authorize_url("st", "ch");
    ASSERT_TRUE(authorize.ok());
    EXPECT_EQ(authorize->rfind(url("auth/v1/oauth/authorize?"), 0), 0u);
    EXPECT_EQ(service->google_authorize_url("st", "ch", "nh").rfind("https://accounts.example.com/o/oauth2/v2/auth?", 0),
              0u);
    EXPECT_TRUE(transport->requests().empty());

    // The claim account_region "cn" is what makes this a mainland account. It drives account_cn,
    // the account page's host and the disclosure's first argument in the checks after the sign-in.
    const std::string access = testing::make_jwt(
        R"({"sub":"u9","session_id":"s9","role":"authenticated","email":"u9@example.test",)"
        R"("app_metadata":{"account_region":"cn"}})");
    transport->queue("POST", token_url(), ScriptedAnswer::json(200, testing::token_reply(access, "r9")));
    auto signed_in = service->complete_login(core.config.redirect_uri + "?state=st&code=c", "st", "v");
    ASSERT_TRUE(signed_in.ok()) << debug_text(signed_in.error());
    // The account returned by the sign-in must equal the one read back afterwards, which shows
    // that the session was stored and not just returned.
    EXPECT_EQ(service->account(), signed_in.value());
    EXPECT_EQ(service->account_cn(), true);
    EXPECT_EQ(service->age_confirm_url(), "https://cn.example.test/account");
    EXPECT_EQ(service->ai_disclosure(), disclosure_from(true, disclosure_providers("Z.ai")));

    ASSERT_TRUE(service->logout().ok());
    EXPECT_EQ(service->account(), std::nullopt);
    // Signed out gives nullopt, not false, so callers can tell "no account" from "international
    // account".
    EXPECT_EQ(service->account_cn(), std::nullopt);
    EXPECT_EQ(transport->requests().size(), 1u);  // only the token exchange
}

// The clock moves only where the test advances it. If the first ping goes out at T, the steps are:
// held at T+59999, a second object's ping at that same moment, and a new ping at T+60000 that
// fails and still uses up the window.
TEST_F(TavikServiceTest, WarmUpsKeepTheirOwnMarks) {
    // Without a session neither sends.
    ASSERT_TRUE(service->warm_up().ok());
    ASSERT_TRUE(service->warm_transcribe().ok());
    EXPECT_TRUE(transport->requests().empty());

    // The signed-out calls must not have claimed the marks: warm_up looks for a session before it
    // claims. Were the order reversed, the calls below would fall inside the window and send
    // nothing.
    sign_in();
    // The service answers the ping with a rejection whose code is KEYBOARD_BAD_REQUEST, the one
    // rejection that warm_up turns into success.
    transport->queue("POST", assist_url(), ScriptedAnswer::json(400, R"({"code":"KEYBOARD_BAD_REQUEST","retryable":false})"));
    transport->queue("GET", url("functions/v1/ai_transcribe_proxy?warm=1"), ScriptedAnswer::reply(200));
    ASSERT_TRUE(service->warm_up().ok());  // an old service that lacks "ping"
    ASSERT_TRUE(service->warm_transcribe().ok());  // the assist mark does not hold the transcription one
    ASSERT_EQ(transport->requests().size(), 2u);
    const HttpRequest ping = transport->requests()[0];
    EXPECT_EQ(ping.timeout_ms, 10000u);
    EXPECT_EQ(testing::body_text(ping), R"({"action":"ping"})");
    EXPECT_EQ(testing::header_value(ping, "x-region"), "ap-southeast-1");
    // A ping changes nothing on the service, and warm_up sets no idempotency key in its request
    // options.
    EXPECT_EQ(testing::header_value(ping, "X-Idempotency-Key"), std::nullopt);

    // One millisecond short of the 60000 ms window, so the call succeeds without sending and the
    // count stays at 2.
    time->advance_ms(59'999);
    ASSERT_TRUE(service->warm_up().ok());
    EXPECT_EQ(transport->requests().size(), 2u);

    // Another object keeps marks of its own.
    transport->queue("POST", assist_url(), ScriptedAnswer::json(404, "{}"));
    ASSERT_TRUE(make()->warm_up().ok());  // a missing function counts as success
    EXPECT_EQ(transport->requests().size(), 3u);

    // One attempt: a server failure is returned at once, and the mark stays set.
    time->advance_ms(1);
    transport->queue("POST", assist_url(), ScriptedAnswer::json(500, "{}"));
    // The clock is now at T+60000, where the window has ended, so the mark can be claimed again
    // and the ping meets the 500.
    auto failed = service->warm_up();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(errors::is<ServiceError::Unavailable>(failed.error()));
    // No recorded sleep means that no back-off took place, in line with the single attempt warm_up
    // asks for.
    EXPECT_TRUE(transport->sleeps().empty());
    // The failed ping claimed the mark before it was sent, so this call returns success without a
    // request. The total of 4 is two first warm-ups, the other object's ping and the failed one.
    ASSERT_TRUE(service->warm_up().ok());
    EXPECT_EQ(transport->requests().size(), 4u);
}

TEST_F(TavikServiceTest, VoiceSessionOutlivesTheService) {
    sign_in();
    auto session = service->voice_session("SESSION-1", "audio/mp4", "m4a", {"Tavik"}, nullptr);
    ASSERT_NE(session, nullptr);
    // The id was passed as "SESSION-1"; the session reports it in lower case, so compare against
    // that form.
    EXPECT_EQ(session->session_id(), "session-1");
    // The weak pointer expires only when no shared owner is left. This proves that the session
    // does not keep the service itself alive, so the finish below works from what the session
    // holds on its own.
    std::weak_ptr<TavikService> gone = service;
    service.reset();
    ASSERT_TRUE(gone.expired());

    transport->queue("POST", url("functions/v1/ai_transcribe_proxy"),
                     ScriptedAnswer::json(200, R"({"text":"你好","language":"zh","duration":1.5})"));
    // No segment was handed to the session before this, so finish sends the whole clip, and the
    // report says "whole".
    auto result = session->finish(clip("whole-1"), std::nullopt, nullptr);
    ASSERT_TRUE(result.ok()) << debug_text(result.error());
    EXPECT_EQ(result->text, "你好");
    EXPECT_EQ(session->report().request, "whole");
}

}  // namespace
}  // namespace tavik::core
