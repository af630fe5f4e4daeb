// The service owner: the missing container, rebuilds on a route change, the route and switch
// refreshes. Outcomes come back through a manual main executor.
#include "cloud/service/cloud.h"

#include "cloud/transport/url_session_transport.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/manual_executor.h"
#include "platform/settings/service_switches.h"
#include "platform/settings/tavik_settings.h"
#include "platform/trace/trace_log.h"
#include "testing/client/fake_objects.h"
#include "testing/fake_cloud/fake_cloud.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavik::cloud {
namespace {

using namespace std::chrono_literals;
using platform::TavikSettings;
using tavik::testing::FakeCloud;

// Drives one Cloud against a local fake server, with a temporary container, in-memory settings and
// an executor that the test pumps by hand. An operation goes in through run or one of the refresh
// calls, and its outcome comes back as a callback on main, so a test has to pump main before it
// reads the result. The stored route and the switch times pass through suite, which the tests
// write and read directly, both to set up a case and to see what Cloud recorded.
class CloudTest : public tavik::testing::TempContainerTest {
protected:
    // The member cloud is already constructed when this body sets the variables, so the tests
    // depend on the addresses being read when a service is built, not in the constructor. The
    // "/cn" suffix gives the two routes different bases on a single server.
    CloudTest() : scoped(main) {
        TavikSettings::setStoreForTesting(suite);
        temp_.set_env("TAVIK_API_BASE_GLOBAL", fake.baseUrl());
        temp_.set_env("TAVIK_API_BASE_CN", fake.baseUrl() + "/cn");
        temp_.set_env("TAVIK_ANON_KEY", "anon");
    }
    // Runs before the members are destroyed, so the process-wide store is reset while suite still
    // exists.
    ~CloudTest() override { TavikSettings::setStoreForTesting(std::nullopt); }

    // Turns the callback form into a return value: starts op, then pumps main until the callback
    // has filled out. If the wait gives up, the expectation fails and a BridgeError failure is
    // returned, so the caller still has an outcome to inspect.
    template <class T>
    CloudOutcome<T> await(std::function<CloudOutcome<T>(const bind::TavikServiceProtocol&)> op) {
        std::optional<CloudOutcome<T>> out;
        cloud.run<T>(std::move(op), [&](CloudOutcome<T> r) { out = std::move(r); });
        EXPECT_TRUE(main.run_until([&] { return out.has_value(); }));
        return out ? std::move(*out) : CloudOutcome<T>(base::failure(CloudError(bind::BridgeError{})));
    }

    // The order of these members matters. scoped is built from main and so must follow it, and
    // destruction runs backwards, so cloud goes first, while the executor and the server are still
    // there.
    tavik::testing::FakeCloud fake;
    os::dispatch::ManualExecutor main;
    os::dispatch::ScopedMainExecutor scoped;
    std::shared_ptr<os::defaults::MemoryDefaults> suite = std::make_shared<os::defaults::MemoryDefaults>();
    Cloud cloud{std::make_shared<URLSessionTransport>()};
};

TEST_F(CloudTest, WithoutAContainerNothingRuns) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    for (int i = 0; i < 2; ++i) {
        std::atomic<bool> ran = false;
        // The operation itself would succeed, so a failure together with ran still false shows
        // that the refusal came before the operation was started.
        auto r = await<bool>([&](const bind::TavikServiceProtocol&) -> CloudOutcome<bool> {
            ran = true;
            return true;
        });
        ASSERT_FALSE(r);
        EXPECT_FALSE(ran);
        EXPECT_EQ(r.error(), CloudError(bind::ServiceError{bind::ServiceError::Unavailable{false, "App Group 不可用"}}));
    }
    EXPECT_FALSE(cloud.account());
    EXPECT_FALSE(cloud.local<int>([](const bind::TavikServiceProtocol&) { return 1; }));
    // The answer is kept for the route: a container appearing later is not looked for again.
    temp_.set_env("TAVIK_GROUP_CONTAINER", temp_.container().string());
    EXPECT_FALSE(cloud.service());
}

TEST_F(CloudTest, ARouteChangeRebuildsAndRunningCallersKeepTheirService) {
    auto first = cloud.service();
    ASSERT_TRUE(first);
    EXPECT_EQ(cloud.service(), first);  // signing in or out does not rebuild: only the route
    EXPECT_EQ(cloud.local<int>([](const bind::TavikServiceProtocol&) { return 7; }), 7);
    EXPECT_EQ(cloud.route(), bind::Route::global);

    // Writing the store is the whole route change: nothing tells cloud about it, and the next use
    // has to notice.
    ASSERT_TRUE(suite->set("cloud.route", std::string("cn")));
    EXPECT_EQ(cloud.route(), bind::Route::cn);
    const bind::TavikServiceProtocol* seen = nullptr;
    auto r = await<bool>([&](const bind::TavikServiceProtocol& s) -> CloudOutcome<bool> {
        seen = &s;
        return true;
    });
    ASSERT_TRUE(r);
    // Holding first keeps the old object alive, so a new service cannot reuse its address and
    // unequal pointers prove a rebuild.
    EXPECT_NE(seen, first.get());
    EXPECT_EQ(seen, cloud.service().get());
    EXPECT_FALSE(first->account());  // the old service still answers for whoever holds it
}

