// Service configuration: the deployment's file and environment, and the per-route record.
#include "cloud/service/service_config.h"

#include "base/json.h"
#include "os/locale/calendar.h"
#include "platform/relay/group_mailbox.h"
#include "platform/settings/tavik_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace tavik::cloud {
namespace {

// Assembles the service's addresses and the record the core is configured with. load() starts from
// empty fields, fills them from the JSON file if there is one, then lets environment variables
// override them. One table ties each JSON name and variable to its field and drives both steps.
// The result then goes to coreSettings() for the route-independent values and to serviceConfig()
// for those of one route.
struct Member {
    std::string_view json;
    std::string_view env;
    std::string ServiceAddresses::*field;
};

// A new setting needs a row here: without one, parse() refuses its name and applyEnvironment()
// does not look for its variable.
constexpr Member kMembers[] = {
    {"internationalApiBase", "TAVIK_API_BASE_GLOBAL", &ServiceAddresses::internationalApiBase},
    {"mainlandApiBase", "TAVIK_API_BASE_CN", &ServiceAddresses::mainlandApiBase},
    {"internationalWebOrigin", "TAVIK_WEB_ORIGIN", &ServiceAddresses::internationalWebOrigin},
    {"anonKey", "TAVIK_ANON_KEY", &ServiceAddresses::anonKey},
    {"clientId", "TAVIK_CLIENT_ID", &ServiceAddresses::clientId},
    {"googleClientId", "TAVIK_GOOGLE_CLIENT_ID", &ServiceAddresses::googleClientId},
    {"redirectHost", "TAVIK_REDIRECT_HOST", &ServiceAddresses::redirectHost},
    {"googleAuthorizeEndpoint", "TAVIK_GOOGLE_AUTHORIZE_ENDPOINT", &ServiceAddresses::googleAuthorizeEndpoint},
    {"googleTokenEndpoint", "TAVIK_GOOGLE_TOKEN_ENDPOINT", &ServiceAddresses::googleTokenEndpoint},
    {"googleClientIdEnding", "TAVIK_GOOGLE_CLIENT_ID_ENDING", &ServiceAddresses::googleClientIdEnding},
    {"appcastUrl", "TAVIK_APPCAST_URL", &ServiceAddresses::appcastUrl},
    {"releaseNotesUrl", "TAVIK_RELEASE_NOTES_URL", &ServiceAddresses::releaseNotesUrl},
    {"fourthProviderName", "TAVIK_FOURTH_PROVIDER_NAME", &ServiceAddresses::fourthProviderName},
    {"siteOrigin", "TAVIK_SITE_ORIGIN", &ServiceAddresses::siteOrigin},
    {"googleAccountHost", "TAVIK_GOOGLE_ACCOUNT_HOST", &ServiceAddresses::googleAccountHost},
    {"webAllowDomains", "TAVIK_WEB_ALLOW_DOMAINS", &ServiceAddresses::webAllowDomains},
    {"challengeHost", "TAVIK_CHALLENGE_HOST", &ServiceAddresses::challengeHost},
    {"updatePublicKey", "TAVIK_UPDATE_PUBLIC_KEY", &ServiceAddresses::updatePublicKey},
};

std::optional<std::string> environment(std::string_view name) {
    // Copied into a string because getenv needs a terminating null, which a string_view does not
    // promise.
    const char* v = std::getenv(std::string(name).c_str());
    // An empty variable counts as unset, so it cannot blank a value that came from the file.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::optional<std::filesystem::path> CloudConfig::file() {
    // With XDG_CONFIG_HOME set to /srv/cfg the path is /srv/cfg/tavik/service.json. A relative
    // value such as cfg is ignored and HOME is tried, so the result does not depend on the working
    // directory.
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "tavik" / "service.json";
    if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".config" / "tavik" / "service.json";
    // load() then works from the environment alone.
    return std::nullopt;
}

base::Result<ServiceAddresses, ConfigError> CloudConfig::parse(std::string_view json) {
    auto doc = base::parse_json_strict(json);
    if (!doc) return base::failure(ConfigError{"service.json: " + doc.error().message()});
    if (!doc.value().is_object()) return base::failure(ConfigError{"service.json: the document is not an object"});
    // Filled locally, so an error in a later member discards the earlier ones and no half-read
    // configuration gets out.
    ServiceAddresses out;
    for (const auto& [name, value] : doc.value().items()) {
        const Member* member = nullptr;
        for (const auto& m : kMembers)
            if (m.json == name) member = &m;
        // Unknown names are refused so that a misspelt key does not silently leave a value empty.
        if (!member) return base::failure(ConfigError{"service.json: unknown member (" + std::to_string(name.size()) +
                                                      " bytes)"});
        if (!value.is_string())
            return base::failure(ConfigError{"service.json: $." + std::string(member->json) + " is not a string"});
        out.*(member->field) = value.get<std::string>();
    }
    return out;
}

void CloudConfig::applyEnvironment(ServiceAddresses& addresses) {
    for (const auto& m : kMembers)
        if (auto v = environment(m.env)) addresses.*(m.field) = std::move(*v);
}

base::Result<ServiceAddresses, ConfigError> CloudConfig::load() {
    ServiceAddresses addresses;
    if (auto path = file()) {
        std::error_code ec;
        // The error_code form does not throw. A file that is simply absent leaves ec clear and is
        // no error; a path that cannot be examined sets ec and fails below.
        if (std::filesystem::exists(*path, ec)) {
            std::ifstream in(*path, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            // A failed open sets the fail bit without end-of-file, so an existing but unreadable
            // file is an error and not an empty configuration.
            if (!in.good() && !in.eof()) return base::failure(ConfigError{"service.json cannot be read"});
            auto parsed = parse(bytes.str());
            if (!parsed) return base::failure(parsed.error());
            addresses = std::move(parsed).value();
        } else if (ec) {
            return base::failure(ConfigError{"service.json cannot be reached: " + ec.message()});
        }
    }
    // Must come after the file is parsed, since the assignment above replaces the whole record.
    applyEnvironment(addresses);
    return addresses;
}

bind::CoreSettings CloudConfig::coreSettings(const ServiceAddresses& a) {
    // Filled by position, so the order here has to follow the fields of CoreSettings.
    return bind::CoreSettings{a.internationalApiBase,     a.mainlandApiBase,     a.internationalWebOrigin,
                              a.googleAuthorizeEndpoint, a.googleTokenEndpoint, a.googleClientIdEnding,
                              a.appcastUrl,              a.releaseNotesUrl,     a.fourthProviderName};
}

std::string CloudConfig::apiBase(const ServiceAddresses& addresses, bind::Route route) {
    // Only cn gets the mainland address; any other route value falls to the international one.
    return route == bind::Route::cn ? addresses.mainlandApiBase : addresses.internationalApiBase;
}

std::string CloudConfig::redirectUri(const ServiceAddresses& addresses) {
    // The scheme is added here, so redirectHost must be a bare host.
    return "https://" + addresses.redirectHost + std::string(redirectPath);
}

// Splits at commas, trims spaces and tabs, and lowercases ASCII letters. The text " A.b , ,c"
// gives "a.b" and "c".
std::vector<std::string> CloudConfig::webAllowDomainList(const ServiceAddresses& addresses) {
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
        const auto first = piece.find_first_not_of(" \t");
        const auto last = piece.find_last_not_of(" \t");
        // A blank piece has no first character to find and is dropped. For " a.b " first is 1 and
        // last is 3, so three characters are kept.
        if (first != std::string::npos) out.push_back(piece.substr(first, last - first + 1));
        piece.clear();
    };
    for (char c : addresses.webAllowDomains) {
        if (c == ',') {
            flush();
        } else {
            piece.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    // The last piece has no comma after it and would be lost without this call.
    flush();
    return out;
}

std::optional<bind::ServiceConfig> CloudConfig::serviceConfig(bind::Route route, const ServiceAddresses& addresses) {
    auto root = platform::GroupMailbox::container();
    if (!root) return std::nullopt;
    // Only the path is formed here; the auth directory is not created. The outbox directory, by
    // contrast, is created by the call below.
    const auto lock = *root / "auth" / "refresh.lock";
    const auto outbox = outboxDirectory(*root);
    return bind::ServiceConfig{apiBase(addresses, route),  addresses.anonKey,   addresses.clientId,
                               redirectUri(addresses),     addresses.googleClientId, lock.string(),
                               outbox.string()};
}

std::filesystem::path CloudConfig::outboxDirectory(const std::filesystem::path& root) {
    auto dir = root / "outbox";
    std::error_code ec;
    // symlink_status looks at the entry itself, so even a link whose target is gone counts as
    // existing and no directory is created in its place.
    if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
        ::chmod(dir.c_str(), 0700);
    } else {
        // New directories get their mode from the umask, so the chmod that follows narrows the
        // outbox to its owner. The path is returned even when creation fails.
        std::filesystem::create_directories(dir, ec);
        if (!ec) ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

// Read from the settings at each call, so a changed app language applies to the next caller.
std::string ArchiveDefaults::explainLanguage() { return platform::TavikSettings::appLanguage(); }

std::string ArchiveDefaults::timeZone() { return os::locale::current_zone_id(); }

}  // namespace tavik::cloud
