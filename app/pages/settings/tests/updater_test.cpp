/*
 * Drives an Updater through a fake engine and a hand-run main loop, so each test decides when
 * queued reports arrive. The fixture's make() builds the updater with a factory that counts the
 * engines it makes and keeps a pointer to the latest. That factory first runs on start(), so start
 * errors must be set before then. After start(), running the pending work delivers what the engine
 * reported. The last tests cover the version text by itself.
 */
#include "app/pages/settings/updater.h"
#include "app/testing/fake_update_engine.h"
#include "os/dispatch/manual_executor.h"
#include "platform/trace/trace_log.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

using State = Updater::State;

// The ports capture this fixture and read its members. The updater is declared after the executor
// and the feed address, so it is destroyed before them.
class UpdaterTest : public testing::TempContainerTest {
protected:
    UpdaterTest() {
        temp_.set_env("TAVIK_BUNDLE_ID", "app.tavik.keyboard.mac");
        // The trace log belongs to the process, so lines left by an earlier test are dropped
        // before this one reads it.
        platform::TraceLog::resetProcessForTesting();
    }
    // A note still on its way must not land in the next test's log.
    ~UpdaterTest() override { platform::TraceLog::waitUntilWritten(); }

    // Replaces any updater from an earlier call, so references returned before are no longer
    // valid. The feed port reads the feedUrl member each time it is called, which lets a test
    // change the address later.
    Updater& make(std::string key, std::optional<std::string> appcast = "https://updates.tavik.test/appcast.xml") {
        feedUrl = std::move(appcast);
        updater = std::make_unique<Updater>(Updater::Ports{
            [this] { return bind::MacUpdateFeed{feedUrl, std::string("https://updates.tavik.test/changelog")}; },
            std::move(key),
            [this](const std::string& k) {
                // Counted before the engine starts, so an engine that refuses to start is counted
                // too.
                ++made;
                madeWith = k;
                auto e = std::make_unique<FakeUpdateEngine>();
                // Copied into the engine as it is made: changing the member afterwards affects
                // only the next engine.
                e->startError = startError;
                engine = e.get();
                return e;
            },
            main});
        return *updater;
    }
    // Waits for pending writes, then keeps the lines containing "Mac " and cuts off whatever
    // stands before it, so tests can compare the exact message.
    std::vector<std::string> trace() {
        platform::TraceLog::waitUntilWritten();
        std::vector<std::string> out;
        for (const auto& line : platform::TraceLog::lines(platform::TraceLog::process())) {
            const auto at = line.find("Mac ");
            if (at != std::string::npos) out.push_back(line.substr(at));
        }
        return out;
    }

    os::dispatch::ManualExecutor main;
    std::optional<std::string> feedUrl;
    std::optional<std::string> startError;
    std::unique_ptr<Updater> updater;
    // Borrowed from the updater, which owns the engine, so it must not be used once that engine is
    // gone.
    FakeUpdateEngine* engine = nullptr;
    int made = 0;
    std::string madeWith;
};

TEST_F(UpdaterTest, StartsOnlyWithAKeyAndAFeed) {
    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> feed;
        State state;
        int made;
    };
    // A key of nothing but whitespace counts as no key. Each of the first three cases lacks one of
    // the two requirements and must not reach the factory.
    const Case cases[] = {
        {"blank key", " \t\n ", "https://updates.tavik.test/appcast.xml", State::unconfigured, 0},
        {"empty key", "", "https://updates.tavik.test/appcast.xml", State::unconfigured, 0},
        {"no feed", "S2V5", std::nullopt, State::unconfigured, 0},
        {"both", "S2V5", "https://updates.tavik.test/appcast.xml", State::ready, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the count starts again for each.
        made = 0;
        Updater& u = make(c.key, c.feed);
        u.start();
        main.run_pending();
        EXPECT_EQ(u.state.get(), c.state);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(u.started(), c.made == 1);
    }
    // Only the last case reaches the factory, and its key must arrive there unchanged.
    EXPECT_EQ(madeWith, "S2V5");
}

TEST_F(UpdaterTest, SecondStartChangesNothing) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "after a refused start" : "after a start");
        made = 0;
        startError = refused ? std::optional<std::string>("bad key") : std::nullopt;
        Updater& u = make("S2V5");
        std::vector<State> states;
        auto sub = u.state.subscribe([&](State s) { states.push_back(s); });
        u.start();
        // Kept to compare with later: another run of the factory would overwrite the member with a
        // different pointer.
        FakeUpdateEngine* first = engine;
        startError.reset();  // a second engine would start
        u.start();
        main.run_pending();
        EXPECT_EQ(made, 1);
        EXPECT_EQ(engine, first);
        EXPECT_EQ(u.state.get(), refused ? State::failed : State::ready);
        EXPECT_EQ(u.started(), !refused);
        EXPECT_EQ(states.back(), u.state.get());
        // Ready is published once over both start() calls, and not at all when the first was
        // refused, even though the error has been cleared by then.
        EXPECT_EQ(std::count(states.begin(), states.end(), State::ready), refused ? 0 : 1);
    }
}

