// The service owner: lazy build per route, the runner and the route and switch refreshes.
#include "cloud/service/cloud.h"

#include "cloud/service/core_transport.h"
#include "cloud/service/keychain_session_store.h"
#include "cloud/service/service_config.h"
#include "cloud/transport/ui_test_session_guard.h"
#include "cloud/transport/url_session_transport.h"
#include "core/interface/client/bindings.h"
#include "core/interface/client/callback_tables.h"
#include "platform/settings/service_switches.h"
#include "platform/settings/tavik_settings.h"
#include "platform/trace/trace_log.h"

namespace tavik::cloud {

// Holds one core service for the stored route and hands work to it. service() compares the stored
// route with the one it last built for and rebuilds on a difference, under lock_. run() reaches it
// from the cloud queue, while account() and voiceSession() do so on the caller's thread.
// refreshRoute() only writes the route setting; the next service() call acts on it. The shared
// instance is never deleted, so its destructor does not run at process exit.
Cloud& Cloud::shared() {
    static Cloud* instance =
        new Cloud(std::make_shared<UITestSessionGuard>(std::make_shared<URLSessionTransport>()));
    return *instance;
}

Cloud::Cloud(std::shared_ptr<CloudTransport> transport)
    : transport_(std::make_shared<CoreTransport>(std::move(transport))), queue_(queueLabel) {}

Cloud::~Cloud() { queue_.drain(); }

bind::Route Cloud::storedRoute() {
    // Stays none without a settings store, so routeParse also decides the route for that case.
    std::optional<std::string> record;
    if (auto suite = platform::TavikSettings::store()) record = suite->string(routeKey);
    return bind::routeParse(record);
}

// Takes lock_ itself, so it must not be called from inside service(), which holds the same
// non-recursive mutex.
CloudError Cloud::unavailable() {
    std::lock_guard lock(lock_);
    return CloudError(unavailableError(built_ && !built_->detail.empty() ? built_->detail
                                                                          : std::string(noContainerDetail)));
}

Cloud::Service Cloud::service() {
    const auto route = storedRoute();
    // Held through the whole build, so callers that arrive together wait and then share one
    // service instead of building two.
    std::lock_guard lock(lock_);
    if (built_ && built_->route == route) return built_->service;
    // Starts out as the missing-container failure, because serviceConfig() returns none only when
    // the group container is absent. The other two branches overwrite the detail.
    Built next{route, nullptr, std::string(noContainerDetail)};
    if (auto addresses = CloudConfig::load(); !addresses) {
        platform::TraceLog::note("服务配置读不了：" + addresses.error().message);
        next.detail = "服务配置读不了";
    } else if (auto config = CloudConfig::serviceConfig(route, *addresses)) {
        // The core refuses every request without an address; say once which one is missing.
        if (config->apiBase.empty())
            platform::TraceLog::note(route == bind::Route::cn ? "服务地址没配：mainlandApiBase（TAVIK_API_BASE_CN）"
                                                              : "服务地址没配：internationalApiBase（TAVIK_API_BASE_GLOBAL）");
        bind::configureCore(CloudConfig::coreSettings(*addresses));
        next.service = maker_ ? maker_(*config, transport_)
                              : std::make_shared<const bind::TavikService>(bind::TavikService::create(
                                    *config, transport_, std::make_shared<KeychainSessionStore>()));
        next.detail.clear();
    }
    // Stored on failure too, so that unavailable() can report the detail.
    built_ = std::move(next);
    return built_->service;
}

std::optional<bind::AccountInfo> Cloud::account() {
    auto s = service();
    if (!s) return std::nullopt;
    return s->account();
}

void Cloud::refreshRoute(std::function<void(bind::Route)> done) {
    // Read once at the call: detection, comparison and fallback all use this value, even if the
    // setting changes meanwhile.
    const auto stored = storedRoute();
    run<bind::Route>([stored](const bind::TavikServiceProtocol& s) -> CloudOutcome<bind::Route> { return s.detectRoute(stored); },
                     [stored, done = std::move(done)](CloudOutcome<bind::Route> detected) {
                         if (!detected) return done(stored);
                         // The new route is stored before done runs, so a done that calls
                         // service() already gets one for that route.
                         if (detected.value() != stored)
                             if (auto suite = platform::TavikSettings::store())
                                 (void)suite->set(routeKey, bind::routeRecord(detected.value()));
                         done(detected.value());
                     });
}

void Cloud::updateHostReturn(std::function<void(bool)> done) {
    run<bind::RuntimeSwitches>(
        [](const bind::TavikServiceProtocol& s) -> CloudOutcome<bind::RuntimeSwitches> { return s.runtimeSwitches(); },
        [this, done = std::move(done)](CloudOutcome<bind::RuntimeSwitches> switches) {
            // On failure the recorded switches and the check time stay as they were, and done gets
            // the host-return value recorded earlier.
            if (switches) {
                platform::HostReturnSwitch::record(switches->hostReturn);
                platform::ShadowDecoderSwitch::record(switches->shadowDecoder);
                if (auto suite = platform::TavikSettings::store()) {
                    auto& c = clock_ ? *clock_ : os::dispatch::system_clock();
                    (void)suite->set(switchesCheckedAtKey, static_cast<double>(c.wall_ms()) / 1000.0);
                }
            }
            if (done) done(platform::HostReturnSwitch::enabled());
        });
}

void Cloud::refreshSwitchesIfStale(double interval) {
    auto& c = clock_ ? *clock_ : os::dispatch::system_clock();
    const double now = static_cast<double>(c.wall_ms()) / 1000.0;
    if (auto suite = platform::TavikSettings::store()) {
        const double last = suite->number(switchesCheckedAtKey).value_or(0);
        // With an interval of 3600 and a last check at 1000, a call at 2000 returns here and one
        // at 4600 refreshes. A call at 900 refreshes too, since a clock set back would otherwise
        // block checks until it caught up.
        if (now >= last && now - last < interval) return;
        // Written before the refresh starts: a failing refresh still waits a full interval.
        (void)suite->set(switchesCheckedAtKey, now);
    } else if (!(now >= interval || now < 0)) {
        // Without a store the last check counts as 0, which makes this the same test as above.
        return;
    }
    updateHostReturn({});
}

std::shared_ptr<bind::VoiceSessionProtocol> Cloud::voiceSession(const std::string& sessionId,
                                                                const std::string& mimeType,
                                                                const std::string& fileExtension,
                                                                const std::vector<std::string>& terms,
                                                                std::shared_ptr<bind::VoiceSegmentListener> listener) {
    auto s = service();
    if (!s) return nullptr;
    return s->voiceSession(sessionId, mimeType, fileExtension, terms, std::move(listener));
}

// Goes to the transport's static function and not through transport_, so the call does not depend
// on which transport this owner was given.
void Cloud::cancelStreams() { URLSessionTransport::cancelStreams(); }

}  // namespace tavik::cloud
