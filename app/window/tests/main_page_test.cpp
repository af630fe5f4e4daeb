// The page list and the page table as the views and the page issues use them.
#include "app/testing/fake_history_save_model.h"
#include "app/testing/fake_history_usage_store.h"
#include "app/window/page_table.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

TEST(MainPageTest, RawValuesTitlesIconsAndSections) {
    using I = platform::TavikIcon::Case;
    struct Row {
        MainPage::Case page;
        const char* raw;
        const char* title;
        I icon;
    };
    const Row rows[] = {
        {MainPage::home, "home", "首页", I::home},
        {MainPage::insights, "insights", "数据", I::chart},
        {MainPage::history, "history", "历史记录", I::history},
        {MainPage::vocabulary, "vocabulary", "我的词", I::book},
        {MainPage::style, "style", "个性化风格", I::pen},
        {MainPage::account, "account", "账号", I::user},
        {MainPage::settings, "settings", "设置", I::settings},
    };
    // Must stop the test on a mismatch: the loop indexes allCases by row number, and the rows'
    // order is also the order the page list has to keep.
    ASSERT_EQ(MainPage::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const MainPage page = MainPage::allCases[i];
        EXPECT_EQ(page, rows[i].page);
        EXPECT_EQ(page.rawValue(), rows[i].raw);
        EXPECT_EQ(page.title(), rows[i].title);
        EXPECT_EQ(page.icon(), rows[i].icon);
        ASSERT_TRUE(MainPage::fromRaw(rows[i].raw));
        EXPECT_EQ(*MainPage::fromRaw(rows[i].raw), rows[i].page);
    }
    // The match is exact. Another case, a trailing blank or newline, the empty string and the
    // shown title all give no page.
    for (const char* raw : {"Home", "", "home ", "settings\n", "首页"}) EXPECT_FALSE(MainPage::fromRaw(raw)) << raw;

    ASSERT_EQ(MainPage::sections().size(), 1u);
    const std::vector<MainPage>& group = MainPage::sections()[0];
    // Compared as plain cases, in order. Five of the seven pages are in the one section; account
    // and settings are left out of it.
    EXPECT_EQ(std::vector<MainPage::Case>(group.begin(), group.end()),
              (std::vector<MainPage::Case>{MainPage::home, MainPage::insights, MainPage::history, MainPage::vocabulary,
                                          MainPage::style}));
}

TEST(MainPageTest, PageTableAndFakes) {
    PageTable table;
    EXPECT_EQ(table.builder(MainPage::history), nullptr);
    // The builder answers null because it is never run here: the test looks only at whether one is
    // registered for a page.
    table.add(MainPage::history, [](const PageContext&) -> QWidget* { return nullptr; });
    EXPECT_NE(table.builder(MainPage::history), nullptr);
    EXPECT_EQ(table.builder(MainPage::home), nullptr);

    FakeHistorySaveModel saves;
    // Both values are set away from their cleared state first, so the checks show that reset
    // clears them. The setters leave no entry in calls, only reset does.
    saves.setSaving(true);
    saves.setReport(HistorySaveModelInterface::Report{"r1", 2, {}});
    saves.reset();
    EXPECT_FALSE(*saves.saving());
    EXPECT_FALSE(*saves.report());
    EXPECT_EQ(saves.calls(), std::vector<std::string>{"reset"});

    FakeHistoryUsageStore usage;
    int landed = 0;
    // Subscribing does not hand over the current value: two sets below give a count of exactly 2.
    auto sub = usage.snapshot().subscribe([&](const auto&) { ++landed; });
    usage.setSnapshot({});
    usage.setSnapshot({});
    EXPECT_EQ(landed, 2);  // every landing is announced, equal or not
    usage.reload();
    EXPECT_EQ(usage.reloads(), 1);
}

}  // namespace
}  // namespace tavik::app
