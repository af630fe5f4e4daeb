// The refresh layer's environment over the service: the session store, the transport's sleep, and
// the exchange at the exit that issued the session.
#pragma once

#include "core/service/refresh.h"
#include "core/service/service_core.h"

namespace tavik::core {

class ServiceVault final : public SessionVault {
public:
    explicit ServiceVault(const ServiceCore& core) : core_(core) {}

    std::optional<SessionTokens> load() override { return core_.store->load(); }
    void save(const SessionTokens& tokens) override { core_.store->save(tokens); }
    void clear() override { core_.store->clear(); }
    void notify() override { core_.store->notify(); }
    std::int64_t now_ms() override { return core_.store->now_ms(); }
    void sleep_ms(std::uint64_t ms) override { core_.transport->sleep_ms(ms); }
    base::Result<SessionTokens, RefreshError> exchange(const std::string& refresh_token) override;

private:
    const ServiceCore& core_;
};

}  // namespace tavik::core
