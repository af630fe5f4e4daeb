// The pages of the main window: their raw names, titles, icons and the sidebar's grouping.
#pragma once

#include "platform/icons/tavik_icon.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavik::app {

class MainPage {
public:
    enum Case : std::uint8_t { home, insights, history, vocabulary, style, account, settings };

    constexpr MainPage(Case c) : case_(c) {}  // NOLINT: implicit on purpose
    constexpr operator Case() const { return case_; }

    static constexpr std::array<Case, 7> allCases = {home, insights, history, vocabulary, style, account, settings};

    // The case's name; fromRaw accepts exactly these.
    constexpr std::string_view rawValue() const {
        constexpr std::array<std::string_view, 7> raws = {"home",  "insights", "history", "vocabulary",
                                                          "style", "account",  "settings"};
        return raws[case_];
    }
    static constexpr std::optional<MainPage> fromRaw(std::string_view raw) {
        for (Case c : allCases) {
            if (MainPage(c).rawValue() == raw) return MainPage(c);
        }
        return std::nullopt;
    }

    // Shown in the sidebar and as the page's heading (UTF-8).
    constexpr std::string_view title() const {
        constexpr std::array<std::string_view, 7> titles = {"首页", "数据", "历史记录", "我的词", "个性化风格", "账号", "设置"};
        return titles[case_];
    }

    constexpr platform::TavikIcon::Case icon() const {
        using I = platform::TavikIcon::Case;
        constexpr std::array<I, 7> icons = {I::home, I::chart, I::history, I::book, I::pen, I::user, I::settings};
        return icons[case_];
    }

    // The sidebar's page list; account and settings sit at its foot, outside every group.
    static const std::vector<std::vector<MainPage>>& sections() {
        static const std::vector<std::vector<MainPage>> groups{{home, insights, history, vocabulary, style}};
        return groups;
    }

private:
    Case case_;
};

}  // namespace tavik::app
