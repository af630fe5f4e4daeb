/*
 * Owns the update engine and lets it start at most once, given a feed address and a key. After a
 * successful start the engine's observers post to the main loop, where canCheck is copied and
 * changed is emitted. The two switches are not stored here: their getters read the engine and give
 * false without one.
 */
#include "app/pages/settings/updater.h"

#include "app/pages/settings/build_version.h"

#include "platform/trace/trace_log.h"

#include <utility>

namespace tavik::app {

AppInfo AppInfo::current() {
    AppInfo info;
    // An empty build string leaves the field unset, so version "1.2" without a build number reads
    // "1.2 (?)".
    if (std::string_view(buildVersion()).size() > 0) info.version = buildVersion();
    if (std::string_view(buildNumber()).size() > 0) info.build = buildNumber();
    return info;
}

std::string appVersionText(const AppInfo& info) {
    return info.version.value_or("?") + " (" + info.build.value_or("?") + ")";
}

Updater::Updater(Ports ports) : ports_(std::move(ports)) {
    if (ports_.feed) feed_ = ports_.feed();
}

// Work still queued on the main loop finds the token false or expired and does nothing.
Updater::~Updater() { *alive_ = false; }

bool Updater::isConfigured(std::string_view publicKey) {
    return publicKey.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

void Updater::start() {
    // Returning here leaves attempted_ false, so an unconfigured call does not use up the one
    // attempt.
    if (!feed_.appcastUrl || !isConfigured()) return;
    // One attempt: a refused start stays failed (nothing leads back to ready).
    if (attempted_) return;
    attempted_ = true;
    std::unique_ptr<UpdateEngine> engine = ports_.makeEngine ? ports_.makeEngine(ports_.publicKey) : nullptr;
    if (!engine) return;
    if (std::optional<std::string> error = engine->start()) {
        platform::TraceLog::note("Mac 自动更新没启动：" + *error);
        state.set(State::failed);
        return;  // the engine is dropped
    }
    engine_ = std::move(engine);
    state.set(State::ready);

    // The engine's values reach the model on the main loop, and only while it lives.
    auto later = [this, alive = std::weak_ptr<bool>(alive_)](std::function<void(Updater&)> work) {
        // The token is tested when the work runs, not when it is queued.
        ports_.main.post([this, alive, work = std::move(work)] {
            auto token = alive.lock();
            if (token && *token) work(*this);
        });
    };
    // bag_ is declared after engine_, so these subscriptions are released before the engine they
    // observe.
    bag_.push_back(engine_->canCheck().observe([later](const bool& value) {
        later([value](Updater& self) { self.canCheck.set(value); });
    }));
    auto republish = [later](const bool&) { later([](Updater& self) { self.changed.emit(); }); };
    bag_.push_back(engine_->automaticallyChecks().observe(republish));
    bag_.push_back(engine_->automaticallyDownloads().observe(republish));
}

bool Updater::automaticallyChecks() const { return engine_ && engine_->automaticallyChecks().get(); }
bool Updater::automaticallyDownloads() const { return engine_ && engine_->automaticallyDownloads().get(); }

void Updater::setAutomaticallyChecks(bool on) {
    changed.emit();
    if (engine_) engine_->setAutomaticallyChecks(on);
}

void Updater::setAutomaticallyDownloads(bool on) {
    changed.emit();
    if (engine_) engine_->setAutomaticallyDownloads(on);
}

void Updater::checkForUpdates() {
    if (engine_ && state.get() == State::ready) engine_->checkForUpdates();
}

std::optional<std::string> Updater::feedUrl() const {
    if (!ports_.feed) return std::nullopt;
    return ports_.feed().appcastUrl;
}

}  // namespace tavik::app
