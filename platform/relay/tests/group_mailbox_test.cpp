// The group relay: identity fallbacks, observations on their own queues, removal, and a second
// process that signs in and says so.
#include "platform/relay/group_mailbox.h"

#include "base/uuid.h"
#include "os/dispatch/manual_executor.h"
#include "os/dispatch/serial_queue.h"
#include "platform/account/account_keychain.h"
#include "testing/relaunch.h"
#include "testing/temp_container.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tavik::platform {
namespace {

using os::dispatch::ManualExecutor;

class GroupMailboxTest : public tavik::testing::TempContainerTest {
protected:
    void SetUp() override { AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::FileKeychain>()); }
    void TearDown() override { AccountKeychain::setKeychainForTesting(nullptr); }
};

TEST_F(GroupMailboxTest, IdentityFallsBackWhenNobodyIsSignedIn) {
    EXPECT_EQ(GroupMailbox::currentAccount(), "local-device");
    EXPECT_EQ(GroupMailbox::currentSession(), "local-session");
    ASSERT_TRUE(AccountKeychain::save({"r", "a", 1, "user-9", "session-9", "e", std::nullopt}));
    EXPECT_EQ(GroupMailbox::currentAccount(), "user-9");
    EXPECT_EQ(GroupMailbox::currentSession(), "session-9");
    EXPECT_EQ(GroupMailbox::container(), temp_.container());
}

TEST_F(GroupMailboxTest, ObservationsRunOnTheirOwnQueuesUntilRemoved) {
    ManualExecutor main;
    os::dispatch::SerialQueue queue("app.tavik.test.relay");
    int onMain = 0;
    std::atomic<int> onQueue{0};
    std::atomic<bool> rightThread{true};
    const auto first = GroupMailbox::observe(GroupMailbox::ocrWake, main, [&] { ++onMain; });
    const auto second = GroupMailbox::observe(GroupMailbox::ocrWake, queue, [&] {
        rightThread = rightThread && queue.is_current();
        ++onQueue;
        main.post([] {});
    });
    EXPECT_TRUE(base::is_uuid(first));
    EXPECT_EQ(first, base::uuid_text(*base::parse_uuid(first), base::UuidCase::upper));
    EXPECT_NE(first, second);

    GroupMailbox::post(GroupMailbox::ocrWake);
    ASSERT_TRUE(main.run_until([&] { return onMain == 1 && onQueue == 1; }));
    EXPECT_TRUE(rightThread);

    GroupMailbox::remove(first);
    GroupMailbox::remove(first);         // already removed: nothing
    GroupMailbox::remove("not-a-token");  // never registered: nothing
    GroupMailbox::post(GroupMailbox::ocrWake);
    ASSERT_TRUE(main.run_until([&] { return onQueue == 2; }));
    main.run_pending();
    EXPECT_EQ(onMain, 1);
    GroupMailbox::remove(second);
}

TEST_F(GroupMailboxTest, FrameMaxAgeIsPerProcess) {
    EXPECT_EQ(GroupMailbox::frameMaxAge(), 2.0);
    GroupMailbox::setFrameMaxAge(3.5);
    GroupMailbox::modifyFrameMaxAge([](double& v) { v += 1; });
    EXPECT_EQ(GroupMailbox::frameMaxAge(), 4.5);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GroupMailbox::setFrameMaxAge(9);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    EXPECT_EQ(GroupMailbox::frameMaxAge(), 4.5);
    GroupMailbox::setFrameMaxAge(2.0);
}

// Another process signs in and posts the session notice; this one reloads and sees the account.
// The other process starts afresh: a fork of this one, whose observer threads may hold the
// allocator's lock at that moment, could wait for it for ever.
TEST_F(GroupMailboxTest, SessionChangeFromAnotherProcess) {
    ManualExecutor main;
    std::string seen;
    const auto token = GroupMailbox::observe(AccountKeychain::changed, main, [&] { seen = GroupMailbox::currentAccount(); });
    const pid_t child = tavik::testing::spawnTest("GroupMailboxChild.DISABLED_SignsInAndSaysSo",
                                                  {{"TAVIK_TEST_MAILBOX_CHILD", "1"}});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(main.run_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "user-from-child");
    GroupMailbox::remove(token);
}

// The other process of the test above, in the container its parent set up.
TEST(GroupMailboxChild, DISABLED_SignsInAndSaysSo) {
    ASSERT_TRUE(std::getenv("TAVIK_TEST_MAILBOX_CHILD")) << "run only by SessionChangeFromAnotherProcess";
    AccountKeychain::setKeychainForTesting(std::make_shared<os::keychain::FileKeychain>());
    ASSERT_TRUE(AccountKeychain::save({"r", "a", 1, "user-from-child", "s", "e", "native"}));
    GroupMailbox::post(AccountKeychain::changed);
    AccountKeychain::setKeychainForTesting(nullptr);
}

}  // namespace
}  // namespace tavik::platform
