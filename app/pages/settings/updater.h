// The application's one road to a new version: decides whether updating is configured in this
// build, starts the update engine once, mirrors its state and its two automatic switches for the
// settings page, and runs a check the user asks for.
#pragma once

#include "app/pages/settings/update_engine.h"
#include "core/interface/client/records.h"
#include "os/dispatch/executor.h"
#include "os/observe/published.h"
#include "os/observe/signal.h"
#include "os/observe/subscription.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::app {

// The version of this build: the project's version and the build number the build wrote.
struct AppInfo {
    std::optional<std::string> version;
    std::optional<std::string> build;

    static AppInfo current();
};

// "<version> (<build>)", each missing value shown as "?".
std::string appVersionText(const AppInfo& info);

class Updater {
public:
    enum class State : std::uint8_t { unconfigured, ready, failed };

    struct Ports {
        // The core's update-feed policy, asked afresh each time.
        std::function<bind::MacUpdateFeed()> feed;
        // The configured Ed25519 public key (base64), blank when the build has none.
        std::string publicKey;
        // Makes the engine for a configured build; called at most once.
        std::function<std::unique_ptr<UpdateEngine>(const std::string& publicKey)> makeEngine;
        os::dispatch::MainExecutor& main;
    };

    explicit Updater(Ports ports);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    os::observe::Published<State> state{State::unconfigured};
    os::observe::Published<bool> canCheck{false};
    // Told whenever the switches may read differently: views re-read them.
    os::observe::Signal<> changed;

    // The feed read once at construction.
    const bind::MacUpdateFeed& feed() const { return feed_; }
    // A configured key: not blank after trimming white space.
    static bool isConfigured(std::string_view publicKey);
    bool isConfigured() const { return isConfigured(ports_.publicKey); }

    // Once, at launch: nothing without a feed address or a key, nothing the second time, also
    // after a refused start.
    void start();
    bool started() const { return engine_ != nullptr; }

    bool automaticallyChecks() const;
    bool automaticallyDownloads() const;
    // Announces the change first, then hands the value to the engine (if any).
    void setAutomaticallyChecks(bool on);
    void setAutomaticallyDownloads(bool on);

    // The user's check; only in the ready state.
    void checkForUpdates();
    // The appcast address the engine should use, from a fresh reading of the policy.
    std::optional<std::string> feedUrl() const;

private:
    Ports ports_;
    bind::MacUpdateFeed feed_;
    std::unique_ptr<UpdateEngine> engine_;
    bool attempted_ = false;
    std::vector<os::observe::Subscription> bag_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavik::app