TEST_F(CloudTest, StoredRouteReadsAnythingUnknownAsGlobal) {
    // The match is exact in case and in type: "CN", an unknown word and the number 2 all read as
    // global, as does a missing value.
    const std::pair<std::optional<os::defaults::Value>, bind::Route> cases[] = {
        {std::nullopt, bind::Route::global},
        {os::defaults::Value(std::string("cn")), bind::Route::cn},
        {os::defaults::Value(std::string("CN")), bind::Route::global},
        {os::defaults::Value(std::string("mars")), bind::Route::global},
        {os::defaults::Value(std::int64_t{2}), bind::Route::global},
    };
    for (const auto& [value, route] : cases) {
        if (value) ASSERT_TRUE(suite->set("cloud.route", *value));
        else ASSERT_TRUE(suite->remove("cloud.route"));
        EXPECT_EQ(Cloud::storedRoute(), route);
    }
    // An empty pointer, unlike nullopt, is itself an override: it puts no store at all in place,
    // and the route still has to come out as global.
    TavikSettings::setStoreForTesting(std::shared_ptr<os::defaults::Defaults>());
    EXPECT_EQ(Cloud::storedRoute(), bind::Route::global);
}

TEST_F(CloudTest, RefreshRouteWithoutAServiceKeepsTheStoredRoute) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");
    ASSERT_TRUE(suite->set("cloud.route", std::string("cn")));
    std::optional<bind::Route> route;
    cloud.refreshRoute([&](bind::Route r) { route = r; });
    ASSERT_TRUE(main.run_until([&] { return route.has_value(); }));
    // cn is not the fallback value, so this answer can only have come from the store.
    EXPECT_EQ(route, bind::Route::cn);
    EXPECT_EQ(suite->string("cloud.route"), "cn");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudTest, RefreshRouteStoresOnlyAChangedRoute) {
    // Each call waits on its own fresh optional, so an earlier answer cannot end the wait.
    auto refresh = [&] {
        std::optional<bind::Route> route;
        cloud.refreshRoute([&](bind::Route r) { route = r; });
        EXPECT_TRUE(main.run_until([&] { return route.has_value(); }));
        return route;
    };
    // No country in the answer: the stored route stands and nothing is written.
    EXPECT_EQ(refresh(), bind::Route::global);
    // Looks for the key itself, because reading the route would give global whether or not it had
    // been written.
    EXPECT_FALSE(suite->object("cloud.route"));

    FakeCloud::Reply china;
    china.body = R"({"countryCode":"CN"})";
    fake.script("/functions/v1/geo_check", china);
    EXPECT_EQ(refresh(), bind::Route::cn);
    EXPECT_EQ(suite->string("cloud.route"), "cn");
    EXPECT_EQ(cloud.route(), bind::Route::cn);
}

TEST_F(CloudTest, HostReturnRecordsTheSwitchesAndTheCheckTime) {
    // Using main as the clock lets the recorded time be compared exactly. It is stored in seconds
    // while wall_ms counts milliseconds, hence the division by 1000.0.
    cloud.setClockForTesting(&main);
    FakeCloud::Reply switches;
    switches.body = R"({"keyboard_host_return":false,"keyboard_shadow_decoder":true})";
    fake.script("/functions/v1/public_runtime_settings", switches);
    std::optional<bool> hostReturn;
    cloud.updateHostReturn([&](bool on) { hostReturn = on; });
    ASSERT_TRUE(main.run_until([&] { return hostReturn.has_value(); }));
    EXPECT_EQ(hostReturn, false);
    EXPECT_EQ(suite->boolean(platform::HostReturnSwitch::key), false);
    EXPECT_EQ(suite->boolean(platform::ShadowDecoderSwitch::remoteKey), true);
    EXPECT_EQ(suite->number("cloud.switchesCheckedAt"), main.wall_ms() / 1000.0);

    // A failed check records nothing and answers the switch as last recorded.
    FakeCloud::Reply broken;
    broken.status = 500;
    fake.script("/functions/v1/public_runtime_settings", broken);
    // A marker: a check that recorded its time would overwrite the 5.0.
    ASSERT_TRUE(suite->set("cloud.switchesCheckedAt", 5.0));
    // Without the reset the wait below would end at once on the first answer.
    hostReturn.reset();
    cloud.updateHostReturn([&](bool on) { hostReturn = on; });
    ASSERT_TRUE(main.run_until([&] { return hostReturn.has_value(); }));
    EXPECT_EQ(hostReturn, false);
    EXPECT_EQ(suite->number("cloud.switchesCheckedAt"), 5.0);
    cloud.setClockForTesting(nullptr);
}

