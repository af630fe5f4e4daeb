// The web site's fixed addresses: built from the configured origin, none for anything but an
// absolute https address, and opening none opens nothing.
#include "app/pages/kit/web_addresses.h"
#include "app/testing/fake_url_opener.h"

#include <gtest/gtest.h>

namespace tavik::app {
namespace {

TEST(WebAddressesTest, BuiltFromAnHttpsOriginOnly) {
    struct Row {
        const char* origin;
        std::optional<std::string> privacy;
    };
    const Row rows[] = {
        {"https://site.example", "https://site.example/privacy"},
        {"https://site.example/", "https://site.example/privacy"},
        {"HTTPS://site.example", "HTTPS://site.example/privacy"},
        {"", std::nullopt},
        {"http://x", std::nullopt},
        {"not a url", std::nullopt},
        {"https://", std::nullopt},
        {"https:///privacy", std::nullopt},
        {"https://site.example?a=1", std::nullopt},
        {"https://site example", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WebAddresses::make(row.origin, WebAddresses::privacyPath), row.privacy) << row.origin;
    }
}

TEST(WebAddressesTest, TheThreePagesAndOpeningNone) {
    FakeUrlOpener opener;
    // The origin is shared by the whole process, so the test puts it back to none at its end.
    WebAddresses::setOriginForTesting("https://site.example");
    EXPECT_EQ(WebAddresses::privacyPage(), "https://site.example/privacy");
    EXPECT_EQ(WebAddresses::termsPage(), "https://site.example/terms");
    // This page carries a query of its own, though an origin with a query is refused.
    EXPECT_EQ(WebAddresses::accountPrivacy(), "https://site.example/settings?section=privacy");
    WebAddresses::open(WebAddresses::termsPage(), opener);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{"https://site.example/terms"});

    // A plain http origin takes every page away, and opening the missing address leaves the
    // opener's count at 1.
    WebAddresses::setOriginForTesting("http://site.example");
    EXPECT_FALSE(WebAddresses::privacyPage());
    WebAddresses::open(WebAddresses::privacyPage(), opener);
    EXPECT_EQ(opener.opened().size(), 1u);
    WebAddresses::setOriginForTesting(std::nullopt);
}

}  // namespace
}  // namespace tavik::app
