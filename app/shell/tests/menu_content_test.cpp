// The tray menu's items per state.
#include "app/shell/menu_content.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

using Strings = std::vector<std::string>;

// Titles, "—" for a separator, keys after a tab.
Strings titles(const MenuState& state) {
    Strings out;
    // Flattens the items into strings so that a row can state a whole menu, order included. Title
    // "设置…" with keys "Ctrl+," becomes "设置…\tCtrl+,", and an item without keys gets no tab.
    for (const MenuItem& item : MenuContent::items(state)) {
        if (item.kind == MenuItem::Kind::separator) {
            out.emplace_back("—");
        } else {
            out.push_back(item.title + (item.keys.empty() ? "" : "\t" + item.keys));
        }
    }
    return out;
}

TEST(MenuContent, ItemsPerState) {
    struct Row {
        const char* name;
        MenuState state;
        Strings items;
    };
    // States are filled by position: status line, listening, ready, two flags for the last text
    // and the age check, then the account. Not ready turns "重新看引导…" into "继续设置…", and no account
    // leaves "登录…" in place of the address and the sign-out item.
    const std::vector<Row> rows = {
        {"ready, idle, nothing dictated",
         {"按 右 Alt 开始说话", false, true, false, false, "a@b.example"},
         {"按 右 Alt 开始说话", "开始语音输入", "—", "打开 TavikKey\tCtrl+O", "重新看引导…", "设置…\tCtrl+,", "—",
          "a@b.example", "退出登录…", "—", "退出 TavikKey\tCtrl+Q"}},
        {"listening, with a last text and the age flag",
         {"正在听…再按一次结束", true, true, true, true, "a@b.example"},
         {"正在听…再按一次结束", "结束录音", "取消录音", "复制最近一段", "完成年龄确认…", "—",
          "打开 TavikKey\tCtrl+O", "重新看引导…", "设置…\tCtrl+,", "—", "a@b.example", "退出登录…", "—",
          "退出 TavikKey\tCtrl+Q"}},
        {"signed out",
         {"未登录", false, false, false, false, std::nullopt},
         {"未登录", "—", "打开 TavikKey\tCtrl+O", "继续设置…", "设置…\tCtrl+,", "—", "登录…", "—",
          "退出 TavikKey\tCtrl+Q"}},
        {"listening while a permission went away: no start item, continue setup",
         {"缺少辅助功能权限", true, false, false, false, "a@b.example"},
         {"缺少辅助功能权限", "结束录音", "取消录音", "—", "打开 TavikKey\tCtrl+O", "继续设置…", "设置…\tCtrl+,",
          "—", "a@b.example", "退出登录…", "—", "退出 TavikKey\tCtrl+Q"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares complete lists, so a missing, extra or moved item or separator fails the row
        // named by the trace.
        EXPECT_EQ(titles(row.state), row.items);
    }
    // Text lines do nothing when chosen.
    for (const MenuItem& item : MenuContent::items(rows[0].state)) {
        // This takes in separators as well as text lines.
        if (item.kind != MenuItem::Kind::action) {
            EXPECT_EQ(item.command, MenuItem::Command::none);
        }
    }
}

}  // namespace
}  // namespace tavik::app
