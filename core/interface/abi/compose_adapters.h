// Adapters of the nine-key composer's entries: the composer works on the engine itself, while the
// entry holds the engine's reference for the length of the call.
#pragma once

#include <memory>
#include <utility>

#include "core/compose/t9_compose.h"
#include "core/engine/ime_engine.h"
#include "core/interface/abi/core_items.h"
#include "core/interface/abi/service_adapters.h"

namespace tavik::core::abi {

// Sets the item's adapted_method flag and adds the overload that the item tag selects; the two
// belong together. The flag makes the METHOD entry call abi::method, and without it the entry
// would pass the shared_ptr straight to the composer, which takes an ImeEngine&. `engine` is bound
// by reference, so the reference itself stays in the frame's tuple of lifted arguments until the
// call returns.
#define TAVIK_T9_ENGINE_METHOD_(name)                                                                       \
    template <>                                                                                             \
    inline constexpr bool adapted_method<item::t9composer_##name> = true;                                   \
    template <class... A>                                                                                   \
    T9Step method(item::t9composer_##name, const std::shared_ptr<T9Composer>& self,                          \
                  const std::shared_ptr<ImeEngine>& engine, A&&... a) {                                     \
        return self->name(*engine, std::forward<A>(a)...);                                                  \
    }
// TAVIK_T9_ENGINE_METHOD_(key) turns an entry's (self, engine, rest) into self->key(*engine,
// rest).
TAVIK_T9_ENGINE_METHOD_(backspace)
TAVIK_T9_ENGINE_METHOD_(cycle)
TAVIK_T9_ENGINE_METHOD_(enter)
TAVIK_T9_ENGINE_METHOD_(key)
TAVIK_T9_ENGINE_METHOD_(lock)
TAVIK_T9_ENGINE_METHOD_(more)
TAVIK_T9_ENGINE_METHOD_(move_caret)
TAVIK_T9_ENGINE_METHOD_(move_caret_to_marked)
TAVIK_T9_ENGINE_METHOD_(pick)
TAVIK_T9_ENGINE_METHOD_(settle)
TAVIK_T9_ENGINE_METHOD_(space)
#undef TAVIK_T9_ENGINE_METHOD_

}  // namespace tavik::core::abi
