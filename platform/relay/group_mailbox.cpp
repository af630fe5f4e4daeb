// Container, identity and notices of the group.
#include "platform/relay/group_mailbox.h"

#include "base/uuid.h"
#include "os/container/container.h"
#include "os/notices/notices.h"
#include "os/observe/subscription.h"
#include "platform/account/account_keychain.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tavik::platform {

namespace {

std::atomic<double> frameMaxAgeValue{2.0};

// The mutex guards both the map and the counter. The transparent std::less<> lets `remove` look up
// a string_view without building a string.
struct Registry {
    std::mutex mutex;
    std::map<std::string, os::observe::Subscription, std::less<>> observations;
    std::uint64_t fallbackCounter = 0;
};

// Allocated once and not deleted, so the registry remains usable while other static objects are
// destroyed at exit.
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

}  // namespace

double GroupMailbox::frameMaxAge() { return frameMaxAgeValue.load(); }
void GroupMailbox::setFrameMaxAge(double seconds) { frameMaxAgeValue.store(seconds); }

// `change` may run more than once when another thread stores a value in between, so it should do
// nothing but compute the new value.
void GroupMailbox::modifyFrameMaxAge(const std::function<void(double&)>& change) {
    double current = frameMaxAgeValue.load();
    double next;
    do {
        // A failed exchange loads the newer value into `current`, and each try must start from
        // that and not from the last result.
        next = current;
        change(next);
    } while (!frameMaxAgeValue.compare_exchange_weak(current, next));
}

std::optional<std::filesystem::path> GroupMailbox::container() { return os::container::group_container(); }

std::string GroupMailbox::currentAccount() {
    auto stored = AccountKeychain::load();
    return stored ? stored->userId : std::string(localAccount);
}

std::string GroupMailbox::currentSession() {
    auto stored = AccountKeychain::load();
    return stored ? stored->sessionId : std::string(localSession);
}

void GroupMailbox::post(std::string_view name) {
    if (auto center = os::notices::group_center()) center->post(name);
}

// With no notice center the caller still gets a token; it stands for an empty subscription and the
// handler is not registered.
std::string GroupMailbox::observe(std::string_view name, os::dispatch::Executor& queue, std::function<void()> handler) {
    os::observe::Subscription subscription;
    if (auto center = os::notices::group_center()) subscription = center->observe(name, queue, std::move(handler));
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The fallback argument is built even when a UUID is available, so the counter rises on each
    // call. Its first value gives 100000000001, which fills the twelve digits of a UUID's last
    // group.
    std::string token = base::random_uuid(base::UuidCase::upper)
                            .value_or("00000000-0000-4000-8000-" + std::to_string(100000000000 + ++r.fallbackCounter));
    r.observations.insert_or_assign(token, std::move(subscription));
    return token;
}

void GroupMailbox::remove(std::string_view token) {
    os::observe::Subscription ended;  // ended outside the registry lock
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.observations.find(token);
        if (it == r.observations.end()) return;
        // Moved out before the erase, so that erasing destroys only an emptied entry while the
        // lock is held.
        ended = std::move(it->second);
        r.observations.erase(it);
    }
}

}  // namespace tavik::platform
