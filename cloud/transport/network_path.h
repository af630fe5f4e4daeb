// Whether the machine has any path to a network at all: the transport reports Offline only when
// it has none, so that a refused or unresolved host on a working network stays retryable.
#pragma once

#include <memory>

namespace tavik::cloud {

class NetworkPath {
public:
    virtual ~NetworkPath() = default;
    virtual bool available() const = 0;
};

// Any interface other than loopback that is up and running with an IPv4 address or a
// non-link-local IPv6 address counts as a path (getifaddrs).
class SystemNetworkPath final : public NetworkPath {
public:
    bool available() const override;
};

// A path whose answer the test sets.
class FakeNetworkPath final : public NetworkPath {
public:
    explicit FakeNetworkPath(bool available = true) : available_(available) {}
    bool available() const override { return available_; }
    void setAvailable(bool v) { available_ = v; }

private:
    bool available_;
};

}  // namespace tavik::cloud
