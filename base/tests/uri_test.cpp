// The URI splitter: components as written, absent apart from empty, refusals.
#include "base/uri.h"

#include <gtest/gtest.h>

namespace tavik::base {
namespace {

using Opt = std::optional<std::string>;

TEST(UriTest, SplitsAsWritten) {
    struct Case {
        const char* text;
        UriParts parts;
    };
    // The parts stand in the order scheme, user, password, host, port, path, query, fragment.
    // Letter case, escapes such as %41 and repeated slashes must come through unchanged.
    const Case cases[] = {
        {"tavikkeyboard://voice/start", {"tavikkeyboard", {}, {}, "voice", {}, "/start", {}, {}}},
        {"TavikKeyboard://Voice/Start/", {"TavikKeyboard", {}, {}, "Voice", {}, "/Start/", {}, {}}},
        {"a://host:80/p", {"a", {}, {}, "host", "80", "/p", {}, {}}},
        {"a://host:/p", {"a", {}, {}, "host", "", "/p", {}, {}}},
        {"a:///account", {"a", {}, {}, "", {}, "/account", {}, {}}},
        {"a:/account", {"a", {}, {}, {}, {}, "/account", {}, {}}},
        {"a:account", {"a", {}, {}, {}, {}, "account", {}, {}}},
        {"a://account//", {"a", {}, {}, "account", {}, "//", {}, {}}},
        {"a://h", {"a", {}, {}, "h", {}, "", {}, {}}},
        {"a://h?", {"a", {}, {}, "h", {}, "", "", {}}},
        {"a://h?x=1&y=/?#top/?", {"a", {}, {}, "h", {}, "", "x=1&y=/?", "top/?"}},
        {"a://u:p@h/%41%2f", {"a", "u", "p", "h", {}, "/%41%2f", {}, {}}},
        {"a://u@h", {"a", "u", {}, "h", {}, "", {}, {}}},
        {"a://:@h", {"a", "", "", "h", {}, "", {}, {}}},
        {"a://[::1]:8/", {"a", {}, {}, "[::1]", "8", "/", {}, {}}},
        {"a+b.c-d:x", {"a+b.c-d", {}, {}, {}, {}, "x", {}, {}}},
        {"a://ex%41mple.com/", {"a", {}, {}, "ex%41mple.com", {}, "/", {}, {}}},
    };
    for (const auto& c : cases) {
        auto r = split_uri(c.text);
        // Stops here on a refusal, because value() below needs a successful result.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        EXPECT_EQ(r.value(), c.parts) << c.text;
    }
}

// The rows cover a missing or misformed scheme, incomplete escapes, bad ports, a second @ or #,
// unclosed or empty brackets, and characters that must be escaped.
TEST(UriTest, Refusals) {
    for (const char* text : {
             "", "account", ":x", "1a:x", "a b:x", "a://h/p q", "a://h/%4", "a://h/%zz", "a://h:8a",
             "a://h:1:2", "a://u@v@h", "a://[::1", "a://[::1]x", "a://[]", "a://h/ü", "a://h#a#b",
             "a://h/<p>", "a://h^/", "a://h?{}",
         }) {
        // Only the refusal is checked, so the wording of the error messages can change freely.
        EXPECT_FALSE(split_uri(text).ok()) << text;
    }
}

}  // namespace
}  // namespace tavik::base
