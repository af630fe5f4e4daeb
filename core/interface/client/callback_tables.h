// The application's side of the callback direction: per interface a handle map that keeps the
// objects the core holds (handles 1, 3, 5 ..., never reused), and a table of C entries through
// which the core calls them. The start-up check registers the four tables with the core.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "core/interface/abi/tavik_core.h"
#include "core/interface/client/bridge_error.h"
#include "core/interface/client/callback_interfaces.h"
#include "core/interface/client/core_entries.h"

namespace tavik::bind {

// The objects of one callback interface that the core holds, one strong reference per handle.
// The lock guards the map alone: it is never held while an object or the core runs.
template <class I>
class HandleMap {
public:
    std::uint64_t insert(std::shared_ptr<I> object) {
        std::lock_guard lock(mutex_);
        const std::uint64_t handle = next_;
        next_ += 2;
        map_.emplace(handle, std::move(object));
        return handle;
    }

    // The same object under a new handle.
    base::Result<std::uint64_t, BridgeError> clone(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        const auto it = map_.find(handle);
        if (it == map_.end()) return base::failure(BridgeError(BridgeError::unexpectedStaleHandle{}));
        const std::uint64_t copy = next_;
        next_ += 2;
        auto object = it->second;
        map_.emplace(copy, std::move(object));
        return copy;
    }

    base::Result<std::shared_ptr<I>, BridgeError> get(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        const auto it = map_.find(handle);
        if (it == map_.end()) return base::failure(BridgeError(BridgeError::unexpectedStaleHandle{}));
        return it->second;
    }

    // Takes the entry out; the caller drops the object after the lock is released.
    base::Result<std::shared_ptr<I>, BridgeError> remove(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        auto node = map_.extract(handle);
        if (node.empty()) return base::failure(BridgeError(BridgeError::unexpectedStaleHandle{}));
        return std::move(node.mapped());
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return map_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<I>> map_;
    std::uint64_t next_ = 1;
};

// The process-wide map of an interface, made on first use.
template <class I>
HandleMap<I>& handleMap() {
    static HandleMap<I> map;
    return map;
}

template <class I>
std::uint64_t handleMapInsert(std::shared_ptr<I> object) {
    return handleMap<I>().insert(std::move(object));
}

// The object of a handle the core holds, without taking it out.
template <class I>
base::Result<std::shared_ptr<I>, BridgeError> callbackObjectForHandle(std::uint64_t handle) {
    return handleMap<I>().get(handle);
}

// The tables, built once and never freed.
const TavikHttpTransportTable& httpTransportTable();
const TavikSessionStoreTable& sessionStoreTable();
const TavikTranscriptListenerTable& transcriptListenerTable();
const TavikVoiceSegmentListenerTable& voiceSegmentListenerTable();

// Hands the four tables to the core, in the order HttpTransport, SessionStore,
// TranscriptListener, VoiceSegmentListener. Run by the start-up check.
void registerCallbackTables(const CoreEntries& core);

}  // namespace tavik::bind
