/*
 * Derives three page addresses from one site origin and keeps them until the origin is overridden.
 * The accessors share addresses(), which builds all three together under the mutex on first use,
 * while make checks each one separately. A caller passes the result to open, which copes with an
 * absent address.
 */
#include "app/pages/kit/web_addresses.h"

#include "app/shell/url_opener.h"
#include "cloud/service/service_config.h"
#include "platform/trace/trace_log.h"

#include <mutex>

namespace tavik::app {

namespace {

struct Built {
    std::optional<std::string> privacy, terms, accountPrivacy;
};

std::mutex mutex;
std::optional<std::string> originOverride;
bool overridden = false;
std::optional<Built> built;

const Built& addresses() {
    std::lock_guard lock(mutex);
    if (!built) {
        std::string origin;
        if (overridden) {
            origin = originOverride.value_or("");
        } else if (auto loaded = cloud::CloudConfig::load()) {
            origin = loaded->siteOrigin;
        }
        // The result is stored even where make gave no address, so the configuration is not loaded
        // again on later calls.
        built = Built{WebAddresses::make(origin, WebAddresses::privacyPath),
                      WebAddresses::make(origin, WebAddresses::termsPath),
                      WebAddresses::make(origin, WebAddresses::accountPrivacyPath)};
    }
    return *built;
}

}  // namespace

// An origin holding "?" or "#" is refused because the appended path would become part of its query
// or fragment.
std::optional<std::string> WebAddresses::make(std::string_view origin, std::string_view path) {
    if (origin.ends_with('/')) origin.remove_suffix(1);
    // The origin alone must already be a web address: a path-less "https://" + path would not do.
    if (!isOpenableUrl(origin) || origin.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string address = std::string(origin) + std::string(path);
    if (!isOpenableUrl(address)) return std::nullopt;
    return address;
}

const std::optional<std::string>& WebAddresses::privacyPage() { return addresses().privacy; }
const std::optional<std::string>& WebAddresses::termsPage() { return addresses().terms; }
const std::optional<std::string>& WebAddresses::accountPrivacy() { return addresses().accountPrivacy; }

void WebAddresses::open(const std::optional<std::string>& address, UrlOpener& opener) {
    if (!address) {
        platform::TraceLog::note("Mac 网页地址没配置，没打开");
        return;
    }
    if (!opener.open(*address)) platform::TraceLog::note("Mac 网页没打开");
}

void WebAddresses::setOriginForTesting(std::optional<std::string> origin) {
    std::lock_guard lock(mutex);
    overridden = origin.has_value();
    originOverride = std::move(origin);
    // Destroys the stored strings, so references obtained from the accessors earlier must not be
    // used after this.
    built.reset();
}

}  // namespace tavik::app
