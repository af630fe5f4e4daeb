// The update engine over an appcast: checks the feed a minute after start and then daily (when
// the user lets it) or when asked, downloads the newest build above ours into the cache, verifies
// it and only then offers it to the desktop's package installer. Network work runs on a background
// executor; every state change happens on the main executor.
#pragma once

#include "app/pages/settings/package_check.h"
#include "app/pages/settings/update_engine.h"
#include "app/pages/settings/update_offer.h"
#include "app/pages/settings/updater.h"
#include "cloud/transport/cloud_transport.h"
#include "os/defaults/defaults.h"
#include "os/dispatch/executor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::app {

class AppcastEngine final : public UpdateEngine {
public:
    static constexpr std::int64_t kFirstCheckMs = 60'000;
    static constexpr std::int64_t kCheckIntervalMs = 24ll * 60 * 60 * 1000;
    static constexpr std::uint64_t kMaxFeedBytes = 4ull * 1024 * 1024;
    static constexpr std::uint64_t kIdleTimeoutMs = 30'000;
    // The switches' keys in the standard defaults; checks default on, downloads off.
    static constexpr const char* checksKey = "mac.updates.automaticallyChecks";
    static constexpr const char* downloadsKey = "mac.updates.automaticallyDownloads";

    struct Ports {
        std::function<std::optional<std::string>()> feedUrl;  // asked afresh at each check
        std::string publicKey;                                // base64 of the Ed25519 key
        std::shared_ptr<cloud::CloudTransport> transport;
        os::dispatch::MainExecutor& main;
        os::dispatch::Executor& work;  // fetches and downloads block here
        std::shared_ptr<os::defaults::Defaults> standard;
        SystemPrompt& prompts;
        LocalFileOpener& files;
        UrlOpener& urls;
        AppInfo app = AppInfo::current();
        std::function<std::optional<std::filesystem::path>()> updateDirectory = prepareUpdateDirectory;
        std::function<void(std::string_view)> trace;
    };

    explicit AppcastEngine(Ports ports);
    ~AppcastEngine() override;
    AppcastEngine(const AppcastEngine&) = delete;
    AppcastEngine& operator=(const AppcastEngine&) = delete;

    std::optional<std::string> start() override;
    os::observe::Published<bool>& canCheck() override { return canCheck_; }
    os::observe::Published<bool>& automaticallyChecks() override { return checks_; }
    os::observe::Published<bool>& automaticallyDownloads() override { return downloads_; }
    void setAutomaticallyChecks(bool on) override;
    void setAutomaticallyDownloads(bool on) override;
    void checkForUpdates() override;

    bool busy() const { return busy_; }

private:
    enum class Kind : std::uint8_t { user, scheduled };
    void scheduleNext(std::int64_t delayMs);
    void check(Kind kind);
    void onFeed(Kind kind, const std::string& error, const std::string& body);
    void download(Kind kind, const AppcastItem& item, std::function<void(const std::filesystem::path&)> verified);
    void fail(Kind kind, const std::string& message);
    void finish();
    void note(std::string_view line) const;

    Ports ports_;
    std::string rawKey_;
    bool started_ = false;
    bool busy_ = false;
    os::observe::Published<bool> canCheck_{false};
    os::observe::Published<bool> checks_{false};
    os::observe::Published<bool> downloads_{false};
    os::dispatch::ScopedCancellable timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavik::app