TEST_F(CloudTest, SwitchesAreCheckedOncePerInterval) {
    temp_.set_env("TAVIK_GROUP_CONTAINER", "");  // the refresh itself then fails at once
    cloud.setClockForTesting(&main);
    const double now = main.wall_ms() / 1000.0;
    // With an interval of 60 seconds, a check 30 seconds old is still fresh and one 90 seconds old
    // is stale. A time 500 seconds ahead has an age of -500, which is below 60 but must count as
    // stale, or a clock that was set back would hold off checks until it caught up.
    const std::pair<double, bool> cases[] = {{now - 30, false}, {now - 90, true}, {now + 500, true}};
    for (const auto& [last, refreshes] : cases) {
        ASSERT_TRUE(suite->set("cloud.switchesCheckedAt", last));
        cloud.refreshSwitchesIfStale(60);
        // Read straight after the call, without pumping main: the time is written as the refresh
        // starts, and it stands even though that refresh fails.
        EXPECT_EQ(suite->number("cloud.switchesCheckedAt"), refreshes ? now : last) << last;
    }
    cloud.setClockForTesting(nullptr);
}

TEST_F(CloudTest, JobsRunAgainstAServiceBuiltInTheCoresPlace) {
    auto service = std::make_shared<bind::fakes::FakeTavikService>();
    service->handlers.detectRoute = [](bind::Route) { return bind::Route::cn; };
    std::optional<bind::ServiceConfig> built;
    // The maker ignores the transport it is given and returns the same fake for every build, so
    // calls made before and after a route change end up in one list.
    cloud.setServiceMakerForTesting([&](const bind::ServiceConfig& config, std::shared_ptr<bind::HttpTransport>) {
        built = config;
        return service;
    });

    std::optional<bind::Route> route;
    cloud.refreshRoute([&](bind::Route r) { route = r; });
    ASSERT_TRUE(main.run_until([&] { return route.has_value(); }));
    EXPECT_EQ(route, bind::Route::cn);
    EXPECT_EQ(suite->string("cloud.route"), "cn");
    ASSERT_TRUE(built);
    // Has to be checked before the next job, since that one finds the route cn, builds again and
    // overwrites built.
    EXPECT_EQ(built->apiBase, fake.baseUrl());  // built for the route stored when the job started

    auto session = cloud.voiceSession("d-1", "audio/mp4", "m4a", {}, nullptr);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->submitSegment(bind::VoiceSegmentAudio{{1, 2}, 20}), 0u);
    ASSERT_EQ(service->sessions().size(), 1u);
    EXPECT_EQ(service->sessions()[0]->segments().size(), 1u);
    EXPECT_EQ(service->calls(), (std::vector<std::string>{"detectRoute", "voiceSession"}));
    EXPECT_TRUE(fake.requests().empty());
    // The maker captures locals of this test by reference while cloud outlives the test body, so
    // it is removed here.
    cloud.setServiceMakerForTesting({});
}

// Without the route's address the core refuses every request before sending: the trace names the
// address that is missing, once for the service built.
TEST_F(CloudTest, AMissingAddressIsTracedWhenTheServiceIsBuilt) {
    // An empty variable counts as not set, which leaves the cn base empty while the global one
    // stays usable.
    temp_.set_env("TAVIK_API_BASE_CN", "");
    // Waits for pending trace writes first, then cuts each matching line at the marker text, so
    // that whatever the log puts in front of it does not affect the comparison.
    auto missing = [] {
        platform::TraceLog::waitUntilWritten();
        std::vector<std::string> out;
        for (const auto& line : platform::TraceLog::lines(platform::TraceLog::process()))
            if (line.find("服务地址没配") != std::string::npos) out.push_back(line.substr(line.find("服务地址没配")));
        return out;
    };
    ASSERT_TRUE(cloud.service());
    EXPECT_TRUE(missing().empty());
    ASSERT_TRUE(suite->set("cloud.route", std::string("cn")));
    ASSERT_TRUE(cloud.service());
    // The second request for the same route reuses the service already built, so it must not add a
    // second line.
    ASSERT_TRUE(cloud.service());
    EXPECT_EQ(missing(), (std::vector<std::string>{"服务地址没配：mainlandApiBase（TAVIK_API_BASE_CN）"}));
}

}  // namespace
}  // namespace tavik::cloud
