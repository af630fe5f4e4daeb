// The home page's tables: greetings at the hour edges, which banner shows, the dismissed-tips text
// and the 12/13 rule.
#include "app/pages/home/home_rules.h"

#include <gtest/gtest.h>

namespace tavik::app::home {
namespace {

using platform::UsageStats;

TEST(HomeRules, GreetingAtTheEdges) {
    // Each change is tested on both sides: 4 and 5, 11 and 12, 17 and 18. Hour 0 shows that the
    // evening greeting runs past midnight until 5.
    const std::pair<int, const char*> cases[] = {{4, "晚上好"},  {5, "早上好"},  {11, "早上好"}, {12, "下午好"},
                                                 {17, "下午好"}, {18, "晚上好"}, {23, "晚上好"}, {0, "晚上好"}};
    for (auto [hour, text] : cases) EXPECT_EQ(greeting(hour), text) << hour;
}

TEST(HomeRules, Banner) {
    const ShortcutBindings all = ShortcutStore::defaultBindings();
    ShortcutBindings noCompose = all;
    noCompose.erase(VoiceAction::compose);
    UsageStats::Summary none;
    UsageStats::Summary wrote;
    // Writing is counted as one kind for both compose and rewrite, so this single count rules out
    // both tips and leaves translate.
    wrote.weekCounts[UsageStats::Kind::write] = 2;
    UsageStats::Summary wroteAndTranslated = wrote;
    wroteAndTranslated.weekCounts[UsageStats::Kind::translate] = 1;
    UsageStats::Summary zero;
    zero.weekCounts[UsageStats::Kind::write] = 0;
    // Summaries and bindings are held by reference, so the locals above must outlive the table.
    // The `{}` in the last case makes a temporary that lives as long as the table.
    struct Case {
        const char* name;
        bool ready;
        const UsageStats::Summary& summary;
        const ShortcutBindings& shortcuts;
        std::string dismissed;
        Banner banner;
    };
    const Case cases[] = {
        {"nudge wins", false, none, all, "", Nudge{"status"}},
        {"compose first", true, none, all, "", Tip{VoiceAction::compose}},
        {"zero counts as unused", true, zero, all, "", Tip{VoiceAction::compose}},
        {"a rewrite use hides compose and rewrite", true, wrote, all, "", Tip{VoiceAction::translate}},
        {"compose dismissed", true, none, all, "compose", Tip{VoiceAction::rewrite}},
        {"compose unbound", true, none, noCompose, "", Tip{VoiceAction::rewrite}},
        {"all dismissed", true, none, all, "compose,rewrite,translate", std::monostate{}},
        {"all used", true, wroteAndTranslated, all, "", std::monostate{}},
        {"unbound never", true, none, {}, "", std::monostate{}},
    };
    for (const auto& c : cases) {
        // The dismissed text goes through dismissedNames first, so each case covers the parsing as
        // well as the choice.
        EXPECT_EQ(banner(c.ready, "status", c.summary, c.shortcuts, dismissedNames(c.dismissed)), c.banner) << c.name;
    }
}

TEST(HomeRules, DismissedTipsText) {
    // Empty pieces between, before or after commas are dropped and do not become an empty name.
    EXPECT_EQ(dismissedNames(",,compose,"), std::set<std::string>{"compose"});
    EXPECT_EQ(dismissedNames(""), std::set<std::string>{});
    os::defaults::MemoryDefaults defaults;
    dismissTip(defaults, VoiceAction::compose);
    dismissTip(defaults, VoiceAction::translate);
    EXPECT_EQ(defaults.string(dismissedTipsKey), "compose,translate");
    // The stored text gains a repeated name, and loading into a set folds it, so a second
    // dismissal changes nothing for the banner.
    dismissTip(defaults, VoiceAction::compose);  // only grows
    EXPECT_EQ(defaults.string(dismissedTipsKey), "compose,translate,compose");
    EXPECT_EQ(loadDismissed(defaults), (std::set<std::string>{"compose", "translate"}));
}

TEST(HomeRules, TwelveListedThenTheLink) {
    // The first number is how many entries are listed, capped at 12; the flag turns true at 13,
    // when something is left out.
    EXPECT_EQ(recent(0), (Recent{0, false}));
    EXPECT_EQ(recent(12), (Recent{12, false}));
    EXPECT_EQ(recent(13), (Recent{12, true}));
}

}  // namespace
}  // namespace tavik::app::home
