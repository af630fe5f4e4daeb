// Route detection, runtime switches, the update feed and the AI disclosure.
#include "core/service/account/route_detection.h"

#include <gmock/gmock.h>

#include "core/service/account/disclosure.h"
#include "core/service/account/runtime_switches.h"
#include "core/service/errors.h"
#include "testing/service/service_harness.h"

namespace tavik::core {
namespace {

using ::testing::ElementsAre;
using testing::ScriptedAnswer;

// Drives the choice between the Global and Cn routes, then the remote switches, the update
// addresses and the AI disclosure tables. Plain functions get tables of inputs with expected
// results. Calls that reach the network go through the RouteTest fixture: a test queues a scripted
// answer under an exact method and URL, makes the call, then compares the result and the recorded
// requests. The session store and the request log last for a whole test, so later steps see the
// account left by earlier ones and request counts add up.
constexpr const char* kIntlGeo = "https://intl.example.test/functions/v1/geo_check";
constexpr const char* kCnGeo = "https://cn.example.test/functions/v1/geo_check";

TEST(RouteTableTest, RowByRow) {
    const auto china = GeoAnswer::of("cn");
    const auto japan = GeoAnswer::of("JP");
    const auto none = GeoAnswer::no_country();
    const auto silent = GeoAnswer::no_answer();
    // An empty optional means the mainland entry was not asked. That differs from silent, where it
    // was asked and nothing came back.
    const std::optional<GeoAnswer> not_sent;
    const std::optional<Route> nobody;
    // The country comes first: another country gives Global whatever the account says. For China
    // the account's own route wins, and nobody signed in means Cn. When international is silent
    // and the mainland answers without a country, the row is treated like China, so {silent, none,
    // nobody, Global} gives Cn.
    struct Case {
        GeoAnswer intl;
        std::optional<GeoAnswer> cn;
        std::optional<Route> account;
        // In the rows where previous must not matter it is the opposite of expected, so an
        // implementation that just handed previous back would fail them. Keep that contrast when
        // adding rows.
        Route previous, expected;
    } cases[] = {
        // international China
        {china, not_sent, Route::Global, Route::Cn, Route::Global},
        {china, not_sent, Route::Cn, Route::Global, Route::Cn},
        {china, not_sent, nobody, Route::Global, Route::Cn},
        // another country
        {japan, not_sent, Route::Cn, Route::Cn, Route::Global},
        {japan, not_sent, nobody, Route::Cn, Route::Global},
        // answered without a country: previous
        {none, not_sent, Route::Cn, Route::Global, Route::Global},
        {none, not_sent, nobody, Route::Cn, Route::Cn},
        // only the mainland entry asked
        {silent, china, Route::Global, Route::Cn, Route::Global},
        {silent, china, Route::Cn, Route::Global, Route::Cn},
        {silent, china, nobody, Route::Global, Route::Cn},
        {silent, japan, Route::Cn, Route::Cn, Route::Global},
        {silent, none, Route::Global, Route::Cn, Route::Global},
        {silent, none, Route::Cn, Route::Global, Route::Cn},
        {silent, none, nobody, Route::Global, Route::Cn},
        {silent, silent, Route::Cn, Route::Global, Route::Global},
        {silent, silent, nobody, Route::Cn, Route::Cn},
        // China is exactly two letters c and n in any case
        {GeoAnswer::of("CN"), not_sent, nobody, Route::Global, Route::Cn},
        {GeoAnswer::of("cN"), not_sent, nobody, Route::Global, Route::Cn},
        {GeoAnswer::of(" cn"), not_sent, nobody, Route::Cn, Route::Global},
        {GeoAnswer::of("CHN"), not_sent, nobody, Route::Cn, Route::Global},
    };
    int row = 0;
    for (const auto& c : cases) EXPECT_EQ(decide_route(c.intl, c.cn, c.account, c.previous), c.expected) << "row " << row++;
}

TEST(RouteRecordTest, ParseAndRecord) {
    EXPECT_EQ(route_record(Route::Cn), "cn");
    EXPECT_EQ(route_record(Route::Global), "global");
    EXPECT_EQ(route_parse(std::string("cn")), Route::Cn);
    // Only the exact stored text "cn" means Cn. Unlike a country code, the record is
    // case-sensitive, so "CN" falls back to Global, as do a missing value and an empty one.
    for (auto r : {std::optional<std::string>{}, std::optional<std::string>("CN"), std::optional<std::string>(" cn"),
                   std::optional<std::string>("global"), std::optional<std::string>("")})
        EXPECT_EQ(route_parse(r), Route::Global);
}

class RouteTest : public testing::ServiceTest {
protected:
    // These two bases must stay the prefixes of kIntlGeo and kCnGeo. The hosts differ so that a
    // queued answer belongs to one entry only.
    RouteTest() {
        settings.international_api_base = "https://intl.example.test";
        settings.mainland_api_base = "https://cn.example.test";
    }
    // The account's region is read from the access token, so the helper swaps in a JWT carrying
    // app_metadata.account_region and puts the session back, since s is a separate object. The
    // region is pasted into the JSON unescaped and must contain no quotes or backslashes.
    void sign_in_region(const std::string& region) {
        auto s = sign_in("u1");
        s.access_token = testing::make_jwt(R"({"app_metadata":{"account_region":")" + region + R"("}})");
        store->put(s);
    }
    AccountSettings settings;
};

TEST_F(RouteTest, ProbeRequestAndAnswers) {
    EXPECT_EQ(route_api_base(settings, Route::Global), "https://intl.example.test");
    EXPECT_EQ(route_api_base(settings, Route::Cn), "https://cn.example.test");

    // Any HTTP status counts as an answer, so a 500 with a valid countryCode still gives
    // no_country, and only offline or failed transport gives no_answer. The distinction decides
    // whether detect_route goes on to the mainland. A usable code is kept as sent: " jp " is not
    // trimmed, while a blank, numeric, null or duplicated one is no country.
    struct Case {
        ScriptedAnswer answer;
        GeoAnswer expected;
    } cases[] = {
        {ScriptedAnswer::json(200, R"({"countryCode":"CN","x":1})"), GeoAnswer::of("CN")},
        {ScriptedAnswer::json(200, R"({"countryCode":" jp "})"), GeoAnswer::of(" jp ")},
        {ScriptedAnswer::json(200, R"({"countryCode":null})"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(200, R"({"countryCode":"  "})"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(200, R"({"countryCode":86})"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(200, R"({"countryCode":"CN","countryCode":"CN"})"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(200, R"({})"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(200, "not json"), GeoAnswer::no_country()},
        {ScriptedAnswer::json(204, ""), GeoAnswer::no_country()},
        {ScriptedAnswer::json(500, R"({"countryCode":"CN"})"), GeoAnswer::no_country()},
        {ScriptedAnswer::offline(), GeoAnswer::no_answer()},
        {ScriptedAnswer::failed(), GeoAnswer::no_answer()},
    };
    for (auto& c : cases) {
        transport->queue("POST", kIntlGeo, c.answer);
        EXPECT_EQ(geo_check_at(core, "https://intl.example.test"), c.expected);
    }
    const HttpRequest req = transport->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.timeout_ms, 3000u);
    EXPECT_EQ(testing::body_text(req), "{}");
    // ElementsAre fixes the full list and its order, so an added header, such as an Authorization
    // one, would fail here.
    EXPECT_THAT(testing::header_lines(req), ElementsAre("apikey: anon-key", "Content-Type: application/json"));
}

TEST_F(RouteTest, DetectionAsksTheMainlandOnlyWithoutAnAnswer) {
    // International unreachable, mainland 500: Cn for nobody or a mainland account, Global otherwise.
    for (auto [region, expected] : {std::pair{std::string(), Route::Cn}, std::pair{std::string("cn"), Route::Cn},
                                    std::pair{std::string("global"), Route::Global}}) {
        // An empty region stands for nobody signed in; storing nullopt removes the session.
        if (region.empty()) store->put(std::nullopt);
        else sign_in_region(region);
        transport->queue("POST", kIntlGeo, ScriptedAnswer::offline());
        // A 503 is still an answer, one without a country, so the account decides rather than the
        // previous route, which is Global in all three passes.
        transport->queue("POST", kCnGeo, ScriptedAnswer::json(503, ""));
        EXPECT_EQ(detect_route(core, settings, Route::Global), expected) << region;
    }
    // Three passes with two requests each, one per entry.
    EXPECT_EQ(transport->requests().size(), 6u);

    // International answers 500: previous, and the mainland is not asked.
    transport->queue("POST", kIntlGeo, ScriptedAnswer::json(500, ""));
    // The last pass left a global account in the store, so getting Cn here shows that previous
    // wins over the account when international answers without a country.
    EXPECT_EQ(detect_route(core, settings, Route::Cn), Route::Cn);
    EXPECT_EQ(transport->requests().size(), 7u);

    // A mainland account somewhere else goes international.
    sign_in_region("cn");
    transport->queue("POST", kIntlGeo, ScriptedAnswer::json(200, R"({"countryCode":"US"})"));
    EXPECT_EQ(detect_route(core, settings, Route::Cn), Route::Global);

    // Both unreachable: previous, whatever it was.
    for (Route previous : {Route::Global, Route::Cn}) {
        // The account is still the mainland one, yet previous Global stays Global: with no answer
        // from either entry the account is not consulted. The two kinds of transport failure are
        // mixed to show they count alike.
        transport->queue("POST", kIntlGeo, ScriptedAnswer::failed());
        transport->queue("POST", kCnGeo, ScriptedAnswer::offline());
        EXPECT_EQ(detect_route(core, settings, previous), previous);
    }
    // A token that is not a JWT reads as an international account.
    auto s = sign_in("u1");
    s.access_token = "opaque";
    store->put(s);
    transport->queue("POST", kIntlGeo, ScriptedAnswer::json(200, R"({"countryCode":"CN"})"));
    // With nobody signed in, an answer of CN would give Cn. Global shows that the unreadable token
    // still counts as an account.
    EXPECT_EQ(detect_route(core, settings, Route::Cn), Route::Global);
}

TEST_F(RouteTest, RuntimeSwitches) {
    const std::string url = "https://api.example.test/functions/v1/public_runtime_settings";
    using R = base::Result<RuntimeSwitches, ServiceError>;
    // Each switch has three states, and unset differs from false. Only a JSON boolean sets one, so
    // "true", 1 and null leave it unset without spoiling the other. A 404 ignores its body and
    // gives both unset, a 204 body is still read, and a 5xx or transport failure is an error.
    struct Case {
        ScriptedAnswer answer;
        R expected;
    } cases[] = {
        {ScriptedAnswer::json(200, "{}"), RuntimeSwitches{}},
        {ScriptedAnswer::json(200, R"({"keyboard_host_return":false})"), RuntimeSwitches{false, std::nullopt}},
        {ScriptedAnswer::json(200, R"({"keyboard_host_return":true,"keyboard_shadow_decoder":false,"x":"y"})"),
         RuntimeSwitches{true, false}},
        {ScriptedAnswer::json(200, R"({"keyboard_host_return":"true","keyboard_shadow_decoder":null})"), RuntimeSwitches{}},
        {ScriptedAnswer::json(200, R"({"keyboard_host_return":1})"), RuntimeSwitches{}},
        {ScriptedAnswer::json(200, "not json"), RuntimeSwitches{}},
        {ScriptedAnswer::json(200, "[true]"), RuntimeSwitches{}},
        {ScriptedAnswer::json(204, R"({"keyboard_shadow_decoder":true})"), RuntimeSwitches{std::nullopt, true}},
        {ScriptedAnswer::json(404, R"({"keyboard_host_return":false})"), RuntimeSwitches{}},
        {ScriptedAnswer::json(500, "{}"), base::failure(errors::unavailable(true, "public_runtime_settings 500"))},
        {ScriptedAnswer::json(503, "{}"), base::failure(errors::unavailable(true, "public_runtime_settings 503"))},
        {ScriptedAnswer::failed("reset"),
         base::failure(errors::unavailable(true, R"(public_runtime_settings Failed { message: "reset" })"))},
        {ScriptedAnswer::offline("no net"),
         base::failure(errors::unavailable(true, R"(public_runtime_settings Offline { message: "no net" })"))},
    };
    for (auto& c : cases) {
        transport->queue("GET", url, c.answer);
        // The second copy serves host_return_switch, which makes its own request instead of
        // reusing the result of runtime_switches.
        transport->queue("GET", url, c.answer);
        const std::size_t before = transport->requests().size();
        EXPECT_EQ(runtime_switches(core), c.expected);
        auto host = host_return_switch(core);
        // The narrower call must agree with the full one, giving the same error or just the
        // host_return field.
        EXPECT_EQ(host.ok(), c.expected.ok());
        if (host.ok()) EXPECT_EQ(*host, c.expected->host_return);
        else EXPECT_EQ(host.error(), c.expected.error());
        EXPECT_EQ(transport->requests().size(), before + 2);  // never a second try
    }
    const HttpRequest req = transport->requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.timeout_ms, 3000u);
    EXPECT_TRUE(req.body.empty());
    EXPECT_THAT(testing::header_lines(req), ElementsAre("apikey: anon-key"));  // works signed out
}

TEST(UpdateFeedTest, HttpsAddressesOnly) {
    struct Case {
        std::string configured;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://updates.example.test/appcast.xml", "https://updates.example.test/appcast.xml"},
        {"  https://updates.example.test/changelog\n", "https://updates.example.test/changelog"},
        {"https://a", "https://a"},
        {"https://", std::nullopt},
        {"http://updates.example.test/appcast.xml", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        AccountSettings s;
        // Both addresses get the same text, so one row proves the rule for each field.
        s.appcast_url = c.configured;
        s.release_notes_url = c.configured;
        EXPECT_EQ(mac_update_feed(s), (MacUpdateFeed{c.expected, c.expected})) << c.configured;
    }
}

TEST(DisclosureTest, MainlandAndOverseasTables) {
    using N = std::optional<std::string>;
    const auto providers = disclosure_providers("Z.ai");
    // For a mainland account a step inside China has no provider name, while each overseas step is
    // named and its provider is also listed as a recipient.
    const AiDisclosure mainland{
        {{"Prime Intellect", AiRegion::UnitedStates}, {"Z.ai", AiRegion::Singapore}},
        {{AiProcessing::SpeechRecognition, {{N{}, AiRegion::ChinaMainland}, {N{"Prime Intellect"}, AiRegion::UnitedStates}}},
         {AiProcessing::LanguageModel, {{N{}, AiRegion::ChinaMainland}, {N{"Z.ai"}, AiRegion::Singapore}}}}};
    // The same providers give no recipients and no names here, only regions. Speech recognition
    // also lists the United States first, while the language model keeps China first.
    const AiDisclosure overseas{
        {},
        {{AiProcessing::SpeechRecognition, {{N{}, AiRegion::UnitedStates}, {N{}, AiRegion::ChinaMainland}}},
         {AiProcessing::LanguageModel, {{N{}, AiRegion::ChinaMainland}, {N{}, AiRegion::Singapore}}}}};
    EXPECT_EQ(disclosure_from(true, providers), mainland);
    EXPECT_EQ(disclosure_from(false, providers), overseas);
    // The fourth provider's name is a setting.
    EXPECT_EQ(disclosure_from(true, disclosure_providers("Other.ai")).overseas_recipients.at(1).name, "Other.ai");
    EXPECT_EQ(AccountSettings{}.fourth_provider_name, "Z.ai");
}

TEST_F(RouteTest, DisclosureFollowsTheStoredAccount) {
    // No stored account gives the overseas table, unlike route detection, where nobody signed in
    // can still lead to Cn.
    EXPECT_EQ(ai_disclosure(core, settings), disclosure_from(false, disclosure_providers("Z.ai")));
    sign_in_region("cn");
    EXPECT_EQ(ai_disclosure(core, settings), disclosure_from(true, disclosure_providers("Z.ai")));
    // Any change of account shows at the next call with the same core, and a region such as "us"
    // counts as not mainland.
    sign_in_region("us");
    EXPECT_EQ(ai_disclosure(core, settings), disclosure_from(false, disclosure_providers("Z.ai")));
    EXPECT_TRUE(transport->requests().empty());
}

}  // namespace
}  // namespace tavik::core
