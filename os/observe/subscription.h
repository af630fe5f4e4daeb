// The token a subscription returns: while it lives the callback stays connected. Destroying it
// (or reset()) disconnects; it is safe when the source has already died.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace tavik::os::observe {

namespace detail {
class SlotOwner {
public:
    virtual ~SlotOwner() = default;
    virtual void disconnect(uint64_t id) = 0;
};
}  // namespace detail

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::SlotOwner> owner, uint64_t id) : owner_(std::move(owner)), id_(id) {}
    Subscription(Subscription&& o) noexcept : owner_(std::move(o.owner_)), id_(std::exchange(o.id_, 0)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            owner_ = std::move(o.owner_);
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto owner = owner_.lock()) owner->disconnect(id_);
        owner_.reset();
        id_ = 0;
    }
    // True while connected to a living source.
    bool active() const { return id_ != 0 && !owner_.expired(); }

private:
    std::weak_ptr<detail::SlotOwner> owner_;
    uint64_t id_ = 0;
};

}  // namespace tavik::os::observe
