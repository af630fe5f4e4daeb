// Building and strictly parsing app links.
#include "platform/links/app_link.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavik::platform {
namespace {

// Takes every listed case through its URL and its raw value and back, then pins the exact URLs in
// order, so a renamed page or a reordered list fails here.
TEST(AppLinkTest, CasesAndBuilding) {
    ASSERT_EQ(AppLink::allCases().size(), 5u);
    std::vector<std::string> urls;
    for (auto link : AppLink::allCases()) {
        urls.push_back(link.url());
        EXPECT_EQ(AppLink::fromUrl(link.url()), link);
        EXPECT_EQ(AppLink::fromRawValue(link.rawValue()), link);
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"tavikkeyboard://voice/start", "tavikkeyboard://recognize",
                                              "tavikkeyboard://account", "tavikkeyboard://full-access",
                                              "tavikkeyboard://ai-permission"}));
    EXPECT_EQ(AppLink(AppLink::voiceStart).tab(), AppLink::Tab::voice);
    EXPECT_EQ(AppLink(AppLink::recognize).tab(), AppLink::Tab::home);
    EXPECT_EQ(AppLink(AppLink::account).tab(), AppLink::Tab::settings);
    EXPECT_EQ(AppLink(AppLink::fullAccess).tab(), AppLink::Tab::home);
    EXPECT_EQ(AppLink(AppLink::aiPermission).tab(), AppLink::Tab::settings);
    // The raw-value lookup is exact. Ignoring case and dropping a trailing slash belong to
    // `fromUrl` alone.
    EXPECT_EQ(AppLink::fromRawValue("Account"), std::nullopt);
    EXPECT_EQ(AppLink::fromRawValue("voice/start/"), std::nullopt);

    // Needs the std::hash specialisation as well as equality; five entries show that no two cases
    // compare equal.
    std::unordered_set<AppLink> set(AppLink::allCases().begin(), AppLink::allCases().end());
    EXPECT_EQ(set.size(), 5u);
}

// The first three rows parse, despite mixed case or one trailing slash. The others each break one
// rule: "recognize?" has a query that is present though empty, ":///account" has an empty host,
// and "voice%2Fstart" shows that an escaped slash does not stand in for the real one.
TEST(AppLinkTest, Parsing) {
    const std::pair<const char*, std::optional<AppLink>> cases[] = {
        {"tavikkeyboard://account", AppLink::account},
        {"TavikKeyboard://Voice/Start/", AppLink::voiceStart},
        {"tavikkeyboard://full-access/", AppLink::fullAccess},
        {"tavikkeyboard://account//", std::nullopt},
        {"tavikkeyboard:///account", std::nullopt},
        {"tavikkeyboard:account", std::nullopt},
        {"tavikkeyboard://recognize?x=1", std::nullopt},
        {"tavikkeyboard://recognize?", std::nullopt},
        {"tavikkeyboard://recognize#top", std::nullopt},
        {"tavikkeyboard://recognize:80", std::nullopt},
        {"tavikkeyboard://me@recognize", std::nullopt},
        {"tavikkeyboard://voice%2Fstart", std::nullopt},
        {"tavikkeyboard://voice/start/now", std::nullopt},
        {"tavikkeyboard://ac count", std::nullopt},
        {"otherapp://account", std::nullopt},
        {"https://account", std::nullopt},
        {"account", std::nullopt},
        {"", std::nullopt},
    };
    // The URL is printed on failure because all rows share this one assertion.
    for (const auto& [url, link] : cases) EXPECT_EQ(AppLink::fromUrl(url), link) << url;
}

}  // namespace
}  // namespace tavik::platform
