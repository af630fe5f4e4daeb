// Splitting an absolute URI into its RFC 3986 components, each kept exactly as written: no
// decoding, no case folding, no resolution against a base. Absent and empty components differ
// ("a:///p" has an empty host, "a:/p" none).
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavik::base {

struct UriParts {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // present exactly when the URI has an authority ("//")
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool operator==(const UriParts&) const = default;
};

struct UriError {
    std::string message;
    bool operator==(const UriError&) const = default;
};

// Fails on a missing or malformed scheme, on a character the component may not hold (blanks,
// non-ASCII, "%" without two hex digits, a non-digit port) and on a malformed host.
[[nodiscard]] Result<UriParts, UriError> split_uri(std::string_view text);

}  // namespace tavik::base
