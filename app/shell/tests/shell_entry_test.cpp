// What a second start may hand over, the callback scheme, and the desktop entry.
#include "app/shell/desktop_entry.h"
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::app {
namespace {

TEST(SingleInstance, MessagesAreBoundedAndValidated) {
    using K = InstanceMessage::Kind;
    const std::string longest = "url " + std::string(kInstanceMessageLimit - 4, 'a');
    const std::vector<std::pair<std::string, std::optional<InstanceMessage>>> rows = {
        {"reopen", InstanceMessage{}},
        {"url x:/oauth2redirect?code=1", InstanceMessage{K::url, "x:/oauth2redirect?code=1"}},
        {longest, InstanceMessage{K::url, longest.substr(4)}},
        {longest + "a", std::nullopt},
        {"url ", std::nullopt},
        {"url a\nb", std::nullopt},
        {"url a\x7f", std::nullopt},
        {"reopen ", std::nullopt},
        {"quit", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(decodeInstanceMessage(bytes), expected) << bytes.size();
    for (const auto& m : {InstanceMessage{}, InstanceMessage{K::url, "com.x:/oauth2redirect"}})
        EXPECT_EQ(decodeInstanceMessage(encodeInstanceMessage(m)), m);
}

TEST(SingleInstance, GoogleCallbackScheme) {
    EXPECT_EQ(googleCallbackScheme("123-abc.apps.googleusercontent.com", ".apps.googleusercontent.com"),
              "com.googleusercontent.apps.123-abc");
    const std::string scheme = "com.googleusercontent.apps.123-abc";
    const std::vector<std::pair<std::string, bool>> rows = {
        {scheme + ":/oauth2redirect?code=4&state=x", true},
        {scheme + ":/oauth2redirect", true},
        {scheme + ":/oauth2redirectx", false},
        {scheme + ".evil:/oauth2redirect", false},
        {"https://example.com/?" + scheme + ":/oauth2redirect", false},
        {"", false},
    };
    for (const auto& [url, ok] : rows) EXPECT_EQ(isGoogleCallback(url, scheme), ok) << url;
    EXPECT_FALSE(isGoogleCallback(":/oauth2redirect", ""));
}

TEST(DesktopEntry, TextAndWritingOnlyOnChange) {
    EXPECT_EQ(quoteExecArgument("/opt/tavik/bin/tavikkey"), "/opt/tavik/bin/tavikkey");
    EXPECT_EQ(quoteExecArgument("/home/a b/tavikkey"), "\"/home/a b/tavikkey\"");
    EXPECT_EQ(quoteExecArgument("/x/$y"), "\"/x/\\\\$y\"");
    const std::string text = desktopEntryText("/opt/t/tavikkey", "com.x.apps.1");
    EXPECT_NE(text.find("\nExec=/opt/t/tavikkey %u\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/com.x.apps.1;\n"), std::string::npos);
    EXPECT_EQ(desktopEntryText("/t", "").find("MimeType"), std::string::npos);

    const auto dir = std::filesystem::temp_directory_path() / ("tavik-entry-" + std::to_string(::getpid()));
    const auto file = dir / "applications/tavikkey.desktop";
    EXPECT_TRUE(writeIfChanged(file, text));
    EXPECT_FALSE(writeIfChanged(file, text));
    EXPECT_TRUE(writeIfChanged(file, text + "X-A=1\n"));
    std::ifstream in(file);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text + "X-A=1\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavik::app
