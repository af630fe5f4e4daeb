// The notice centre over an in-memory defaults domain.
#include "app/testing/fake_account_model.h"
#include "app/testing/fake_app_model.h"
#include "app/window/main_notices.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using os::defaults::MemoryDefaults;
using os::defaults::StringList;

// Centres made in one test share the fixture's defaults domain, so a later centre reads what an
// earlier one stored. The fakes stand in for the app's readiness and the account.
class MainNoticesTest : public ::testing::Test {
protected:
    // Sets the model first and then calls the centre's own refresh, which takes readiness and the
    // line from the model it is passed.
    void refresh(MainNotices& notices, bool ready, std::string line) {
        model.setReady(ready);
        model.setStatusLine(std::move(line));
        notices.refresh(model, account);
    }
    std::optional<StringList> stored() { return defaults->string_list(MainNotices::seenKey); }

    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    FakeAppModel model;
    FakeAccountModel account;
};

TEST_F(MainNoticesTest, StoredValuesOtherThanAStringListReadAsEmpty) {
    struct Row {
        const char* name;
        std::optional<os::defaults::Value> value;
        std::set<std::string> seen;
    };
    const Row rows[] = {
        {"absent", std::nullopt, {}},
        {"a string", os::defaults::Value(std::string("setup")), {}},
        {"a Boolean", os::defaults::Value(true), {}},
        {"a list of another type", os::defaults::Value(os::defaults::Other{"[1,2]"}), {}},
        {"a list", os::defaults::Value(StringList{"setup", "old"}), {"setup", "old"}},
    };
    for (const Row& row : rows) {
        // A domain of its own per row: the absent row must find no key, and no row may read the
        // value of the row before.
        auto d = std::make_shared<MemoryDefaults>();
        if (row.value) {
            ASSERT_TRUE(d->set(MainNotices::seenKey, *row.value));
        }
        MainNotices notices(d);
        EXPECT_EQ(notices.seen(), row.seen) << row.name;
        // Seen ids alone list nothing; a notice appears only once refresh has run.
        EXPECT_TRUE(notices.items().empty());
    }
}

TEST_F(MainNoticesTest, RefreshListsTheSetupNoticeWhileNotReady) {
    MainNotices notices(defaults);
    int changes = 0;
    auto sub = notices.changed().connect([&] { ++changes; });

    refresh(notices, false, "缺少麦克风权限");
    ASSERT_EQ(notices.items().size(), 1u);
    EXPECT_EQ(notices.items()[0], (MainNotices::Item{"setup", "缺少麦克风权限", MainNotices::Item::Target::setup}));
    EXPECT_TRUE(notices.hasUnseen());
    const auto first = notices.items();
    refresh(notices, false, "缺少麦克风权限");
    EXPECT_EQ(notices.items(), first);
    EXPECT_EQ(changes, 2);  // announced each time, equal or not

    refresh(notices, false, "缺少辅助功能权限");
    EXPECT_EQ(notices.items()[0].text, "缺少辅助功能权限");
    // Readiness decides, not the line: the model still has a status line here and the list is
    // empty all the same.
    refresh(notices, true, "准备好了");
    EXPECT_TRUE(notices.items().empty());
    EXPECT_FALSE(notices.hasUnseen());
}

TEST_F(MainNoticesTest, MarkSeenKeepsOnlyListedIdsAndStoresThem) {
    // An id that is not listed after the refresh. Marking replaces the stored set instead of
    // adding to it, so "gone" makes way for "setup".
    ASSERT_TRUE(defaults->set(MainNotices::seenKey, StringList{"gone"}));
    MainNotices notices(defaults);
    refresh(notices, false, "未登录");
    EXPECT_TRUE(notices.hasUnseen());
    notices.markSeen();
    EXPECT_FALSE(notices.hasUnseen());
    EXPECT_EQ(stored(), StringList{"setup"});

    // The notice goes and comes back: still seen, no badge.
    refresh(notices, true, "准备好了");
    // Another text under the same id. Seen goes by id, so a reworded notice does not bring the
    // badge back.
    refresh(notices, false, "缺少辅助功能权限");
    EXPECT_FALSE(notices.hasUnseen());

    // Marked while nothing was listed: an empty list is stored and the notice is new again.
    refresh(notices, true, "准备好了");
    notices.markSeen();
    EXPECT_EQ(stored(), StringList{});
    refresh(notices, false, "未登录");
    EXPECT_TRUE(notices.hasUnseen());

    // A new centre reads what was stored.
    notices.markSeen();
    // This second centre never refreshes, so its seen set can only come from the shared domain.
    EXPECT_EQ(MainNotices(defaults).seen(), std::set<std::string>{"setup"});
}

}  // namespace
}  // namespace tavik::app
