/*
 * Cuts an absolute URI from the outside in: the scheme comes off first, then the fragment, the
 * query and the authority, and what is left is the path. `rest` shrinks with each cut, so a later
 * step relies on the delimiters the earlier ones removed. The pieces are checked against a shared
 * character set plus the extras each component allows. The first bad piece ends the call with a
 * UriError, so a partly filled UriParts is not returned.
 */
#include "base/uri.h"

namespace tavik::base {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Whether every character of `s` is unreserved, a sub-delimiter, one of `extra`, or part of a
// percent escape.
bool valid(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both hex digits must lie inside the component itself: for "%4" `i + 2` equals the
            // size and the check fails.
            if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
            i += 2;
        } else if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

Failure<UriError> fail(std::string message) { return failure(UriError{std::move(message)}); }

}  // namespace

Result<UriParts, UriError> split_uri(std::string_view text) {
    UriParts out;
    // A scheme cannot hold a colon, so the first one ends it. In "a/b:c" that makes "a/b" the
    // scheme, which the "/" then rules out.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("no scheme");
    const std::string_view scheme = text.substr(0, colon);
    if (!is_alpha(scheme[0])) return fail("scheme does not start with a letter");
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail("character not allowed in the scheme");
    }
    out.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes before the query because it may contain "?": "a:b#c?d" has the fragment
    // "c?d" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        if (!valid(fragment, ":@/?")) return fail("character not allowed in the fragment");
        out.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        auto query = rest.substr(question + 1);
        if (!valid(query, ":@/?")) return fail("character not allowed in the query");
        out.query = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" ends the user information; an earlier one stays inside it and fails the
        // check. The first colon then splits it, so "u:p:q@h" gives the password "p:q", while
        // "u@h" has none.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            if (!valid(userinfo, ":")) return fail("character not allowed in the user information");
            const auto sep = userinfo.find(':');
            out.user = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos) out.password = std::string(userinfo.substr(sep + 1));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        // Colons inside the brackets belong to the address, so the port is looked for only after
        // "]": "[::1]:80" gives host "[::1]", brackets kept, and port "80".
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return fail("unclosed address literal");
            host = authority.substr(0, close + 1);
            if (!valid(host.substr(1, host.size() - 2), ":") || host.size() < 3) return fail("malformed address literal");
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return fail("character after the address literal");
                out.port = std::string(after.substr(1));
            }
        } else {
            // A second colon would land in the port and fail the digit test below.
            if (auto sep = authority.find(':'); sep != std::string_view::npos) {
                host = authority.substr(0, sep);
                out.port = std::string(authority.substr(sep + 1));
            }
            if (!valid(host, "")) return fail("character not allowed in the host");
        }
        if (out.port) {
            for (char c : *out.port) {
                if (!is_digit(c)) return fail("port is not a number");
            }
        }
        out.host = std::string(host);
    }
    if (!valid(rest, ":@/")) return fail("character not allowed in the path");
    out.path = std::string(rest);
    return out;
}

}  // namespace tavik::base
