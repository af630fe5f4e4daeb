/*
 * Decides what the home page says from plain values: the hour, the week's usage, the shortcut
 * bindings and the dismissed tips. The banner choice runs from banner() through tipAction() to
 * needsTip(), and the first match wins. Dismissals live in defaults as one comma-separated text,
 * which loadDismissed() turns into a set for those checks and dismissTip() extends. Only these
 * last two touch storage; the other functions keep no state.
 */
#include "app/pages/home/home_rules.h"

namespace tavik::app::home {

using platform::UsageStats;

std::string greeting(int hour) {
    if (hour >= 5 && hour <= 11) return "早上好";
    if (hour >= 12 && hour <= 17) return "下午好";
    return "晚上好";
}

std::set<std::string> dismissedNames(std::string_view stored) {
    std::set<std::string> names;
    std::size_t start = 0;
    // `<=` lets a start at the very end finish the loop without a special case. "compose,,x" gives
    // "compose" at 0, an empty piece at 8 that is skipped, and "x" at 9; the next start, 11, ends
    // it.
    while (start <= stored.size()) {
        const std::size_t comma = std::min(stored.find(',', start), stored.size());
        if (comma > start) names.emplace(stored.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

std::string withDismissed(std::string_view stored, VoiceAction action) {
    std::string out;
    std::size_t start = 0;
    while (start <= stored.size()) {
        const std::size_t comma = std::min(stored.find(',', start), stored.size());
        if (comma > start) {
            if (!out.empty()) out += ',';
            out += stored.substr(start, comma - start);
        }
        start = comma + 1;
    }
    // A name already present is added again; reading into a set folds the two.
    if (!out.empty()) out += ',';
    out += action.rawValue();
    return out;
}

bool needsTip(VoiceAction action, const UsageStats::Summary& summary, const ShortcutBindings& shortcuts,
              const std::set<std::string>& dismissed) {
    // Compose and rewrite share the write count, so using either one hides the tips of both.
    const UsageStats::Kind kind = action == VoiceAction::translate ? UsageStats::Kind::translate : UsageStats::Kind::write;
    const auto used = summary.weekCounts.find(kind);
    if (used != summary.weekCounts.end() && used->second != 0) return false;
    if (!shortcuts.contains(action)) return false;
    return !dismissed.contains(std::string(action.rawValue()));
}

std::optional<VoiceAction> tipAction(const UsageStats::Summary& summary, const ShortcutBindings& shortcuts,
                                     const std::set<std::string>& dismissed) {
    for (VoiceAction a : {VoiceAction::compose, VoiceAction::rewrite, VoiceAction::translate}) {
        if (needsTip(a, summary, shortcuts, dismissed)) return a;
    }
    return std::nullopt;
}

Banner banner(bool ready, const std::string& statusLine, const UsageStats::Summary& summary,
              const ShortcutBindings& shortcuts, const std::set<std::string>& dismissed) {
    if (!ready) return Nudge{statusLine};
    if (auto a = tipAction(summary, shortcuts, dismissed)) return Tip{*a};
    return std::monostate{};
}

std::set<std::string> loadDismissed(os::defaults::Defaults& defaults) {
    return dismissedNames(defaults.string(dismissedTipsKey).value_or(""));
}

void dismissTip(os::defaults::Defaults& defaults, VoiceAction action) {
    // Starts from the stored text, not from a page's set, so names stored meanwhile are kept.
    const std::string next = withDismissed(defaults.string(dismissedTipsKey).value_or(""), action);
    (void)defaults.set(dismissedTipsKey, os::defaults::Value(next));  // a lost write only shows the tip again
}

// 12 entries give {12, false} and 13 give {12, true}.
Recent recent(std::size_t total) { return {std::min(total, recentCount), total > recentCount}; }

}  // namespace tavik::app::home
