// Engine methods whose callers must hold the engine lock: their entries take it around the call,
// before any lock the method takes itself, so the engine's lock order holds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/engine/engine_core.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/core_items.h"
#include "core/interface/abi/service_adapters.h"

namespace tavik::core::abi {

template <>
inline constexpr bool adapted_method<item::imeengine_set_caret_locked> = true;
template <>
inline constexpr bool adapted_method<item::imeengine_predict_after> = true;

// The lock goes before `engine` does: the receiver may be the last reference to the engine.
inline KeyOutcome method(item::imeengine_set_caret_locked, std::shared_ptr<ImeEngine> engine, std::uint32_t pos) {
    std::lock_guard lock(engine->core()->bridge);
    return engine->set_caret_locked(pos);
}

inline KeyOutcome method(item::imeengine_predict_after, std::shared_ptr<ImeEngine> engine, KeyOutcome outcome) {
    std::lock_guard lock(engine->core()->bridge);
    return engine->predict_after(std::move(outcome));
}

}  // namespace tavik::core::abi
