// The application's one owner of the core's service object: built lazily from the service
// configuration for the stored route, rebuilt when that route changes, and reached through
// `run`, which runs a blocking core call on the elastic cloud queue and posts its outcome to the
// main executor. A few short accessors use the current service on the caller's thread.
#pragma once

#include "cloud/service/cloud_problem.h"
#include "cloud/transport/cloud_transport.h"
#include "cloud/transport/request_timing.h"
#include "core/interface/client/objects.h"
#include "os/dispatch/clock.h"
#include "os/dispatch/concurrent_queue.h"
#include "os/dispatch/executor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cloud {

class Cloud {
public:
    using Service = std::shared_ptr<const bind::TavikServiceProtocol>;
    // Builds the service for a configuration over the owner's transport (by default the core's).
    using ServiceMaker = std::function<Service(const bind::ServiceConfig&, std::shared_ptr<bind::HttpTransport>)>;

    static constexpr const char* queueLabel = "app.tavik.keyboard.cloud";
    static constexpr std::string_view routeKey = "cloud.route";
    static constexpr std::string_view switchesCheckedAtKey = "cloud.switchesCheckedAt";
    // What `run` fails with when there is no service.
    static constexpr std::string_view noContainerDetail = "App Group 不可用";

    // The process's instance: the libcurl transport behind the UI-test guard. Makes no core call.
    static Cloud& shared();

    // `transport` carries every service built by this owner.
    explicit Cloud(std::shared_ptr<CloudTransport> transport);
    ~Cloud();
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;

    // Runs `operation` with the current service on the cloud queue (looking the service up, and
    // building it when needed, there too) and posts its outcome to the main executor. Without a
    // service the outcome is Unavailable "App Group 不可用" and the operation is not run. The
    // operation always runs to its end; operations of different callers run at the same time.
    template <class T>
    void run(std::function<CloudOutcome<T>(const bind::TavikServiceProtocol&)> operation,
             std::function<void(CloudOutcome<T>)> done) {
        queue_.post([this, operation = std::move(operation), done = std::move(done)]() mutable {
            auto service = this->service();
            auto outcome = service ? operation(*service) : CloudOutcome<T>(base::failure(unavailable()));
            os::dispatch::main_executor().post(
                [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
        });
    }

    // Calls `body` with the current service on the caller's thread; none without a service.
    template <class T>
    std::optional<T> local(const std::function<T(const bind::TavikServiceProtocol&)>& body) {
        auto s = service();
        if (!s) return std::nullopt;
        return body(*s);
    }

    // The signed-in account of the current service's loaded session (no request).
    std::optional<bind::AccountInfo> account();
    // The stored route, read afresh.
    bind::Route route() const { return storedRoute(); }
    static bind::Route storedRoute();

    // Detects the route through the service and stores it when it changed; on any failure the
    // stored route. `done` runs on the main executor.
    void refreshRoute(std::function<void(bind::Route)> done);
    // Fetches and records the runtime switches; answers the host-return switch as recorded.
    void updateHostReturn(std::function<void(bool)> done);
    // Starts updateHostReturn in the background when the last check is at least `interval`
    // seconds old (or lies in the future).
    void refreshSwitchesIfStale(double intervalSeconds);

    // A voice session on the current service, on the caller's thread; none without a service.
    std::shared_ptr<bind::VoiceSessionProtocol> voiceSession(const std::string& sessionId, const std::string& mimeType,
                                                             const std::string& fileExtension,
                                                             const std::vector<std::string>& terms,
                                                             std::shared_ptr<bind::VoiceSegmentListener> listener);
    // Cancels every streamed exchange that already has its response head.
    void cancelStreams();

    // The current service, built or rebuilt as needed; none when no configuration could be made
    // for the stored route (that answer is kept until the route changes).
    Service service();

    // The process-wide request timing hook (an empty function removes it).
    static void setTiming(TimingHook hook) { RequestTiming::setHook(std::move(hook)); }

    // Tests: the wall clock of refreshSwitchesIfStale and of the check time (nullptr: system).
    void setClockForTesting(os::dispatch::Clock* clock) { clock_ = clock; }
    // Tests: forget the built service, so that the next access builds from the configuration and
    // container now in force.
    void resetForTesting() {
        std::lock_guard lock(lock_);
        built_.reset();
    }
    // Tests: waits until no operation is waiting or running (their outcomes are posted by then).
    void drainForTesting() { queue_.drain(); }
    // Tests: what builds the service from now on (empty: the core's), and forget the built one.
    void setServiceMakerForTesting(ServiceMaker maker) {
        std::lock_guard lock(lock_);
        maker_ = std::move(maker);
        built_.reset();
    }

private:
    struct Built {
        bind::Route route;
        Service service;
        std::string detail;  // why there is none
    };
    CloudError unavailable();

    std::shared_ptr<bind::HttpTransport> transport_;
    std::mutex lock_;
    std::optional<Built> built_;
    ServiceMaker maker_;
    os::dispatch::Clock* clock_ = nullptr;
    os::dispatch::ConcurrentQueue queue_;  // last: drained before the rest goes
};

}  // namespace tavik::cloud
