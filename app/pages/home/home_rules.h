// The home page's rules without a toolkit: the greeting by hour, which banner shows (the setup
// nudge, one tip, or none), the dismissed tips under "mac.home.dismissedTips", and how many recent
// entries are listed.
#pragma once

#include "app/dictation/shortcut_store.h"
#include "app/dictation/voice_action.h"
#include "os/defaults/defaults.h"
#include "platform/usage/usage_stats.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace tavik::app::home {

inline constexpr std::string_view dismissedTipsKey = "mac.home.dismissedTips";
inline constexpr std::size_t recentCount = 12;

// "早上好" from 5 to 11, "下午好" from 12 to 17, "晚上好" otherwise.
std::string greeting(int hour);

// The names in the stored text; empty pieces are skipped.
std::set<std::string> dismissedNames(std::string_view stored);
// The stored text with `action` appended (the list only grows).
std::string withDismissed(std::string_view stored, VoiceAction action);

// Unused this week, bound to a shortcut and not dismissed.
bool needsTip(VoiceAction action, const platform::UsageStats::Summary& summary, const ShortcutBindings& shortcuts,
              const std::set<std::string>& dismissed);
// The first of compose, rewrite, translate that needs a tip.
std::optional<VoiceAction> tipAction(const platform::UsageStats::Summary& summary, const ShortcutBindings& shortcuts,
                                     const std::set<std::string>& dismissed);

struct Nudge {
    std::string detail;  // the app model's status line
    bool operator==(const Nudge&) const = default;
};
struct Tip {
    VoiceAction action;
    bool operator==(const Tip&) const = default;
};
using Banner = std::variant<std::monostate, Nudge, Tip>;
// The nudge while setup is incomplete, else the tip, else nothing.
Banner banner(bool ready, const std::string& statusLine, const platform::UsageStats::Summary& summary,
              const ShortcutBindings& shortcuts, const std::set<std::string>& dismissed);

// The defaults-backed dismissal.
std::set<std::string> loadDismissed(os::defaults::Defaults& defaults);
void dismissTip(os::defaults::Defaults& defaults, VoiceAction action);

// How many of `total` entries are listed, and whether "全部历史" shows.
struct Recent {
    std::size_t listed;
    bool showsAll;
    bool operator==(const Recent&) const = default;
};
Recent recent(std::size_t total);

}  // namespace tavik::app::home