TEST_F(UpdaterTest, RefusedStartIsTracedAndDropsTheEngine) {
    startError = "bad key";
    Updater& u = make("S2V5");
    u.start();
    main.run_pending();
    EXPECT_EQ(u.state.get(), State::failed);
    EXPECT_FALSE(u.started());
    // After a refusal the switch and the check state read false, just as they do before a start.
    EXPECT_FALSE(u.automaticallyChecks());
    EXPECT_FALSE(u.canCheck.get());
    EXPECT_EQ(trace(), std::vector<std::string>{"Mac 自动更新没启动：bad key"});
}

TEST_F(UpdaterTest, SwitchesReadFalseBeforeStartAndWritesOnlyPublish) {
    Updater& u = make("S2V5");
    int changes = 0;
    auto sub = u.changed.connect([&] { ++changes; });
    EXPECT_FALSE(u.automaticallyChecks());
    EXPECT_FALSE(u.automaticallyDownloads());
    u.setAutomaticallyChecks(true);
    u.setAutomaticallyDownloads(true);
    // Each write is announced although no engine is there to keep it, so a control that listens
    // can read the value again and fall back to off.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(u.automaticallyChecks());
    // Neither reading nor writing a switch makes an engine.
    EXPECT_EQ(engine, nullptr);
}

TEST_F(UpdaterTest, SwitchWritePublishesBeforeTheEngineHearsThenAgainOnItsReport) {
    Updater& u = make("S2V5");
    u.start();
    main.run_pending();
    EXPECT_TRUE(u.canCheck.get());
    EXPECT_TRUE(u.automaticallyChecks());
    EXPECT_FALSE(u.automaticallyDownloads());

    std::vector<std::string> order;
    // Notes how many writes the engine had received at the moment of each signal, which turns the
    // order of the two events into text.
    auto sub = u.changed.connect([&] { order.push_back("changed writes=" + std::to_string(engine->writes.size())); });
    u.setAutomaticallyChecks(false);
    // Zero writes at the first signal shows that listeners hear of the change before the engine
    // does, within the same call.
    EXPECT_EQ(order, std::vector<std::string>{"changed writes=0"});
    EXPECT_EQ(engine->writes, std::vector<std::string>{"checks=0"});
    main.run_pending();  // the engine's report arrives on the main loop
    EXPECT_EQ(order, (std::vector<std::string>{"changed writes=0", "changed writes=1"}));
    EXPECT_FALSE(u.automaticallyChecks());

    engine->canCheck().set(false);
    EXPECT_TRUE(u.canCheck.get());  // not before the main loop runs
    main.run_pending();
    EXPECT_FALSE(u.canCheck.get());
}

TEST_F(UpdaterTest, ChecksOnlyWhenReadyAndReadsTheFeedAfresh) {
    Updater& u = make("S2V5");
    // Asked before the start, this check is dropped and not saved up: the engine has counted only
    // one by the end, the one made after start().
    u.checkForUpdates();
    u.start();
    u.checkForUpdates();
    EXPECT_EQ(engine->checks, 1);
    EXPECT_EQ(u.feed().appcastUrl, "https://updates.tavik.test/appcast.xml");
    feedUrl = "https://other.tavik.test/appcast.xml";
    // feedUrl() asks the port again and sees the new address, while feed() still gives the one it
    // had before.
    EXPECT_EQ(u.feedUrl(), "https://other.tavik.test/appcast.xml");
    EXPECT_EQ(u.feed().appcastUrl, "https://updates.tavik.test/appcast.xml");
}

TEST_F(UpdaterTest, ReportsQueuedBeforeTheUpdaterDiesAreDropped) {
    Updater& u = make("S2V5");
    u.start();
    // Empties the queue first, so the count taken below covers only the two reports made after it.
    main.run_pending();
    int changes = 0;
    auto sub = u.changed.connect([&] { ++changes; });
    // The engine reports; its reports wait on the main loop.
    engine->canCheck().set(false);
    engine->setAutomaticallyDownloads(true);
    const std::size_t queued = main.pending_count();
    ASSERT_EQ(queued, 2u);
    // Destroys the updater and its engine while both reports are still queued. From here on
    // neither u nor engine may be used.
    updater.reset();
    // They run and find the updater gone: nothing reaches it (the sanitizer build reports any
    // touch of the freed updater).
    EXPECT_EQ(main.run_pending(), queued);
    EXPECT_EQ(changes, 0);
}

TEST(AppVersionText, MissingValuesShowAsQuestionMarks) {
    EXPECT_EQ(appVersionText({"1.4.0", "212"}), "1.4.0 (212)");
    // Each value falls back by itself, so a known version is still shown beside an unknown build.
    EXPECT_EQ(appVersionText({"1.4.0", std::nullopt}), "1.4.0 (?)");
    EXPECT_EQ(appVersionText({std::nullopt, std::nullopt}), "? (?)");
}

// Every build carries the project's version and a build number, which the updater compares.
TEST(AppVersionText, ThisBuildHasAVersionAndABuildNumber) {
    const AppInfo info = AppInfo::current();
    EXPECT_EQ(info.version, TAVIK_PROJECT_VERSION);
    ASSERT_TRUE(info.build.has_value());
    EXPECT_FALSE(info.build->empty());
    // Finding no other character means the build is digits only. An empty string would pass this
    // as well, which is why emptiness is checked first.
    EXPECT_EQ(info.build->find_first_not_of("0123456789"), std::string::npos) << *info.build;
    EXPECT_EQ(appVersionText(info).find('?'), std::string::npos) << appVersionText(info);
}

}  // namespace
}  // namespace tavik::app
