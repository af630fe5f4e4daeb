// What the core's service object is built from: the service's addresses and identifiers, read
// from $XDG_CONFIG_HOME/tavik/service.json and TAVIK_* environment variables (never built in),
// and the per-route ServiceConfig record with the shared container's lock and outbox paths.
#pragma once

#include "base/result.h"
#include "core/interface/client/records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::cloud {

// Everything the deployment supplies. A value left out stays empty: the operations that need it
// fail when they are used, the others work.
struct ServiceAddresses {
    std::string internationalApiBase;     // "internationalApiBase" / TAVIK_API_BASE_GLOBAL
    std::string mainlandApiBase;          // "mainlandApiBase" / TAVIK_API_BASE_CN
    std::string internationalWebOrigin;   // "internationalWebOrigin" / TAVIK_WEB_ORIGIN
    std::string anonKey;                  // "anonKey" / TAVIK_ANON_KEY
    std::string clientId;                 // "clientId" / TAVIK_CLIENT_ID
    std::string googleClientId;           // "googleClientId" / TAVIK_GOOGLE_CLIENT_ID
    std::string redirectHost;             // "redirectHost" / TAVIK_REDIRECT_HOST
    std::string googleAuthorizeEndpoint;  // "googleAuthorizeEndpoint" / TAVIK_GOOGLE_AUTHORIZE_ENDPOINT
    std::string googleTokenEndpoint;      // "googleTokenEndpoint" / TAVIK_GOOGLE_TOKEN_ENDPOINT
    std::string googleClientIdEnding;     // "googleClientIdEnding" / TAVIK_GOOGLE_CLIENT_ID_ENDING
    std::string appcastUrl;               // "appcastUrl" / TAVIK_APPCAST_URL
    std::string releaseNotesUrl;          // "releaseNotesUrl" / TAVIK_RELEASE_NOTES_URL
    std::string fourthProviderName = "Z.ai";  // "fourthProviderName" / TAVIK_FOURTH_PROVIDER_NAME
    std::string siteOrigin;               // "siteOrigin" / TAVIK_SITE_ORIGIN: the maker's web site
    std::string googleAccountHost;        // "googleAccountHost" / TAVIK_GOOGLE_ACCOUNT_HOST
    std::string webAllowDomains;          // "webAllowDomains" / TAVIK_WEB_ALLOW_DOMAINS: comma-separated
    std::string challengeHost;            // "challengeHost" / TAVIK_CHALLENGE_HOST
    std::string updatePublicKey;          // "updatePublicKey" / TAVIK_UPDATE_PUBLIC_KEY: base64 Ed25519 key

    bool operator==(const ServiceAddresses&) const = default;
};

struct ConfigError {
    std::string message;  // names the file and the member, never quotes a value
    bool operator==(const ConfigError&) const = default;
};

class CloudConfig {
public:
    CloudConfig() = delete;

    static constexpr std::string_view redirectPath = "/oauth/keyboard/callback";

    // "$XDG_CONFIG_HOME/tavik/service.json" ($XDG_CONFIG_HOME defaulting to ~/.config; a relative
    // one is ignored); none when no home is known.
    static std::optional<std::filesystem::path> file();
    // The file (absent is fine: every value empty), then each TAVIK_* variable that is set and not
    // empty over it. A file that exists but cannot be read or holds anything but an object of
    // known string members is an error.
    [[nodiscard]] static base::Result<ServiceAddresses, ConfigError> load();
    [[nodiscard]] static base::Result<ServiceAddresses, ConfigError> parse(std::string_view json);
    static void applyEnvironment(ServiceAddresses& addresses);

    // What the core library keeps for the process (configureCore) before a service is built.
    static bind::CoreSettings coreSettings(const ServiceAddresses& addresses);
    // The API base of a route: one base per route, from the configuration.
    static std::string apiBase(const ServiceAddresses& addresses, bind::Route route);
    // "https://" + redirect host + redirectPath.
    static std::string redirectUri(const ServiceAddresses& addresses);
    // The embedded sign-in page's allow-list in its order: the pieces of webAllowDomains, trimmed
    // and lowercased, empty ones dropped.
    static std::vector<std::string> webAllowDomainList(const ServiceAddresses& addresses);

    // The record for `route`, with the refresh lock at "<container>/auth/refresh.lock" and the
    // outbox at "<container>/outbox" (prepared here); none when there is no group container.
    static std::optional<bind::ServiceConfig> serviceConfig(bind::Route route, const ServiceAddresses& addresses);
    // "<root>/outbox": narrowed to 0700 when it exists, else created 0700 with its parents. Never
    // fails; a problem shows when the core uses the directory.
    static std::filesystem::path outboxDirectory(const std::filesystem::path& root);
};

// The two defaults the history saving job puts into its save requests, read afresh.
class ArchiveDefaults {
public:
    ArchiveDefaults() = delete;
    static std::string explainLanguage();  // the app's interface language
    static std::string timeZone();         // IANA id of the system's current time zone
};

}  // namespace tavik::cloud
