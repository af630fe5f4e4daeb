// The base of every wrapper of a core object: one field, the handle (one counted reference to the
// core object, 0 for none), released once when the wrapper goes. Wrappers move, never copy; share
// one through a std::shared_ptr, or take another reference with cloneHandle, which gives back the
// same handle value (two wrappers of one object hold equal handles).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/interface/client/bridge.h"

namespace tavik::bind {

template <class Self>
class CoreObject {
public:
    // Takes over one core reference, without a core call.
    struct UnsafeFromHandle {};
    // Stands for no core object; never calls the core.
    struct NoHandle {};

    CoreObject(UnsafeFromHandle, std::uint64_t handle) : handle_(handle) {}
    explicit CoreObject(NoHandle) {}
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;
    CoreObject(CoreObject&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    CoreObject& operator=(CoreObject&& other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    ~CoreObject() { release(); }

    std::uint64_t handle() const { return handle_; }

    // One more core reference to the object, for a call or an argument; any failure ends the
    // process, and so does a wrapper without an object (its handle must never reach the core).
    std::uint64_t cloneHandle() const {
        if (handle_ == 0) bridgeFatal(std::string(ObjectEntries<Self>::name) + " has no core object to call");
        ensureCoreBridgeReady();
        CallStatus status{};
        const std::uint64_t clone = (coreEntries().*ObjectEntries<Self>::clone)(handle_, &status);
        if (auto s = takeStatus<d::NoError>(status); !s)
            endOnBridgeError(ObjectEntries<Self>::name, std::get<BridgeError>(s.error()));
        return clone;
    }

private:
    void release() {
        if (handle_ == 0) return;
        ensureCoreBridgeReady();
        CallStatus status{};
        (coreEntries().*ObjectEntries<Self>::release)(std::exchange(handle_, 0), &status);
        if (auto s = takeStatus<d::NoError>(status); !s)
            endOnBridgeError(ObjectEntries<Self>::name, std::get<BridgeError>(s.error()));
    }

    std::uint64_t handle_ = 0;
};

}  // namespace tavik::bind
