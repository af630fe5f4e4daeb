// The three pages of the service's web site the main window opens: the privacy policy, the terms
// and the account's privacy settings. Each is the configured site origin plus a fixed path; an
// origin that is not an absolute https address gives no address, and opening none only traces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

class UrlOpener;

class WebAddresses {
public:
    WebAddresses() = delete;

    static constexpr std::string_view privacyPath = "/privacy";
    static constexpr std::string_view termsPath = "/terms";
    static constexpr std::string_view accountPrivacyPath = "/settings?section=privacy";

    // origin (one trailing slash dropped) + path, when that is an openable https address.
    static std::optional<std::string> make(std::string_view origin, std::string_view path);

    // Built once from the configured site origin on first use.
    static const std::optional<std::string>& privacyPage();
    static const std::optional<std::string>& termsPage();
    static const std::optional<std::string>& accountPrivacy();

    // Hands the address to the browser; none traces a line and opens nothing.
    static void open(const std::optional<std::string>& address, UrlOpener& opener);

    // Tests: the origin the addresses are built from (none: the configuration's again).
    static void setOriginForTesting(std::optional<std::string> origin);
};

}  // namespace tavik::app
